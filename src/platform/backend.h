#pragma once
// The seam between the backend-independent frame loop (src/platform) and the
// two backends. A backend feeds one InputFrame per frame and draws a FrameView.
#include <optional>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"
#include "platform/ui.h"

namespace plat {

// Raw input gathered by a backend for one frame.
struct InputFrame {
  bool pointerPressed = false;   // went down this frame
  bool pointerReleased = false;  // went up this frame
  bool pointerDown = false;
  Vec2 pointerGui{};  // GUI pixels, top-left origin
  // The frame whose picture was on screen when the press began; for the
  // second press of a double click, when the first began, since a double
  // click is one gesture. A control acts only on a press that began while it
  // was shown. Unset: the press saw all the loop has done (scripts, tests).
  std::optional<long long> pressSeenFrame;
  bool backKey = false;
  std::string typedText;  // UTF-8 text typed this frame
  int backspaces = 0;
  bool enter = false;
  std::vector<KeyPress> keys;  // in the order they went down; Escape, Enter and Backspace too
  float frameDuration = 0;     // seconds
  int wheel = 0;               // mouse wheel notches, up above 0
};

// Everything a renderer needs to draw one frame: the retained tree (drawn
// first) and the immediate-mode calls of the GUI pass (drawn on top).
struct FrameView {
  int width = 0, height = 0;
  Ui* ui = nullptr;
  const std::vector<GuiCall>* guiCalls = nullptr;
  const Control* focused = nullptr;
  double time = 0;               // for the caret blink
  std::optional<Rect> keyFocus;  // where the keyboard focus is: drawn as a frame
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Draw(const FrameView& view) = 0;
  // Whether an image exists for a resource path (cached).
  virtual bool ImageExists(const std::string& path) = 0;
};

}  // namespace plat
