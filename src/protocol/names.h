#pragma once
// What a user name may be, and the one key names are compared by. The server
// refuses what breaks these rules and the game says why before it sends, so
// both read them from here.
#include <cstddef>
#include <string>
#include <string_view>

namespace Protocol {

inline constexpr size_t kMaxNameLength = 20;
inline constexpr size_t kMaxPasswordLength = 128;
// Names of computer seats start with this, in any case; no person may take one.
inline constexpr std::string_view kBotPrefix = "CPU-";

enum class NameProblem {
  None,
  Empty,
  // Outside printable ASCII, or a character the protocol uses to frame its
  // messages ('/', '&', '<', '>').
  NotAllowed,
  BlankEnds,  // a space at the start or the end
  TooLong,    // more than kMaxNameLength characters
  Reserved,   // starts with kBotPrefix
};

// The first rule `name`, as typed, breaks.
NameProblem NameProblemOf(std::string_view name);
// What the game tells the player, for every problem but None.
std::string_view NameProblemText(NameProblem problem);

// Names are one account in any letter case: "Dave" and "dave" have one key.
std::string NameKey(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

}  // namespace Protocol
