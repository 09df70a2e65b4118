#pragma once
// The "/"-separated fields and the whole numbers that the wire, the replay
// file and the typed set-up fields share: one splitter, one number rule.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Protocol {

// Splits at every "/" and keeps empty fields ("a//" is "a", "", "").
std::vector<std::string_view> SplitFields(std::string_view text);
// A signed 32-bit decimal number as the game writes one: an optional "-",
// digits only, leading zeros allowed ("04" is 4), nothing around it.
std::optional<int32_t> ParseNumber(std::string_view text);
// A number as a person types it into a field: spaces around it and one
// leading "+" are allowed besides; nothing for a text of spaces.
std::optional<int32_t> ParseTypedNumber(std::string_view text);
// A sign and digits with spaces around: a whole number, however large
// (what tells "not a number" from "too large" in a field's note).
bool LooksWhole(std::string_view text);
// The text without the spaces, tabs and line ends around it.
std::string_view TrimSpaces(std::string_view text);

}  // namespace Protocol
