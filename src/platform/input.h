#pragma once
// Pointer, back key, navigation keys and frame time. Pointer positions have their origin at the
// bottom-left of the screen with y up, as touch screens report them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

// Keys a screen may answer. Letters are the letters the keyboard layout puts
// on the keys; a key that makes text (a letter, Space) also arrives as typed text.
enum class Key : uint8_t {
  Tab,
  Enter,
  Space,
  Escape,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
};
// Modifier bits held with a key; Ctrl stands for Command on macOS too.
enum KeyMods : uint8_t { kNoMods = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
inline constexpr KeyMods operator|(KeyMods a, KeyMods b) {
  return static_cast<KeyMods>(uint8_t(a) | uint8_t(b));
}

struct KeyPress {
  Key key = Key::Escape;
  KeyMods mods = kNoMods;
  bool repeat = false;  // the key is held and the system repeats it
  bool operator==(const KeyPress&) const = default;
};

inline constexpr Key LetterKey(char upper) {
  return static_cast<Key>(static_cast<int>(Key::A) + (upper - 'A'));
}
// "Tab", "Shift+Tab", "Ctrl+Z", "enter", "PageUp": names are case-blind,
// modifiers come first joined by '+'. Empty when the name is not a key.
std::optional<KeyPress> ParseKeyName(std::string_view name);
// The name ParseKeyName reads back, e.g. "Ctrl+Shift+Z".
std::string KeyName(KeyPress press);

class Input {
 public:
  virtual ~Input() = default;
  // The primary pointer (mouse button or first touch) went down this frame.
  virtual bool PointerPressedThisFrame() const = 0;
  virtual bool PointerReleasedThisFrame() const = 0;
  virtual bool PointerDown() const = 0;
  // Screen pixels, origin bottom-left, y up.
  virtual Vec2 PointerPosition() const = 0;
  // The back key (Escape) went down this frame.
  virtual bool BackKeyDown() const = 0;
  // Notches the mouse wheel turned this frame: above 0 away from the user (up).
  virtual int WheelSteps() const { return 0; }
  // Seconds since the game started, and the duration of the last frame.
  virtual double TimeSinceStart() const = 0;
  virtual float FrameDuration() const = 0;
  // The pointer is over a shown, interactable retained button or text input,
  // or over a button or text field of the last immediate-mode GUI pass. Board
  // input may ignore presses there so a tap on a control does not also play.
  virtual bool PointerOverUi() const { return false; }
  // Key presses of this frame that no control took: keys the keyboard focus
  // used (Tab, Enter or Space on a focused button) and keys typed into a
  // focused text field are not here.
  virtual const std::vector<KeyPress>& KeysPressed() const {
    static const std::vector<KeyPress> none;
    return none;
  }
  // True only while a text field's end-edit handler runs because Enter ended
  // the editing (not a press elsewhere, Tab or the field going away): a form
  // may take it as its submit.
  virtual bool EditEndedByEnter() const { return false; }
  // The key went down this frame with exactly these modifiers (held repeats
  // count only when `orRepeat`).
  bool KeyPressed(Key key, KeyMods mods = kNoMods, bool orRepeat = false) const {
    for (const KeyPress& k : KeysPressed())
      if (k.key == key && k.mods == mods && (orRepeat || !k.repeat)) return true;
    return false;
  }
};

}  // namespace plat
