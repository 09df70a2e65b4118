// config.json as the advert service reads it: whatever the file holds, the
// settings read from it, written back as a config file, read the same.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "platform/ads_builtin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryStorage storage;
  storage.files[plat::kConfigFileName] = std::string(reinterpret_cast<const char*>(data), size);
  const plat::AdsSettings read = plat::ReadAdsSettings(storage);

  nlohmann::json config;
  config["ads"] = {
      {"gameId", read.gameId}, {"testMode", read.testMode}, {"testFail", read.testFail}};
  fuzz::MemoryStorage again;
  again.files[plat::kConfigFileName] = config.dump();
  const plat::AdsSettings back = plat::ReadAdsSettings(again);
  FUZZ_REQUIRE(back.gameId == read.gameId && back.testMode == read.testMode &&
               back.testFail == read.testFail);
  return 0;
}
