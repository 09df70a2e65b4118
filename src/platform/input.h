#pragma once
// Pointer, back key, navigation keys and frame time. Pointer positions have their origin at the
// bottom-left of the screen with y up, as touch screens report them.
#include "platform/types.h"

namespace plat {

// Keys a screen may step with (the move list of the replay viewer).
enum class Key { Left, Right, Home, End };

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
  // The key went down this frame (key repeats count as presses).
  virtual bool KeyPressed(Key /*key*/) const { return false; }
  // Notches the mouse wheel turned this frame: above 0 away from the user (up).
  virtual int WheelSteps() const { return 0; }
  // Seconds since the game started, and the duration of the last frame.
  virtual double TimeSinceStart() const = 0;
  virtual float FrameDuration() const = 0;
  // The pointer is over a shown, interactable retained button or text input,
  // or over a button or text field of the last immediate-mode GUI pass. Board
  // input may ignore presses there so a tap on a control does not also play.
  virtual bool PointerOverUi() const { return false; }
};

}  // namespace plat
