// prefs.json as FilePrefs reads it: whatever the file holds, a preference set
// afterwards is stored and read back, and the whole numbers it held survive.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/file_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes are copied with their length, so a zero byte inside the input stays part of the
  // file's text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::MemoryStorage storage;
  storage.files[plat::kPrefsFileName] = text;
  plat::FilePrefs prefs(storage);
  // The answers are dropped: whatever the file holds under these keys, the lookups only have to
  // return.
  for (const char* key : {"scacchiera", "pezzi", "tutorial", ""}) {
    (void)prefs.GetInt(key, -1);
    (void)prefs.HasKey(key);
  }

  constexpr const char* kKey = "fuzz-probe";
  prefs.SetInt(kKey, 12345);
  FUZZ_REQUIRE(prefs.GetInt(kKey, 0) == 12345);
  const std::optional<std::string> written = storage.Read(plat::kPrefsFileName);
  FUZZ_REQUIRE(written.has_value());
  FUZZ_REQUIRE(nlohmann::json::parse(*written, nullptr, false).is_object());

  // A second reader over the same storage knows only what was written there, so this checks the
  // stored text and not values `prefs` holds in memory.
  const plat::FilePrefs again(storage);
  FUZZ_REQUIRE(again.HasKey(kKey) && again.GetInt(kKey, 0) == 12345);
  // With exceptions off, unreadable text gives a discarded value; is_object() is false for it and
  // the comparison is skipped.
  const nlohmann::json before = nlohmann::json::parse(text, nullptr, false);
  if (before.is_object())
    for (auto it = before.begin(); it != before.end(); ++it) {
      const nlohmann::json& v = it.value();
      // The probe's old value was overwritten above, so it is not expected to survive.
      if (it.key() == kKey || !v.is_number_integer()) continue;
      // Unsigned values are compared unsigned: 18446744073709551615 read as int64_t would become
      // -1 and pass as fitting.
      const bool fits =
          v.is_number_unsigned()
              ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
              : v.get<int64_t>() >= std::numeric_limits<int>::min() &&
                    v.get<int64_t>() <= std::numeric_limits<int>::max();
      if (fits) FUZZ_REQUIRE(again.HasKey(it.key()) && again.GetInt(it.key(), 0) == v.get<int>());
    }
  return 0;
}
