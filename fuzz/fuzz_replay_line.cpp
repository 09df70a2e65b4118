// The replay file: one line read as a replay, and the same bytes read as a
// whole file. What reads as a replay writes back as the same replay. Its
// clock record, read by the one reader, writes back byte for byte; a damaged
// one is refused or, for showing, mended, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "gamestate/replay.h"
#include "rules/clock_record.h"

namespace {

// A replay built from the input the way the game fills one: no field holds
// the separator or a line break.
Replay Shaped(std::string_view in) {
  Replay r;
  std::string* fields[] = {
      &r.nome,      &r.formazioneBianchi, &r.formazioneNeri, &r.cronologiaMovimenti,
      &r.timeStart, &r.timeAddedInATurn,  &r.cronologiaTempi};
  size_t f = 0;
  for (const char c : in.substr(in.size() > 3 ? 3 : in.size())) {
    if (c == '/') {
      if (++f == 7) break;
    } else if (c != '\n' && c != '\r') {
      *fields[f] += c;
    }
  }
  const auto byte = [&](size_t i) {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : 0u;
  };
  r.data = Date{static_cast<int32_t>(byte(0) % 31 + 1), static_cast<int32_t>(byte(1) % 12 + 1),
                static_cast<int32_t>(1990 + byte(2))};
  return r;
}

// A line's own trailing carriage returns (two or more) survive a rewrite, so
// the rewrite is checked for them too.
constexpr bool kTrailingCarriageReturnsKept = true;

void CheckClockRecord(std::string_view text) {
  const Result<ClockRecord> read = ClockRecord::Parse(text);
  std::string problem;
  const ClockRecord mended = ClockRecord::Mend(text, 1000, &problem);
  FUZZ_REQUIRE(read.Ok() == problem.empty());
  FUZZ_REQUIRE(!problem.empty() || mended.Text() == text);
  if (read) FUZZ_REQUIRE(*read == mended && read->Text() == text);
  // One entry a "&", whatever they hold.
  if (!text.empty())
    FUZZ_REQUIRE(static_cast<size_t>(mended.Size()) ==
                 static_cast<size_t>(std::count(text.begin(), text.end(), '&')) + 1);
}

bool RewriteKeeps(const Replay& r) {
  return kTrailingCarriageReturnsKept || r.cronologiaTempi.empty() ||
         r.cronologiaTempi.back() != '\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<Replay> r = ReplayFromLine(text)) {
    FUZZ_REQUIRE(IsValidDate(r->data));
    const std::optional<Replay> again = ReplayFromLine(ReplayToLine(*r));
    FUZZ_REQUIRE(again.has_value());
    CheckClockRecord(r->cronologiaTempi);
  }
  CheckClockRecord(text);

  const ReplayFileContent file = ReplaysFromText(text);
  FUZZ_REQUIRE(file.skippedLines >= 0);
  FUZZ_REQUIRE(file.replays.size() + static_cast<size_t>(file.skippedLines) <=
               SplitLines(text).size());
  const ReplayFileContent rewritten = ReplaysFromText(ReplaysToText(file.replays));
  FUZZ_REQUIRE(rewritten.skippedLines == 0);
  FUZZ_REQUIRE(rewritten.replays.size() == file.replays.size());
  for (size_t i = 0; i < file.replays.size(); ++i)
    if (RewriteKeeps(file.replays[i])) FUZZ_REQUIRE(rewritten.replays[i] == file.replays[i]);

  const Replay shaped = Shaped(text);
  if (IsValidDate(shaped.data)) {
    const std::optional<Replay> back = ReplayFromLine(ReplayToLine(shaped));
    FUZZ_REQUIRE(back.has_value() && *back == shaped);
  }
  return 0;
}
