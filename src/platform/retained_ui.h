#pragma once
// The retained layout UI of one screen: the control tree, its rect model and
// hit testing. Input handling (focus, clicks) lives in the frame loop.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/layout.h"
#include "platform/ui.h"

namespace plat {

// The canvas: the 1080x1920 reference scaled by min(W/1080, H/1920), so it is
// at least the reference in both directions and fills the screen.
inline constexpr float kReferenceWidth = 1080;
inline constexpr float kReferenceHeight = 1920;
float CanvasScaleFor(int width, int height);

// A control's rect in reference units, origin bottom-left, y up, after every
// scale of it and its ancestors (each applied around its own pivot).
struct CanvasRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double scaleX = 1, scaleY = 1;  // accumulated scale
};

// Reading order of rectangles (GUI pixels): rows from the top, each left to
// right; a rectangle whose middle lies within the height of a row's first
// one is in that row. Returns indices into rects.
std::vector<size_t> ReadingOrder(const std::vector<Rect>& rects);

class RetainedUi : public Ui {
 public:
  using HandlerTable = std::map<std::string, std::function<void()>, std::less<>>;

  RetainedUi(std::unique_ptr<Control> root, LayoutLibrary* templates, int width, int height);

  Control& Root() override { return *root_; }
  Control* Find(std::string_view name) override;
  Control* Instantiate(std::string_view templateName, Control& parent) override;
  void Destroy(Control* control) override;
  Rect ScreenRect(const Control& control) override;
  float CanvasScale() const override { return scale_; }
  Control* Focused() override { return focused_; }
  int ScreenFontSize(const Control& control) override;

  // A change of layout variant gives the controls with variant rects the
  // rect of the new one (see VariantRects::For).
  void Resize(int width, int height);
  bool Landscape() const { return width_ > height_; }
  LayoutVariant Variant() const { return VariantFor(width_, height_); }
  CanvasRect CanvasRectOf(const Control& control) const;
  // The topmost shown control under a GUI-pixel point that takes pointer
  // events: the nearest button or input at or above the hit control; null
  // when nothing takes it. `blocked` is set when a shown panel or image
  // with a background covers the point without a button or input above it.
  Control* HitTest(Vec2 guiPoint, bool* blocked = nullptr);
  // Removes the controls Destroy marked; returns whether any went.
  bool RemovePending();
  bool Contains(const Control* control) const;

  void SetFocused(Control* c) { focused_ = c; }
  // The control the keyboard focus (Tab) is on, drawn with a frame; null
  // when the pointer was used last or nothing was reached.
  Control* KeyFocus() const { return keyFocus_; }
  void SetKeyFocus(Control* c) { keyFocus_ = c; }
  // The shown, interactable buttons and text inputs within the screen that a
  // press on their centre reaches (nothing covers them), in layout order.
  std::vector<Control*> KeyboardReachable();
  // The button the pointer went down on; it is clicked if released over it.
  Control* Armed() const { return armed_; }
  void SetArmed(Control* c) { armed_ = c; }
  // Handlers of the screen's components, for controls of instantiated templates.
  void SetHandlers(const HandlerTable* handlers) { handlers_ = handlers; }

 private:
  Control* HitTestIn(Control& c, Vec2 p, bool* blocked);
  void ApplyVariant(const std::vector<VariantRects>& controls) const;

  std::unique_ptr<Control> root_;
  LayoutLibrary* templates_;
  int width_, height_;
  float scale_;
  Control* focused_ = nullptr;
  Control* armed_ = nullptr;
  Control* keyFocus_ = nullptr;
  const HandlerTable* handlers_ = nullptr;
  std::vector<VariantRects> variants_;
  int variantKey_ = -1;  // the variant and whether wider than high, as last applied
};

}  // namespace plat
