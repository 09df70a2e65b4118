/*
 * Checks a typed user name rule by rule and reports the first one broken, gives the player's text
 * for it, and compares names without regard to ASCII letter case. The reserved prefix goes through
 * the same comparison as two names do, so "cpu-7" is refused like "CPU-7".
 */
#include "protocol/names.h"

namespace Protocol {

namespace {

// Folds by hand, so the result does not depend on the locale; bytes outside A-Z pass unchanged.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Allowed(char c) {
  // A byte above 0x7E fails here whether char is signed or not.
  return c >= 0x20 && c <= 0x7E && c != '/' && c != '&' && c != '<' && c != '>';
}

}  // namespace

NameProblem NameProblemOf(std::string_view name) {
  if (name.empty()) return NameProblem::Empty;
  for (char c : name)
    if (!Allowed(c)) return NameProblem::NotAllowed;
  // The empty check above must come first: front() and back() need a character.
  if (name.front() == ' ' || name.back() == ' ') return NameProblem::BlankEnds;
  if (name.size() > kMaxNameLength) return NameProblem::TooLong;
  if (name.size() >= kBotPrefix.size() && SameName(name.substr(0, kBotPrefix.size()), kBotPrefix))
    return NameProblem::Reserved;
  return NameProblem::None;
}

std::string_view NameProblemText(NameProblem problem) {
  switch (problem) {
    case NameProblem::None:
      return "";
    case NameProblem::Empty:
      return "Enter a username";
    case NameProblem::NotAllowed:
      return "Username: only English letters, digits, spaces and punctuation except / & < >";
    case NameProblem::BlankEnds:
      return "Username cannot start or end with a space";
    case NameProblem::TooLong:
      static_assert(kMaxNameLength == 20, "the text names the limit");
      return "Username is too long (at most 20 characters)";
    case NameProblem::Reserved:
      return "Usernames starting with CPU- are for computer players";
  }
  // Reached just for a value outside the enum.
  return "";
}

std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = Folded(c);
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace Protocol
