#pragma once
// Immediate-mode GUI, valid only inside OnGUI. Calls are recorded into a
// display list that the backend draws after the pass; buttons report a press
// from this frame's pointer input, so the same code runs with or without a window.
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

// The GUI skin: colours and text sizes used by boxes, buttons and labels.
struct GuiSkin {
  Color boxColor{30, 30, 36, 200};
  Color buttonColor{60, 64, 80, 230};
  Color buttonHoverColor{80, 86, 110, 240};
  Color textColor{240, 240, 240, 255};
  int fontSize = 0;  // 0: derived from the screen height
};

// One recorded GUI call; tests read these.
struct GuiCall {
  enum class Kind { Texture, Box, Label, Button, ImageButton, TextField } kind;
  Rect rect;
  std::string text;   // label/button text, or the image path for Texture/ImageButton
  TextStyle style;
  GuiSkin skin;
  bool pressed = false;   // buttons: reported a press this pass
  bool focused = false;   // text fields
};

class Gui {
 public:
  virtual ~Gui() = default;
  // The image at a resource path ("Pezzi/0/ReBianco") stretched into the rectangle.
  virtual void DrawTexture(Rect r, std::string_view imagePath) = 0;
  virtual void Box(Rect r, std::string_view text = {}) = 0;
  virtual void Label(Rect r, std::string_view text, const TextStyle* style = nullptr) = 0;
  // True when the button was clicked this frame.
  virtual bool Button(Rect r, std::string_view text = {}) = 0;
  virtual bool ButtonImage(Rect r, std::string_view imagePath) = 0;
  // Single-line field; returns the text after this frame's typing.
  virtual std::string TextField(Rect r, std::string_view text) = 0;
  virtual void PushSkin(const GuiSkin& skin) = 0;
  virtual void PopSkin() = 0;
  virtual const std::vector<GuiCall>& Calls() const = 0;  // of the last completed pass
};

}  // namespace plat
