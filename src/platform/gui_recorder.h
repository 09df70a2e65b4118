#pragma once
// The immediate-mode GUI: records every call of a pass into a display list and
// answers buttons and text fields from the frame's pointer and keys.
//
// A button is clicked when the pointer goes down inside it and comes up inside
// it again (the same button, recognised by kind and rectangle across frames);
// it reports true on the frame of the release. A text field takes keyboard
// focus when the pointer goes down inside it and loses it when the pointer goes
// down elsewhere, on enter, or when a pass does not draw it.
//
// Either acts only on a press that began while it was shown: drawn in every
// pass from the one the press saw on (a button by kind, rectangle and text).
// One drawn for the first time after that, as the next step's button drawn
// where the last one was, takes the press from the layout but does nothing.
#include <optional>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace plat {

struct GuiPassInput {
  bool pressed = false;   // pointer went down this frame
  bool released = false;  // pointer went up this frame
  Vec2 pointer{};         // GUI pixels, top-left origin
  std::string typed;
  int backspaces = 0;
  bool enter = false;
  long long frame = 0;      // this pass's frame
  long long seenFrame = 0;  // the frame whose picture the press saw
  // The button the keyboard focus presses in this pass (Enter or Space on
  // it): the first drawn with this kind and rectangle reports a click.
  std::optional<GuiCall::Kind> keyPressKind;
  Rect keyPressRect{};
};

class GuiRecorder : public Gui {
 public:
  void BeginPass(const GuiPassInput& input);
  void EndPass();

  void DrawTexture(Rect r, std::string_view imagePath) override;
  void DrawTextureTinted(Rect r, std::string_view imagePath, Color tint) override;
  void Shape(Rect r, Color color, float roundness = 0, int thickness = 0,
             std::string_view name = {}) override;
  void Box(Rect r, std::string_view text = {}) override;
  void Label(Rect r, std::string_view text, const TextStyle* style = nullptr) override;
  bool Button(Rect r, std::string_view text = {}) override;
  bool ButtonImage(Rect r, std::string_view imagePath) override;
  std::string TextField(Rect r, std::string_view text) override;
  void PushSkin(const GuiSkin& skin) override;
  void PopSkin() override;
  const std::vector<GuiCall>& Calls() const override { return done_; }

  // This pass's buttons or fields lay under the press or the release, so the
  // layout below does not get them.
  bool PressTaken() const { return pressTaken_; }
  bool ReleaseTaken() const { return releaseTaken_; }
  // A field took the focus in this pass.
  bool FocusTaken() const { return focusTaken_; }
  void BeginElement(const GuiElement& element) override;
  void EndElement() override;
  const std::vector<GuiElementRecord>& Elements() const override { return doneElements_; }
  bool HasFocus() const { return focus_.has_value(); }
  void DropFocus() { focus_.reset(); }
  // The keyboard focus moved onto the field drawn at r: it takes the typing.
  void FocusField(Rect r) { focus_ = r; }
  std::optional<Rect> FocusedField() const { return focus_; }
  // A button or field of the last completed pass covers the point.
  bool Covers(Vec2 guiPoint) const;

 private:
  bool ClickOn(GuiCall::Kind kind, Rect r, std::string_view text);
  // The frame from which this control has been drawn in every pass.
  long long ShownSince(GuiCall::Kind kind, Rect r, std::string_view text);
  const GuiSkin& Skin() const { return skins_.empty() ? base_ : skins_.back(); }
  void Record(GuiCall call);

  bool inPass_ = false;
  GuiPassInput in_;
  std::vector<GuiCall> calls_, done_;
  GuiSkin base_;
  std::vector<GuiSkin> skins_;
  struct Key {
    GuiCall::Kind kind;
    Rect rect;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> armed_;  // buttons the pointer went down on
  struct Shown {
    GuiCall::Kind kind;
    Rect rect;
    std::string text;
    long long since;
  };
  std::vector<Shown> shownBefore_,
      shownNow_;  // buttons and fields of the last pass, and of this one
  std::optional<Rect> focus_;
  std::vector<GuiElementRecord> elements_, doneElements_;
  int openElement_ = -1;
  bool focusDrawn_ = false;
  bool typingDone_ = false;
  bool keyPressDone_ = false;
  bool pressTaken_ = false, releaseTaken_ = false, focusTaken_ = false;
};

// Appends UTF-8 text, keeping at most maxChars code points (0: no limit).
void AppendUtf8(std::string& text, std::string_view typed, int maxChars);
// Removes the last `count` code points.
void EraseLastUtf8(std::string& text, int count);

}  // namespace plat
