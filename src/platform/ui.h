#pragma once
// The retained layout UI of a screen, loaded from assets/layouts/NAME.json.
// Controls form a tree; each has a rect on a canvas scaled from a 1080x1920
// reference with anchors, pivot, anchored position, size delta and scale.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

struct RectTransform {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};  // reference units, y up
  Vec2 sizeDelta{100, 100};
  Vec2 scale{1, 1};
  Vec2 minSize{0, 0};  // GUI pixels: a smaller rect grows to it around its pivot
};

enum class ControlKind { Panel, Button, Label, TextInput, Image, Container };

class Control {
 public:
  std::string name;
  ControlKind kind = ControlKind::Panel;
  RectTransform rect;
  bool active = true;
  bool interactable = true;
  std::string text;         // label text, button caption, input text
  std::string image;        // optional background image (resource path)
  Color color{0, 0, 0, 0};  // background fill; alpha 0 draws none
  TextStyle style;      // size in reference units (layout fontSize); ScreenFontSize gives pixels
  std::string handler;  // handler name bound in the layout (buttons)
  std::string endEditHandler;  // text inputs: handler name bound to the end of editing
  std::string placeholder;
  bool password = false;  // text inputs: drawn as dots
  int maxLength = 0;      // text inputs: 0 means no limit
  int minFontSize = 0;    // GUI pixels the text never goes below
  // For the layout check: designed to lie over whatever is under it (a
  // banner, a dialog), or to sit on the control named `on`.
  bool over = false;
  std::string on;
  // Run-time handlers; a layout-bound handler is stored here at load time.
  std::function<void()> onClick;
  std::function<void(const std::string&)> onEndEdit;

  Control* parent = nullptr;
  std::vector<std::unique_ptr<Control>> children;
  bool pendingRemoval = false;

  // The first descendant (depth first, in child order) with this name.
  Control* Find(std::string_view childName);
  // Shown only when it and all its ancestors are active.
  bool ActiveInHierarchy() const;
  void SetActive(bool value) { active = value; }
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual Control& Root() = 0;
  // Depth-first search of the whole tree; null when absent.
  virtual Control* Find(std::string_view name) = 0;
  // A copy of the template assets/layouts/NAME.json attached to parent as its last child.
  virtual Control* Instantiate(std::string_view templateName, Control& parent) = 0;
  // Removed at the end of the frame; until then it stays a child of its parent.
  virtual void Destroy(Control* control) = 0;
  // Screen rectangle of a control in GUI pixels (top-left origin).
  virtual Rect ScreenRect(const Control& control) = 0;
  // Reference units per GUI pixel is 1 / CanvasScale().
  virtual float CanvasScale() const = 0;
  // The text input that has keyboard focus, if any.
  virtual Control* Focused() = 0;
  // Text size of a control in GUI pixels: its style size (40 reference units
  // when unset) times the canvas scale and the scales of it and its ancestors,
  // at least its minFontSize.
  virtual int ScreenFontSize(const Control& control) {
    const int px = static_cast<int>(
        std::lround((control.style.size > 0 ? control.style.size : 40) * CanvasScale()));
    return px < control.minFontSize ? control.minFontSize : px;
  }
};

}  // namespace plat
