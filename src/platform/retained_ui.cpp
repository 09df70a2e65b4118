#include "platform/retained_ui.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/log.h"

namespace plat {

float CanvasScaleFor(int width, int height) {
  const float w = static_cast<float>(std::max(width, 1));
  const float h = static_cast<float>(std::max(height, 1));
  // The smaller ratio lets the whole reference area fit on the screen.
  return std::min(w / kReferenceWidth, h / kReferenceHeight);
}

RetainedUi::RetainedUi(std::unique_ptr<Control> root, LayoutLibrary* templates, int width,
                       int height)
    : root_(std::move(root)), templates_(templates) {
  if (!root_) root_ = std::make_unique<Control>();
  root_->parent = nullptr;
  if (templates_) variants_ = templates_->TakeVariants(root_.get());
  // The layout holds the base rects; the first size picks the variant's.
  Resize(width, height);
}

void RetainedUi::Resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  scale_ = CanvasScaleFor(width_, height_);
  // The low bit is needed because a square screen's fallback rect depends on whether it is wider
  // than high: 1000x1000 gives 2 * 2 + 0 = 4, and 1200x1000, also square, gives 5.
  const int key = static_cast<int>(VariantFor(width_, height_)) * 2 + (width_ > height_ ? 1 : 0);
  // Rects are only set on a change, so that a screen's own changes to a
  // control's rect last while the variant does.
  if (key == variantKey_) return;
  variantKey_ = key;
  ApplyVariant(variants_);
}

void RetainedUi::ApplyVariant(const std::vector<VariantRects>& controls) const {
  for (const VariantRects& v : controls) v.control->rect = v.For(width_, height_);
}

Control* RetainedUi::Find(std::string_view name) {
  if (root_->name == name) return root_.get();
  return root_->Find(name);
}

