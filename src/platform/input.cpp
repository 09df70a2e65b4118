/*
 * Converts key names such as "Ctrl+Z" to KeyPress values and back. ParseKeyName strips modifiers
 * from the front until no '+' is left, then KeyOfWord looks the remaining word up in kNamed, two
 * aliases and the single letters. KeyName searches the same table by key, so an entry in kNamed
 * serves both directions.
 */
#include "platform/input.h"

#include <array>

#include "platform/text.h"

namespace plat {
namespace {

struct Named {
  const char* name;
  Key key;
};
constexpr std::array<Named, 14> kNamed = {{
    {"Tab", Key::Tab},
    {"Enter", Key::Enter},
    {"Space", Key::Space},
    {"Escape", Key::Escape},
    {"Backspace", Key::Backspace},
    {"Delete", Key::Delete},
    {"Left", Key::Left},
    {"Right", Key::Right},
    {"Up", Key::Up},
    {"Down", Key::Down},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
}};

std::optional<Key> KeyOfWord(std::string_view w) {
  for (const Named& n : kNamed)
    if (SameLettersAnyCase(w, n.name)) return n.key;
  // Esc and Return are accepted here but are not in kNamed, so KeyName writes them back as Escape
  // and Enter.
  if (SameLettersAnyCase(w, "Esc")) return Key::Escape;
  if (SameLettersAnyCase(w, "Return")) return Key::Enter;
  // LetterKey counts from 'A', so the letter is made upper case first: 'c' gives Key::A + 2.
  if (w.size() == 1 && std::isalpha(static_cast<unsigned char>(w[0])))
    return LetterKey(static_cast<char>(std::toupper(static_cast<unsigned char>(w[0]))));
  return std::nullopt;
}

}  // namespace

std::optional<KeyPress> ParseKeyName(std::string_view name) {
  KeyPress press;
  for (;;) {
    const size_t plus = name.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view mod = name.substr(0, plus);
    KeyMods bit;
    if (SameLettersAnyCase(mod, "Shift"))
      bit = kShift;
    else if (SameLettersAnyCase(mod, "Ctrl") || SameLettersAnyCase(mod, "Control"))
      bit = kCtrl;
    else if (SameLettersAnyCase(mod, "Alt"))
      bit = kAlt;
    else
      return std::nullopt;
    if (press.mods & bit) return std::nullopt;  // "Ctrl+Ctrl+Z" is a typing slip, not a key
    press.mods = press.mods | bit;
    name.remove_prefix(plus + 1);
  }
  const std::optional<Key> key = KeyOfWord(name);
  if (!key) return std::nullopt;
  press.key = *key;
  return press;
}

std::string KeyName(KeyPress press) {
  std::string s;
  if (press.mods & kCtrl) s += "Ctrl+";
  if (press.mods & kAlt) s += "Alt+";
  if (press.mods & kShift) s += "Shift+";
  // Letters are the last block of Key, which lets one comparison separate them from the named
  // keys.
  if (press.key >= Key::A)
    return s + static_cast<char>('A' + (static_cast<int>(press.key) - static_cast<int>(Key::A)));
  for (const Named& n : kNamed)
    if (n.key == press.key) return s + n.name;
  return s + "?";
}

}  // namespace plat
