/*
 * Flattens the retained control tree and one immediate-mode pass into a list of nodes with
 * rectangles and parent indexes, then compares the visible ones pairwise and words each conflict
 * as a line of text. GatherTidyScene runs one Gatherer over the tree first and the calls second,
 * because a node's index stands for its place in the drawing order. Text and target sizes are
 * judged during that gathering, since a node carries no font size. CheckTidy works from the
 * finished scene alone, so it needs neither the Ui nor the calls.
 */
#include "platform/tidy.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace plat {
namespace {

// Keeps a problem on one line: line breaks become spaces, and text longer than 28 bytes is cut
// there and marked with "...".
std::string Quote(std::string_view text) {
  std::string t(text.substr(0, 28));
  for (char& c : t)
    if (c == '\n') c = ' ';
  if (text.size() > 28) t += "...";
  return "\"" + t + "\"";
}

// Rounds to one decimal and drops trailing zeros: 13.26 becomes "13.300000" and then "13.3", while
// 12 becomes "12." and then "12".
std::string PxText(double px) {
  const double r = std::round(px * 10) / 10;
  std::string s = std::to_string(r);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool Empty(const Rect& r) { return r.w <= 0 || r.h <= 0; }

// Rectangles that merely touch share nothing: [0,0 10x10] and [10,0 5x5] give x0 = x1 = 10, hence
// no result, so neighbours laid edge to edge are not an overlap.
std::optional<Rect> Intersection(const Rect& a, const Rect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Shared edges count as inside, so a rectangle lies inside an equal one.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

Rect Union(const Rect& a, const Rect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

const char* KindName(ControlKind k) {
  switch (k) {
    case ControlKind::Panel:
      return "panel";
    case ControlKind::Button:
      return "button";
    case ControlKind::Label:
      return "label";
    case ControlKind::TextInput:
      return "input";
    case ControlKind::Image:
      return "image";
    case ControlKind::Container:
      return "container";
  }
  return "control";
}

const char* KindName(GuiCall::Kind k) {
  switch (k) {
    case GuiCall::Kind::Texture:
      return "gui image";
    case GuiCall::Kind::Box:
      return "gui box";
    case GuiCall::Kind::Label:
      return "gui label";
    case GuiCall::Kind::Button:
      return "gui button";
    case GuiCall::Kind::ImageButton:
      return "gui image button";
    case GuiCall::Kind::TextField:
      return "gui text field";
    case GuiCall::Kind::Shape:
      return "gui shape";
  }
  return "gui call";
}

bool IsFace(const Control& c) {
  return c.kind == ControlKind::Button || c.kind == ControlKind::TextInput || c.color.a > 0 ||
         !c.image.empty();
}

bool IsFace(GuiCall::Kind k) { return k != GuiCall::Kind::Label; }

class Gatherer {
 public:
  Gatherer(TidyScene& scene, Ui& ui) : s_(scene), ui_(ui) {}

  // A textPx of 0 means there is no text to judge, and a missing rect skips the target check. Both
  // limits are themselves allowed; the 1e-6 keeps a computed size a rounding error below the
  // minimum from being reported. A 40x30 button fails because its smaller side counts.
  void Size(const std::string& who, const std::string& kind, std::optional<Rect> r, double textPx,
            bool target) {
    const std::string label = "'" + who + "' (" + kind + ")" + (r ? " " + RectText(*r) : "");
    if (textPx > 0 && textPx + 1e-6 < kMinTextPx)
      s_.sizeProblems.push_back(label + " has text of " + PxText(textPx) + " px, below " +
                                std::to_string(kMinTextPx) + " px");
    if (target && r && std::min(r->w, r->h) < kMinTargetPx)
      s_.sizeProblems.push_back(label + " is " + std::to_string(r->w) + "x" + std::to_string(r->h) +
                                " px, below " + std::to_string(kMinTargetPx) + " px");
  }

  // Walks parents before children, so a parent's index is lower than its children's. Returning
  // early on an inactive or removed control drops its whole subtree.
  void Retained(const Control& c, int parent) {
    if (!c.active || c.pendingRemoval) return;
    TidyNode n;
    n.name = c.name;
    n.kind = KindName(c.kind);
    n.parent = parent;
    n.over = c.over;
    n.on = c.on;
    // The root is the canvas itself, never a thing shown on it.
    if (c.parent && Draws(c)) {
      n.rect = ui_.ScreenRect(c);
      n.face = IsFace(c);
      // An empty input is measured as well, since whatever is typed into it appears at that size.
      const bool hasText = c.kind == ControlKind::TextInput || !c.text.empty();
      const bool target = c.kind == ControlKind::Button || c.kind == ControlKind::TextInput;
      Size(c.name, n.kind, n.rect, hasText ? ui_.ScreenFontSize(c) : 0, target);
    }
    // Taken before the push, so it is the new node's index. The children get an index, not a
    // reference, because the vector may reallocate as they are added.
    const int self = static_cast<int>(s_.nodes.size());
    // A control that draws nothing is still added, without a rect, so that its children inherit
    // its `over` and `on` through the parent chain.
    s_.nodes.push_back(std::move(n));
    for (const auto& child : c.children) Retained(*child, self);
  }

  void Gui(const std::vector<GuiCall>& calls, const std::vector<GuiElementRecord>& elements) {
    // An element becomes a node at its first call, so that the order of the
    // nodes is the drawing order; enclosing elements come before it.
    std::vector<int> nodeOf(elements.size(), -1);
    // Returns the node index of an element, creating it on first use, or -1 for a call outside any
    // element. nodeOf remembers the result, so later calls of the element share one node.
    std::function<int(int)> elementNode = [&](int e) -> int {
      if (e < 0 || e >= static_cast<int>(elements.size())) return -1;
      if (nodeOf[e] >= 0) return nodeOf[e];
      const int parent = elementNode(elements[e].parent);
      const GuiElement& info = elements[e].element;
      TidyNode n;
      n.name = info.name.empty() ? "element " + std::to_string(e) : info.name;
      n.kind = info.icon ? "gui icon" : "gui element";
      n.parent = parent;
      n.over = info.over;
      n.on = info.on;
      // Read after the recursion above, which may itself have added nodes for the enclosing
      // elements.
      nodeOf[e] = static_cast<int>(s_.nodes.size());
      s_.nodes.push_back(std::move(n));
      return nodeOf[e];
    };
    // 40 units on the 1080x1920 reference, scaled by the tighter direction: a 1080x960 window
    // gives min(1, 0.5) * 40 = 20 px.
    const double defaultPx = 40.0 * std::min(s_.width / 1080.0, s_.height / 1920.0);
    for (size_t i = 0; i < calls.size(); ++i) {
      const GuiCall& call = calls[i];
      const int owner = elementNode(call.element);
      const bool face = IsFace(call.kind);
      const bool image =
          call.kind == GuiCall::Kind::Texture || call.kind == GuiCall::Kind::ImageButton;
      std::string name;
      if (image)
        name = call.text;
      else if (!call.text.empty())
        name = Quote(call.text);
      else
        name = "#" + std::to_string(i);
      // A shape's text is its name, never drawn.
      const bool hasText = call.kind == GuiCall::Kind::TextField ||
                           (!image && call.kind != GuiCall::Kind::Shape && !call.text.empty());
      const double px = call.style.size > 0      ? call.style.size
                        : call.skin.fontSize > 0 ? call.skin.fontSize
                                                 : defaultPx;
      const bool target = call.kind == GuiCall::Kind::Button ||
                          call.kind == GuiCall::Kind::ImageButton ||
                          call.kind == GuiCall::Kind::TextField;
      // Each call is measured on its own rect before any grouping, so a small button inside a
      // large element is still reported.
      Size(name, KindName(call.kind), call.rect, hasText ? px : 0, target);
      if (owner >= 0) {
        // A call of an element draws part of it: the element is what is checked.
        TidyNode& e = s_.nodes[owner];
        if (Empty(call.rect)) continue;
        if (!e.rect) e.face = face;  // its first call is what the rest is drawn on
        // The element grows to the bounding box of its calls: [0,0 10x10] and [20,5 10x10] give
        // [0,0 30x15], gap included.
        e.rect = e.rect ? Union(*e.rect, call.rect) : call.rect;
        continue;
      }
      TidyNode n;
      n.name = std::move(name);
      n.kind = KindName(call.kind);
      n.rect = call.rect;
      n.face = face;
      s_.nodes.push_back(std::move(n));
    }
    // Icons wait until the loop is done because their rect is complete only then: two 20x40 calls
    // side by side make a 40x40 icon, which passes.
    for (size_t e = 0; e < elements.size(); ++e)
      if (elements[e].element.icon && nodeOf[e] >= 0) {
        const TidyNode& n = s_.nodes[nodeOf[e]];
        Size(n.name, n.kind, n.rect, 0, true);
      }
  }

 private:
  TidyScene& s_;
  Ui& ui_;
};

}  // namespace

bool Draws(const Control& c) {
  switch (c.kind) {
    case ControlKind::Button:
    case ControlKind::TextInput:
      return true;
    case ControlKind::Label:
      return c.color.a > 0 || !c.image.empty() || !c.text.empty();
    default:
      return c.color.a > 0 || !c.image.empty();
  }
}

std::string RectText(const Rect& r) {
  return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
         std::to_string(r.h) + "]";
}

TidyScene GatherTidyScene(Ui& ui, const std::vector<GuiCall>& calls,
                          const std::vector<GuiElementRecord>& elements, int width, int height) {
  TidyScene scene;
  scene.width = width;
  scene.height = height;
  Gatherer g(scene, ui);
  g.Retained(ui.Root(), -1);
  g.Gui(calls, elements);
  return scene;
}

// Expects parent indexes that lead to -1 without a cycle, as the gathering produces them; the
// walks up the tree would not end otherwise.
std::vector<std::string> CheckTidy(const TidyScene& scene) {
  const std::vector<TidyNode>& nodes = scene.nodes;
  const int n = static_cast<int>(nodes.size());
  // What each node takes over from its ancestors: being over, and sitting on.
  std::vector<bool> over(n, false);
  std::vector<std::vector<std::string>> on(n);
  for (int i = 0; i < n; ++i) {
    for (int a = i; a >= 0; a = nodes[a].parent) {
      if (nodes[a].over) over[i] = true;
      if (!nodes[a].on.empty()) on[i].push_back(nodes[a].on);
    }
  }
  auto isAncestor = [&](int a, int b) {
    for (int p = nodes[b].parent; p >= 0; p = nodes[p].parent)
      if (p == a) return true;
    return false;
  };
  // Tests the names a has collected against b and its ancestors. A button in a dialog marked `on`
  // "board" may thus cover a piece inside "board".
  auto sitsOn = [&](int a, int b) {
    for (const std::string& name : on[a])
      for (int p = b; p >= 0; p = nodes[p].parent)
        if (nodes[p].name == name) return true;
    return false;
  };
  const Rect window{0, 0, scene.width, scene.height};
  // Reads the rect unchecked, so it may be called just for nodes that have one, such as those in
  // `shown`.
  auto label = [&](int i) {
    return "'" + nodes[i].name + "' (" + nodes[i].kind + ") " + RectText(*nodes[i].rect);
  };

  std::vector<std::string> problems;
  std::vector<int> shown;
  for (int i = 0; i < n; ++i) {
    if (!nodes[i].rect || Empty(*nodes[i].rect)) continue;
    shown.push_back(i);
    if (!Inside(*nodes[i].rect, window))
      problems.push_back(label(i) + " reaches outside the window " + std::to_string(scene.width) +
                         "x" + std::to_string(scene.height));
  }
  for (size_t x = 0; x < shown.size(); ++x) {
    const int a = shown[x];
    const Rect& ra = *nodes[a].rect;
    // A node covering the window is left out of the pairs, yet one larger than the window has
    // already been reported above for reaching outside.
    if (Inside(window, ra)) continue;
    for (size_t y = x + 1; y < shown.size(); ++y) {
      const int b = shown[y];  // drawn after a
      const Rect& rb = *nodes[b].rect;
      const std::optional<Rect> common = Intersection(ra, rb);
      if (!common || Inside(window, rb)) continue;
      if (isAncestor(a, b) || isAncestor(b, a)) continue;
      // Being over excuses a node against ordinary ones; two nodes that are both over, such as two
      // banners, are still compared.
      if (over[a] != over[b]) continue;
      if (sitsOn(a, b) || sitsOn(b, a)) continue;
      // Works one way, for the earlier node's face. On a card [0,0 100x100], text at [10,10 50x20]
      // passes, but at [80,10 50x20] it sticks out and is reported with the common part [80,10
      // 20x20].
      if (nodes[a].face && Inside(rb, ra)) continue;
      problems.push_back(label(a) + " and " + label(b) + " overlap in " + RectText(*common));
    }
  }
  problems.insert(problems.end(), scene.sizeProblems.begin(), scene.sizeProblems.end());
  return problems;
}

}  // namespace plat