namespace {

// A control's own rect in its local space, and the map from that space to
// canvas units: canvas = offset + scale * local.
struct Frame {
  double x0, y0, x1, y1;
  double ox, oy, sx, sy;
};

// A length of `pixels` GUI pixels in a space that `scale` maps to canvas
// units, at `canvasScale` pixels per unit.
double LocalLength(double pixels, double scale, double canvasScale) {
  // A mirrored (negative) scale still has a positive length. 44 pixels at scale 1 and canvasScale
  // 0.5 are 88 units; a zero scale gives 0, so no minimum applies.
  const double k = std::fabs(scale) * canvasScale;
  return k > 0 ? pixels / k : 0;
}

Frame FrameOf(const Control& c, double canvasW, double canvasH, double canvasScale) {
  // The root always fills the canvas, whatever its own rect says.
  if (!c.parent) return {0, 0, canvasW, canvasH, 0, 0, 1, 1};
  const Frame p = FrameOf(*c.parent, canvasW, canvasH, canvasScale);
  const RectTransform& t = c.rect;
  const double pw = p.x1 - p.x0, ph = p.y1 - p.y0;
  const double ax0 = p.x0 + t.anchorMin.x * pw, ax1 = p.x0 + t.anchorMax.x * pw;
  const double ay0 = p.y0 + t.anchorMin.y * ph, ay1 = p.y0 + t.anchorMax.y * ph;
  const double w = std::max((ax1 - ax0) + t.sizeDelta.x,
                            LocalLength(t.minSize.x, p.sx * t.scale.x, canvasScale));
  const double h = std::max((ay1 - ay0) + t.sizeDelta.y,
                            LocalLength(t.minSize.y, p.sy * t.scale.y, canvasScale));
  const double px = ax0 + (ax1 - ax0) * t.pivot.x + t.anchoredPosition.x;
  const double py = ay0 + (ay1 - ay0) * t.pivot.y + t.anchoredPosition.y;
  Frame f;
  f.x0 = px - t.pivot.x * w;
  f.x1 = f.x0 + w;
  f.y0 = py - t.pivot.y * h;
  f.y1 = f.y0 + h;
  // The local scale works around the pivot and carries over to the children.
  f.ox = p.ox + p.sx * px * (1 - t.scale.x);
  f.oy = p.oy + p.sy * py * (1 - t.scale.y);
  f.sx = p.sx * t.scale.x;
  f.sy = p.sy * t.scale.y;
  return f;
}

// A null `c` is within nothing, so unset pointers can be passed.
bool IsWithin(const Control* c, const Control* ancestor) {
  for (; c; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

bool TakesPointer(const Control& c) {
  switch (c.kind) {
    case ControlKind::Button:
    case ControlKind::TextInput:
      return true;
    case ControlKind::Label:
      return false;
    default:
      // Other kinds stop the pointer only when they have something to show: a colour that is not
      // fully transparent, or an image.
      return c.color.a > 0 || !c.image.empty();
  }
}

}  // namespace

CanvasRect RetainedUi::CanvasRectOf(const Control& control) const {
  const Frame f = FrameOf(control, width_ / scale_, height_ / scale_, scale_);
  CanvasRect r;
  r.x0 = f.ox + f.sx * f.x0;
  r.x1 = f.ox + f.sx * f.x1;
  r.y0 = f.oy + f.sy * f.y0;
  r.y1 = f.oy + f.sy * f.y1;
  // A negative scale turns the edges round; they are put back in order here, while scaleX and
  // scaleY keep their sign.
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  r.scaleX = f.sx;
  r.scaleY = f.sy;
  return r;
}

Rect RetainedUi::ScreenRect(const Control& control) {
  const CanvasRect c = CanvasRectOf(control);
  const double k = scale_;
  // Edges are rounded, not sizes, so neighbouring controls meet without gaps.
  const long left = std::lround(c.x0 * k), right = std::lround(c.x1 * k);
  // Canvas y grows upwards and screen y downwards, so the upper edge y1 gives the top. At height
  // 1080 and scale 1, y from 0 to 100 becomes top 980 and bottom 1080.
  const long top = std::lround(height_ - c.y1 * k), bottom = std::lround(height_ - c.y0 * k);
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

int RetainedUi::ScreenFontSize(const Control& control) {
  const CanvasRect c = CanvasRectOf(control);
  const double size = control.style.size > 0 ? control.style.size : 40;
  return std::max(control.minFontSize,
                  static_cast<int>(std::lround(size * scale_ * std::fabs(c.scaleY))));
}

Control* RetainedUi::Instantiate(std::string_view templateName, Control& parent) {
  if (!templates_) return nullptr;
  std::unique_ptr<Control> copy;
  try {
    copy = templates_->Load(templateName);
  } catch (const LayoutError& e) {
    DebugLog(std::string("Instantiate: ") + e.what());
    return nullptr;
  }
  // A template's buttons may name handlers of the screen that creates them.
  std::function<void(Control&)> bind = [&](Control& c) {
    for (const std::string* h : {&c.handler, &c.endEditHandler}) {
      if (h->empty()) continue;
      auto fn = handlers_ ? handlers_->find(*h) : HandlerTable::const_iterator{};
      if (!handlers_ || fn == handlers_->end())
        DebugLog("Instantiate " + std::string(templateName) + ": no handler '" + *h +
                 "' on this screen");
      else if (h == &c.handler)
        c.onClick = fn->second;
      else
        c.onEndEdit = [f = fn->second](const std::string&) { f(); };
    }
    for (auto& child : c.children) bind(*child);
  };
  bind(*copy);
  std::vector<VariantRects> variants = templates_->TakeVariants(copy.get());
  ApplyVariant(variants);
  variants_.insert(variants_.end(), variants.begin(), variants.end());
  copy->parent = &parent;
  Control* result = copy.get();
  parent.children.push_back(std::move(copy));
  return result;
}

bool RetainedUi::Contains(const Control* control) const {
  const Control* c = control;
  while (c && c->parent) c = c->parent;
  // Climbing reads the parent links, so `control` must still be alive; a tree that is not attached
  // ends at another root.
  return c && c == root_.get();
}

void RetainedUi::Destroy(Control* control) {
  // The root cannot go: the screen's layout always has one.
  if (!control || control == root_.get() || !Contains(control)) return;
  // Only marked, so pointers to the control stay valid until RemovePending runs.
  control->pendingRemoval = true;
}

bool RetainedUi::RemovePending() {
  bool removed = false;
  std::function<void(Control&)> sweep = [&](Control& c) {
    auto& kids = c.children;
    auto keep =
        std::stable_partition(kids.begin(), kids.end(),
                              [](const std::unique_ptr<Control>& k) { return !k->pendingRemoval; });
    if (keep != kids.end()) {
      removed = true;
      // A removed subtree may hold the focused input.
      for (auto it = keep; it != kids.end(); ++it) {
        if (IsWithin(focused_, it->get())) focused_ = nullptr;
        if (IsWithin(armed_, it->get())) armed_ = nullptr;
        if (IsWithin(keyFocus_, it->get())) keyFocus_ = nullptr;
        std::erase_if(variants_,
                      [&](const VariantRects& v) { return IsWithin(v.control, it->get()); });
      }
      kids.erase(keep, kids.end());
    }
    for (auto& k : kids) sweep(*k);
  };
  sweep(*root_);
  return removed;
}

Control* RetainedUi::HitTestIn(Control& c, Vec2 p, bool* blocked) {
  if (!c.active) return nullptr;
  // Later siblings lie on top, so they are tried first, and children before their parent.
  for (auto it = c.children.rbegin(); it != c.children.rend(); ++it) {
    if (Control* hit = HitTestIn(**it, p, blocked)) return hit;
    if (blocked && *blocked) return nullptr;
  }
  if (c.parent && TakesPointer(c) && ScreenRect(c).Contains(p.x, p.y)) {
    // The event goes to the nearest button or input at or above the hit.
    for (Control* a = &c; a; a = a->parent)
      if (a->kind == ControlKind::Button || a->kind == ControlKind::TextInput) return a;
    // A visible control with no button or input at or above it swallows the event, and the search
    // stops so that nothing beneath it is hit.
    if (blocked) *blocked = true;
  }
  return nullptr;
}

Control* RetainedUi::HitTest(Vec2 guiPoint, bool* blocked) {
  // The search always gets a flag of its own, since without one it would go on past a blocking
  // control.
  bool b = false;
  Control* hit = HitTestIn(*root_, guiPoint, &b);
  if (blocked) *blocked = b;
  return hit;
}

std::vector<Control*> RetainedUi::KeyboardReachable() {
  std::vector<Control*> found;
  std::function<void(Control&)> walk = [&](Control& c) {
    if (!c.active || c.pendingRemoval) return;
    if ((c.kind == ControlKind::Button || c.kind == ControlKind::TextInput) && c.interactable) {
      const Rect r = ScreenRect(c);
      const Vec2 centre{r.x + r.w / 2.0f, r.y + r.h / 2.0f};
      const bool onScreen =
          centre.x >= 0 && centre.y >= 0 && centre.x < width_ && centre.y < height_;
      if (onScreen && r.w > 0 && r.h > 0 && HitTest(centre) == &c) found.push_back(&c);
    }
    for (auto& child : c.children) walk(*child);
  };
  walk(*root_);
  return found;
}

std::vector<size_t> ReadingOrder(const std::vector<Rect>& rects) {
  std::vector<size_t> byTop(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) byTop[i] = i;
  auto middle = [&](size_t i) {
    return rects[i].y * 2 + rects[i].h;
  };  // twice the centre, in whole pixels
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](size_t a, size_t b) { return middle(a) < middle(b); });
  std::vector<size_t> order;
  order.reserve(rects.size());
  for (size_t start = 0; start < byTop.size();) {
    const Rect& first = rects[byTop[start]];
    size_t end = start + 1;
    while (end < byTop.size() && middle(byTop[end]) < (first.y + first.h) * 2) ++end;
    std::stable_sort(byTop.begin() + static_cast<long>(start),
                     byTop.begin() + static_cast<long>(end),
                     [&](size_t a, size_t b) { return rects[a].x < rects[b].x; });
    order.insert(order.end(), byTop.begin() + static_cast<long>(start),
                 byTop.begin() + static_cast<long>(end));
    start = end;
  }
  return order;
}

}  // namespace plat
