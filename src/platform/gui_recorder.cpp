/*
 * Turns the GUI calls of one pass into a display list and answers its buttons and text fields from
 * that pass's input. BeginPass takes the input and clears the per-pass state, the drawing calls
 * then go through Record, and EndPass publishes the list that Calls() and Covers() read. Outside a
 * pass nothing is recorded and no button reports a click. The armed buttons, the focused field and
 * the list of controls shown last time outlive a pass, because a click or an edit spans several
 * frames.
 */
#include "platform/gui_recorder.h"

#include <algorithm>
#include <utility>

namespace plat {

// A text already at the limit gains nothing but is never shortened. With "né", typed "àb" and
// maxChars 3, the count starts at 2, "à" goes in whole and "b" is dropped.
void AppendUtf8(std::string& text, std::string_view typed, int maxChars) {
  if (maxChars <= 0) {
    text.append(typed);
    return;
  }
  // UTF-8 continuation bytes have the form 10xxxxxx, so a byte that is not one starts a code
  // point.
  auto isLead = [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; };
  int count = static_cast<int>(std::count_if(text.begin(), text.end(), isLead));
  for (size_t i = 0; i < typed.size();) {
    size_t j = i + 1;
    while (j < typed.size() && !isLead(typed[j])) ++j;
    if (count >= maxChars) break;
    text.append(typed.substr(i, j - i));
    ++count;
    i = j;
  }
}

// For "né" and count 1, n starts on the last of three bytes, steps back over the continuation byte
// to index 1, and "n" is left. An empty text ends the loop early.
void EraseLastUtf8(std::string& text, int count) {
  for (; count > 0 && !text.empty(); --count) {
    size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.erase(n);
  }
}

void GuiRecorder::BeginPass(const GuiPassInput& input) {
  inPass_ = true;
  in_ = input;
  calls_.clear();
  elements_.clear();
  openElement_ = -1;
  skins_.clear();
  focusDrawn_ = false;
  typingDone_ = false;
  keyPressDone_ = false;
  pressTaken_ = releaseTaken_ = focusTaken_ = false;
  // Without a new press the armed buttons stay, so a release some frames later still finds its
  // button.
  if (in_.pressed) armed_.clear();
}

void GuiRecorder::EndPass() {
  inPass_ = false;
  // A field that was not drawn, or a press elsewhere, ends the editing.
  if (focus_ && (!focusDrawn_ || (in_.pressed && !focus_->Contains(in_.pointer.x, in_.pointer.y))))
    focus_.reset();
  // Cleared only now, since the buttons drawn during the pass had to look themselves up here.
  if (in_.released) armed_.clear();
  done_ = std::move(calls_);
  calls_.clear();
  doneElements_ = std::move(elements_);
  elements_.clear();
  openElement_ = -1;
  shownBefore_ = std::move(shownNow_);
  shownNow_.clear();
}

// A control first drawn in frame 5 and again in 6 and 7 keeps 5. Left out of pass 8 and drawn in
// 9, it is no longer in shownBefore_ and starts anew with 9.
long long GuiRecorder::ShownSince(GuiCall::Kind kind, Rect r, std::string_view text) {
  auto same = [&](const Shown& s) { return s.kind == kind && s.rect == r && s.text == text; };
  auto now = std::find_if(shownNow_.begin(), shownNow_.end(), same);
  if (now != shownNow_.end()) return now->since;
  auto before = std::find_if(shownBefore_.begin(), shownBefore_.end(), same);
  const long long since = before != shownBefore_.end() ? before->since : in_.frame;
  shownNow_.push_back({kind, r, std::string(text), since});
  return since;
}

void GuiRecorder::BeginElement(const GuiElement& element) {
  if (!inPass_) return;
  elements_.push_back({element, openElement_});
  openElement_ = static_cast<int>(elements_.size()) - 1;
}

void GuiRecorder::EndElement() {
  if (!inPass_ || openElement_ < 0) return;
  // The parent indices serve as the stack: closing element 1 inside element 0 reopens 0, and
  // closing that gives -1.
  openElement_ = elements_[openElement_].parent;
}

void GuiRecorder::Record(GuiCall call) {
  if (!inPass_) return;
  // Copied at the time of the call, so a later PushSkin or PopSkin does not change what was
  // recorded.
  call.skin = Skin();
  call.element = openElement_;
  calls_.push_back(std::move(call));
}

void GuiRecorder::DrawTexture(Rect r, std::string_view imagePath) {
  Record({GuiCall::Kind::Texture, r, std::string(imagePath), {}, {}, false, false});
}

void GuiRecorder::DrawTextureTinted(Rect r, std::string_view imagePath, Color tint) {
  if (tint.a == 0) return;
  GuiCall call{GuiCall::Kind::Texture, r, std::string(imagePath), {}, {}, false, false};
  call.color = tint;
  Record(std::move(call));
}

void GuiRecorder::Shape(Rect r, Color color, float roundness, int thickness,
                        std::string_view name) {
  if (color.a == 0 || r.w <= 0 || r.h <= 0) return;
  GuiCall call{GuiCall::Kind::Shape, r, std::string(name), {}, {}, false, false};
  call.color = color;
  call.roundness = roundness;
  call.thickness = thickness;
  Record(std::move(call));
}

void GuiRecorder::Box(Rect r, std::string_view text) {
  Record({GuiCall::Kind::Box, r, std::string(text), {}, {}, false, false});
}

void GuiRecorder::Label(Rect r, std::string_view text, const TextStyle* style) {
  TextStyle s;
  if (style) {
    // A given style replaces the skin's size and colour entirely.
    s = *style;
  } else {
    s.size = Skin().fontSize;
    s.color = Skin().textColor;
  }
  Record({GuiCall::Kind::Label, r, std::string(text), s, {}, false, false});
}

bool GuiRecorder::ClickOn(GuiCall::Kind kind, Rect r, std::string_view text) {
  if (!inPass_) return false;
  if (in_.keyPressKind == kind && in_.keyPressRect == r && !keyPressDone_) {
    keyPressDone_ = true;
    return true;
  }
  const Key key{kind, r};
  const bool under = r.Contains(in_.pointer.x, in_.pointer.y);
  // Asked in passes without a press too, because the call itself keeps the control's record going.
  // With seenFrame 10, a button shown since 11 is not armed.
  const bool shownToThePress = ShownSince(kind, r, text) <= in_.seenFrame;
  if (in_.pressed && under) {
    pressTaken_ = true;
    if (shownToThePress && std::find(armed_.begin(), armed_.end(), key) == armed_.end())
      armed_.push_back(key);
  }
  if (in_.released && under) {
    const bool wasArmed = std::find(armed_.begin(), armed_.end(), key) != armed_.end();
    // The first button drawn under the release uses it up even when it was not armed, so one
    // beneath it cannot click.
    const bool first = !releaseTaken_;
    releaseTaken_ = true;
    // One release clicks one button: the first drawn of overlapping ones.
    return wasArmed && first;
  }
  return false;
}

bool GuiRecorder::Button(Rect r, std::string_view text) {
  TextStyle s;
  s.size = Skin().fontSize;
  s.color = Skin().textColor;
  s.align = Align::Center;
  const bool clicked = ClickOn(GuiCall::Kind::Button, r, text);
  Record({GuiCall::Kind::Button, r, std::string(text), s, {}, clicked, false});
  return clicked;
}

bool GuiRecorder::ButtonImage(Rect r, std::string_view imagePath) {
  const bool clicked = ClickOn(GuiCall::Kind::ImageButton, r, imagePath);
  Record({GuiCall::Kind::ImageButton, r, std::string(imagePath), {}, {}, clicked, false});
  return clicked;
}

std::string GuiRecorder::TextField(Rect r, std::string_view text) {
  std::string result(text);
  if (!inPass_) return result;
  const bool under = r.Contains(in_.pointer.x, in_.pointer.y);
  // Known by place alone: its text changes as it is typed in.
  const bool shownToThePress = ShownSince(GuiCall::Kind::TextField, r, {}) <= in_.seenFrame;
  if (in_.pressed && under) {
    pressTaken_ = true;
    if (shownToThePress) {
      // Pressing the field that already has the focus does not count as taking it.
      if (focus_ != r) focusTaken_ = true;
      focus_ = r;
    }
  }
  if (in_.released && under) releaseTaken_ = true;
  const bool focused = focus_ == r;
  if (focused) {
    focusDrawn_ = true;
    // A field drawn twice in a pass takes the frame's keys once.
    if (!typingDone_) {
      typingDone_ = true;
      // Backspaces come before the typed text: "abc" with one backspace and "d" typed becomes
      // "abd".
      EraseLastUtf8(result, in_.backspaces);
      AppendUtf8(result, in_.typed, 0);
      // Enter ends the editing after this frame's typing is applied, and the call recorded below
      // then shows the field unfocused.
      if (in_.enter) focus_.reset();
    }
  }
  TextStyle s;
  s.size = Skin().fontSize;
  s.color = Skin().textColor;
  s.wrap = false;
  Record({GuiCall::Kind::TextField, r, result, s, {}, false, focused && focus_.has_value()});
  return result;
}

void GuiRecorder::PushSkin(const GuiSkin& skin) { skins_.push_back(skin); }

void GuiRecorder::PopSkin() {
  if (!skins_.empty()) skins_.pop_back();
}

// Looks at the last completed pass, so the answer does not depend on how far a running pass has
// got. Boxes, labels, textures and shapes do not cover a point.
bool GuiRecorder::Covers(Vec2 p) const {
  for (const GuiCall& c : done_)
    if ((c.kind == GuiCall::Kind::Button || c.kind == GuiCall::Kind::ImageButton ||
         c.kind == GuiCall::Kind::TextField) &&
        c.rect.Contains(p.x, p.y))
      return true;
  return false;
}

}  // namespace plat
