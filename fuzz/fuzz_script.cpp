// Input scripts of headless runs: the command parser and the "# args:" line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/headless/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const plat::headless::ParsedScript parsed = plat::headless::ParseScript(text);
  std::string error;
  const std::vector<std::string> words = plat::headless::ScriptArgs(text, &error);

  if (!parsed.error.empty()) {
    FUZZ_REQUIRE(parsed.commands.empty());
    FUZZ_REQUIRE(parsed.error.rfind("line ", 0) == 0);
  }
  int lastLine = 0;
  for (const plat::headless::Command& c : parsed.commands) {
    FUZZ_REQUIRE(c.line > lastLine && !c.source.empty());
    lastLine = c.line;
  }
  // A broken options line breaks the script, and yields no options.
  if (!error.empty()) FUZZ_REQUIRE(words.empty() && parsed.error == error);

  // The words, each quoted again, read back as themselves.
  if (!words.empty()) {
    std::string line = "# args:";
    for (const std::string& w : words) {
      line += " \"";
      for (const char c : w) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
      }
      line += '"';
    }
    std::string again;
    FUZZ_REQUIRE(plat::headless::ScriptArgs(line, &again) == words && again.empty());
  }
  return 0;
}
