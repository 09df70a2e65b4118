/*
 * Cuts text into fields and reads whole numbers from it without throwing on bad input: failure is
 * an empty optional or false. The typed-number functions trim and handle a sign first, and
 * ParseTypedNumber then hands the rest to the strict ParseNumber.
 */
#include "protocol/fields.h"

#include <charconv>

namespace Protocol {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The fields are views into the caller's text, which must outlive them. Empty text gives one empty
// field.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

std::optional<int32_t> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec, while "12a" stops early and is caught by comparing end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<int32_t> ParseTypedNumber(std::string_view text) {
  text = TrimSpaces(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // One sign only: "+-1" is no number.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  return ParseNumber(text);
}

// "99999999999" passes here though ParseNumber rejects it; a lone "-" does not pass.
bool LooksWhole(std::string_view text) {
  text = TrimSpaces(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace Protocol
