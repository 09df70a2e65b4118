/*
 * Turns saved matches into "/"-joined lines and back, one match a line. Reading cuts the text into
 * lines and parses each one separately, so a bad line costs only itself. The writer and the reader
 * share one field order, and a change to one must be made in the other. Text from longer lines
 * travels through untouched in `laterFields`, so loading and saving again does not cut it off.
 */
#include "gamestate/replay.h"

#include "protocol/fields.h"

namespace {

using Protocol::SplitFields;

// One "\r" before the "\n" is a CRLF ending; more than one is the line's own.
std::string_view WithoutCrlfEnd(std::string_view line) {
  const size_t n = line.size();
  // Stripping twice changes nothing more: "a\r" becomes "a", while "a\r\r" stays whole.
  // ReplaysFromText relies on this, since SplitLines and ReplayFromLine both strip.
  if (n >= 1 && line[n - 1] == '\r' && (n == 1 || line[n - 2] != '\r')) line.remove_suffix(1);
  return line;
}

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool IsValidDate(const Date& d) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  // The month is known to be in range here, so the index is valid. February has 29 days in 2000
  // and 2024 but 28 in 1900, which divides by 100 and not by 400.
  int32_t days = kDays[d.month - 1] + (d.month == 2 && IsLeapYear(d.year) ? 1 : 0);
  return d.day <= days;
}

std::string ReplayToLine(const Replay& r) {
  // The number texts must outlive the views that join them.
  const std::string day = std::to_string(r.data.day);
  const std::string month = std::to_string(r.data.month);
  const std::string year = std::to_string(r.data.year);
  const std::string_view fields[10] = {r.nome,
                                       day,
                                       month,
                                       year,
                                       r.formazioneBianchi,
                                       r.formazioneNeri,
                                       r.cronologiaMovimenti,
                                       r.timeStart,
                                       r.timeAddedInATurn,
                                       r.cronologiaTempi};
  std::string line;
  // `laterFields` starts with its own "/", so it follows the seventh field directly and stands in
  // for the clock fields.
  const int count = r.laterFields.empty() ? 10 : 7;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += '/';
    line += fields[i];
  }
  line += r.laterFields;
  return line;
}

std::optional<Replay> ReplayFromLine(std::string_view line) {
  line = WithoutCrlfEnd(line);
  if (line.empty()) return std::nullopt;
  const std::vector<std::string_view> p = SplitFields(line);
  if (p.size() < 7) return std::nullopt;
  // A date below 1 is no date, so a "-" the number rule takes is refused below.
  auto day = Protocol::ParseNumber(p[1]);
  auto month = Protocol::ParseNumber(p[2]);
  auto year = Protocol::ParseNumber(p[3]);
  if (!day || !month || !year) return std::nullopt;
  Replay r;
  r.data = Date{*day, *month, *year};
  if (!IsValidDate(r.data)) return std::nullopt;
  r.nome = p[0];
  r.formazioneBianchi = p[4];
  r.formazioneNeri = p[5];
  r.cronologiaMovimenti = p[6];
  if (p.size() == 10) {
    r.timeStart = p[7];
    r.timeAddedInATurn = p[8];
    r.cronologiaTempi = p[9];
  } else {
    // Lines of 7, 8 or 9 fields end up here too; ReplayToLine later writes them with ten fields,
    // ending in "/0/0/".
    r.timeStart = "0";
    r.timeAddedInATurn = "0";
    r.cronologiaTempi = "";
    // The history's end is where the seventh separator follows it.
    if (p.size() > 10)
      r.laterFields = line.substr(static_cast<size_t>(p[6].data() + p[6].size() - line.data()));
  }
  return r;
}

std::string ReplaysToText(const std::vector<Replay>& replays) {
  std::string text;
  for (const Replay& r : replays) {
    text += ReplayToLine(r);
    text += '\n';
  }
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final "\n" adds no empty last line, but a blank line inside does: "a\n\nb\n" gives "a", ""
  // and "b". The views point into `text`, which must outlive them.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(WithoutCrlfEnd(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

ReplayFileContent ReplaysFromText(std::string_view text) {
  ReplayFileContent out;
  for (std::string_view line : SplitLines(text)) {
    if (auto r = ReplayFromLine(line)) {
      out.replays.push_back(std::move(*r));
    } else if (!line.empty()) {
      ++out.skippedLines;
    }
  }
  return out;
}
