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

// What a group of calls draws, for the layout check ("expect tidy"): calls
// between BeginElement and EndElement are one element, elements nest.
struct GuiElement {
  std::string name{};  // in messages, and what `on` of another element names
  std::string on{};    // the element (or retained control) it is designed to sit on
  bool over = false;   // designed to lie over whatever is under it: a banner, a dialog
  bool icon = false;   // a small image the player must read or tap: at least 32 px
};
struct GuiElementRecord {
  GuiElement element;
  int parent = -1;  // the enclosing element, or -1
};

// One recorded GUI call; tests read these.
struct GuiCall {
  enum class Kind { Texture, Box, Label, Button, ImageButton, TextField, Shape } kind;
  Rect rect;
  std::string text;  // label/button text, or the image path for Texture/ImageButton
  TextStyle style;
  GuiSkin skin;
  bool pressed = false;  // buttons: reported a press this pass
  bool focused = false;  // text fields
  int element = -1;      // index in Elements() of the innermost element drawing it, or -1
  // Shape: its colour; Texture: the tint its colours are multiplied by (alpha fades it).
  Color color{};
  float roundness = 0;  // Shape: corner radius as a fraction of half the shorter side (1: a disc)
  int thickness = 0;    // Shape: 0 filled, else an outline this many pixels wide inside the rect
};

class Gui {
 public:
  virtual ~Gui() = default;
  // The image at a resource path ("Pezzi/0/ReBianco") stretched into the rectangle.
  virtual void DrawTexture(Rect r, std::string_view imagePath) = 0;
  // The same with its colours multiplied by `tint`; a lower alpha fades it.
  virtual void DrawTextureTinted(Rect r, std::string_view imagePath, Color tint) {
    if (tint.a > 0) DrawTexture(r, imagePath);
  }
  // A plain shape in one colour: a rectangle whose corners are rounded by
  // `roundness` (0 square, 1 a disc or a capsule), filled, or with
  // `thickness` > 0 only its outline, inside the rect (a ring). `name` says
  // what it shows, for checks and tests; it is not drawn.
  virtual void Shape(Rect /*r*/, Color /*color*/, float /*roundness*/ = 0, int /*thickness*/ = 0,
                     std::string_view /*name*/ = {}) {}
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
  // Marks the calls up to the matching EndElement as one drawn element.
  virtual void BeginElement(const GuiElement& /*element*/) {}
  virtual void EndElement() {}
  // The elements of the last completed pass, as GuiCall::element counts them.
  virtual const std::vector<GuiElementRecord>& Elements() const {
    static const std::vector<GuiElementRecord> none;
    return none;
  }
};

// Begins an element for the life of the scope.
class GuiElementScope {
 public:
  GuiElementScope(Gui& gui, const GuiElement& element) : gui_(gui) { gui_.BeginElement(element); }
  ~GuiElementScope() { gui_.EndElement(); }
  GuiElementScope(const GuiElementScope&) = delete;
  GuiElementScope& operator=(const GuiElementScope&) = delete;

 private:
  Gui& gui_;
};

}  // namespace plat
