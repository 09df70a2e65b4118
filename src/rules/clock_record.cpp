/*
 * Converts a match's clock times between text, numbers joined by "&", and a list of milliseconds
 * in move order, and finds an army's time after a given number of moves. Parse and Mend share
 * Read: the first refuses the text at its first bad entry, the second replaces bad entries and
 * reports only the first. Since a number is accepted in one spelling only, Text gives back exactly
 * what Parse accepted.
 */
#include "rules/clock_record.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace {

constexpr std::size_t kShownChars = 16;

// An entry as a message can quote it: on one line, and short.
std::string Quoted(std::string_view entry) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (std::size_t i = 0; i < entry.size() && i < kShownChars; ++i) {
    const auto c = static_cast<unsigned char>(entry[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += entry[i];
    } else {
      // A line feed, for example, becomes \x0a, which keeps the message on one line.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (entry.size() > kShownChars) out += "...";
  return out + "'";
}

enum class Fault { None, Empty, NotANumber, NotAsWritten, OutOfRange };

Fault ReadEntry(std::string_view entry, int32_t* value) {
  if (entry.empty()) return Fault::Empty;
  std::string_view digits = entry;
  if (digits.front() == '-') digits.remove_prefix(1);
  // A lone "-" has no digits left here, and "+5" or " 5" fails on its first character.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return Fault::NotANumber;
  // "0" alone; no "-0", no "007": each number has one way to be written.
  if (digits.front() == '0' && entry.size() > 1) return Fault::NotAsWritten;
  // Only digits with an optional minus get this far, so overflow is the one failure left:
  // 2147483647 fits, 2147483648 does not.
  const auto [end, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), *value);
  if (ec != std::errc() || end != entry.data() + entry.size()) return Fault::OutOfRange;
  return Fault::None;
}

const char* Why(Fault fault) {
  switch (fault) {
    case Fault::NotANumber:
      return ", not a whole number of milliseconds";
    case Fault::NotAsWritten:
      return ", a number written with a leading zero or as -0";
    case Fault::OutOfRange:
      return ", beyond the 32-bit range";
    case Fault::None:
    case Fault::Empty:
      break;
  }
  return "";
}

std::string Describe(int move, std::string_view entry, Fault fault) {
  std::string out = "the clock entry of move ";
  out += std::to_string(move);
  if (fault == Fault::Empty) {
    out += " is empty";
  } else {
    out += " is ";
    out += Quoted(entry);
    out += Why(fault);
  }
  return out;
}

}  // namespace

Result<ClockRecord> ClockRecord::Parse(std::string_view text) {
  ClockRecord r;
  std::string problem = r.Read(text, nullptr);
  if (!problem.empty()) return Refuse(std::move(problem));
  return r;
}

ClockRecord ClockRecord::Mend(std::string_view text, int32_t startMs, std::string* problem) {
  ClockRecord r;
  std::string found = r.Read(text, &startMs);
  if (problem) *problem = std::move(found);
  return r;
}

// A null mendStart means strict reading. Otherwise it points to the starting time, used for a bad
// entry that has no earlier one of its army.
std::string ClockRecord::Read(std::string_view text, const int32_t* mendStart) {
  millis_.clear();
  // "" has no entries; otherwise every "&" ends one.
  if (text.empty()) return {};
  // One entry more than there are separators.
  millis_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1);
  std::string first;
  std::size_t begin = 0;
  for (int k = 0;; ++k) {
    const std::size_t amp = text.find('&', begin);
    const std::string_view entry =
        text.substr(begin, amp == std::string_view::npos ? std::string_view::npos : amp - begin);
    int32_t value = 0;
    if (const Fault fault = ReadEntry(entry, &value); fault != Fault::None) {
      if (!mendStart) {
        // A refused text leaves no half-read entries behind.
        millis_.clear();
        return Describe(k + 1, entry, fault);
      }
      if (first.empty()) first = Describe(k + 1, entry, fault);
      // Two back is the same army's previous entry, itself perhaps mended. With a start of 300000,
      // "299000&x&&298000" reads as 299000, 300000, 299000, 298000, and the problem names move 2.
      value = k >= 2 ? millis_[static_cast<std::size_t>(k) - 2] : *mendStart;
    }
    millis_.push_back(value);
    // Tested after the push, so "5000&" still yields a second, empty entry, which is a fault.
    if (amp == std::string_view::npos) break;
    begin = amp + 1;
  }
  return first;
}

std::string ClockRecord::Text() const {
  std::string out;
  out.reserve(millis_.size() * 8);
  // The longest value, -2147483648, takes 11 characters.
  char digits[16];
  for (std::size_t k = 0; k < millis_.size(); ++k) {
    if (k > 0) out += '&';
    const auto written = std::to_chars(digits, digits + sizeof digits, millis_[k]);
    out.append(digits, written.ptr);
  }
  return out;
}

// Only ever shortens; a negative count empties the record.
void ClockRecord::Truncate(int count) {
  if (count < Size()) millis_.resize(static_cast<std::size_t>(std::max(count, 0)));
}

ClockRecord ClockRecord::Prefix(int count) const {
  ClockRecord r;
  const std::size_t n = static_cast<std::size_t>(std::clamp(count, 0, Size()));
  r.millis_.assign(millis_.begin(), millis_.begin() + static_cast<std::ptrdiff_t>(n));
  return r;
}

int32_t ClockRecord::TimeAfter(Army army, int moves, int32_t startMs) const {
  if (moves <= 0) return startMs;
  // Entry k is move k + 1's: White's for even k, Black's for odd k.
  const int last = moves - 1;
  // Steps back one when the last move was the other army's: after 5 moves White reads entry 4,
  // Black entry 3. After 1 move Black gets -1, hence the starting time.
  int k = last - ((last - static_cast<int>(army)) & 1);
  // Past the end, the same army's last entry: back by whole rounds of two.
  if (k >= Size()) k -= (k - Size() + 2) / 2 * 2;
  return k < 0 ? startMs : (*this)[k];
}
