/*
 * Turns layout JSON into control trees and picks the rect a control uses at a given screen shape.
 * BuildLayout hands the root to BuildControl, which recurses through the children, reads values
 * through Reader and throws LayoutError at the first bad one. Load parses a layout once, caches
 * the document and builds a new tree from it on each call. It also keeps that tree's variant rects
 * for TakeVariants, which has to be called before the next successful Load replaces them.
 */
#include "platform/layout.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace plat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Typed access to one JSON object. In the getters a missing key gives the fallback, while a key
// that is present with the wrong type, null included, throws. It keeps a reference, so the object
// must outlive the Reader.
class Reader {
 public:
  Reader(const json& object, std::string where) : o_(object), where_(std::move(where)) {}

  // Being noreturn, it lets the getters carry on as if their check had passed, and lets KindOf end
  // without a return value.
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw LayoutError(where_ + ": '" + key + "' " + what);
  }
  bool Has(const char* key) const { return o_.contains(key); }

  std::string String(const char* key, std::string fallback = {}) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    if (!it->is_string()) Fail(key, "must be a text");
    return it->get<std::string>();
  }
  bool Bool(const char* key, bool fallback) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    if (!it->is_boolean()) Fail(key, "must be true or false");
    return it->get<bool>();
  }
  float Number(const char* key, float fallback) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    if (!it->is_number()) Fail(key, "must be a number");
    return it->get<float>();
  }
  int Int(const char* key, int fallback) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    // The range is tested as long long, before narrowing to int, so 5000000000 is refused instead
    // of turning into some other number. Both 0 and 1000000 pass.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 1'000'000)
      Fail(key, "must be a whole number from 0");
    return it->get<int>();
  }
  Vec2 Pair(const char* key, Vec2 fallback) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
      Fail(key, "must be two numbers");
    return {(*it)[0].get<float>(), (*it)[1].get<float>()};
  }
  Color Rgba(const char* key, Color fallback) const {
    auto it = o_.find(key);
    if (it == o_.end()) return fallback;
    if (!it->is_array() || (it->size() != 3 && it->size() != 4))
      Fail(key, "must be 3 or 4 numbers 0..255");
    // Alpha starts at 255, so a three-number color is opaque: [255, 128, 0] becomes 255, 128, 0,
    // 255.
    int v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < it->size(); ++i) {
      const json& c = (*it)[i];
      if (!c.is_number_integer() || c.get<int>() < 0 || c.get<int>() > 255)
        Fail(key, "must be 3 or 4 numbers 0..255");
      v[i] = c.get<int>();
    }
    return {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
            static_cast<uint8_t>(v[3])};
  }

 private:
  const json& o_;
  std::string where_;
};

// Keys a control may carry, the variant names included. A new key read in BuildControl must be
// listed here too, or files that use it are refused.
const std::set<std::string, std::less<>> kKnownKeys = {
    "name",      "kind",     "anchorMin", "anchorMax",    "pivot", "pos",         "size",
    "scale",     "minSize",  "active",    "interactable", "text",  "placeholder", "password",
    "maxLength", "handler",  "onEndEdit", "color",        "image", "fontSize",    "minFontSize",
    "textColor", "align",    "bold",      "wrap",         "over",  "on",          "children",
    "tall",      "portrait", "square",    "landscape",    "wide"};
// Keys allowed inside a variant object; keep them in step with what ReadRect reads.
const std::set<std::string, std::less<>> kRectKeys = {"anchorMin", "anchorMax", "pivot",  "pos",
                                                      "size",      "scale",     "minSize"};

// A rect read from `r`, each key missing there keeping its value in `base`.
RectTransform ReadRect(const Reader& r, const RectTransform& base) {
  RectTransform t;
  t.anchorMin = r.Pair("anchorMin", base.anchorMin);
  t.anchorMax = r.Pair("anchorMax", base.anchorMax);
  t.pivot = r.Pair("pivot", base.pivot);
  t.anchoredPosition = r.Pair("pos", base.anchoredPosition);
  t.sizeDelta = r.Pair("size", base.sizeDelta);
  t.scale = r.Pair("scale", base.scale);
  t.minSize = r.Pair("minSize", base.minSize);
  // Tested after merging with the base, so it holds for base rects and variant overrides alike.
  if (t.minSize.x < 0 || t.minSize.y < 0) r.Fail("minSize", "must be two numbers from 0");
  return t;
}

ControlKind KindOf(const std::string& kind, const Reader& r) {
  if (kind == "panel") return ControlKind::Panel;
  if (kind == "button") return ControlKind::Button;
  if (kind == "label") return ControlKind::Label;
  if (kind == "input") return ControlKind::TextInput;
  if (kind == "image") return ControlKind::Image;
  if (kind == "container") return ControlKind::Container;
  r.Fail("kind", "must be panel, button, label, input, image or container, not '" + kind + "'");
}

// Builds one control and, by recursion, everything below it. `path` identifies the control in
// errors until its name is known, for example "child 0 of 'menu'"; after that the name is used.
std::unique_ptr<Control> BuildControl(const json& j, const std::string& file,
                                      const std::string& path,
                                      std::vector<VariantRects>* variants) {
  if (!j.is_object()) throw LayoutError(file + ": " + path + " must be an object");
  auto nameIt = j.find("name");
  if (nameIt == j.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
    throw LayoutError(file + ": " + path + " needs a 'name'");
  auto c = std::make_unique<Control>();
  c->name = nameIt->get<std::string>();
  const Reader r(j, file + ": control '" + c->name + "'");
  // Unknown keys are refused before anything else is read, so a misspelt key is an error instead
  // of a silent default.
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!kKnownKeys.contains(it.key())) r.Fail(it.key(), "is not a layout key");

  c->kind = KindOf(r.String("kind", "panel"), r);
  c->rect = ReadRect(r, RectTransform{});
  // Holds the control's raw address. That stays valid as the unique_ptr moves into its parent or
  // out to the caller, but only while the tree lives.
  VariantRects own{c.get(), c->rect, {}};
  bool anyVariant = false;
  for (int v = 0; v < kLayoutVariants; ++v) {
    const char* key = VariantName(static_cast<LayoutVariant>(v));
    auto it = j.find(key);
    if (it == j.end()) continue;
    if (!it->is_object()) r.Fail(key, "must be an object of rect keys");
    const Reader vr(*it, file + ": " + key + " of control '" + c->name + "'");
    for (auto k = it->begin(); k != it->end(); ++k)
      if (!kRectKeys.contains(k.key()))
        vr.Fail(k.key(),
                "is not a rect key (anchorMin, anchorMax, pivot, pos, size, scale, minSize)");
    // Overrides are stored as complete rects. With a base size of 200x50, a "tall" object holding
    // only "pos" still gets size 200x50.
    own.overrides[v] = ReadRect(vr, c->rect);
    anyVariant = true;
  }
  if (anyVariant && variants) variants->push_back(own);
  c->active = r.Bool("active", true);
  c->interactable = r.Bool("interactable", true);
  c->text = r.String("text");
  c->placeholder = r.String("placeholder");
  c->password = r.Bool("password", false);
  c->maxLength = r.Int("maxLength", 0);
  c->handler = r.String("handler");
  c->endEditHandler = r.String("onEndEdit");
  if (!c->handler.empty() && c->kind != ControlKind::Button)
    r.Fail("handler", "belongs on buttons only");
  if (!c->endEditHandler.empty() && c->kind != ControlKind::TextInput)
    r.Fail("onEndEdit", "belongs on inputs only");
  c->color = r.Rgba("color", Color{0, 0, 0, 0});
  c->image = r.String("image");
  // The fraction is cut off before the check below, so 12.9 becomes 12 and 0.5 becomes 0, which is
  // refused.
  c->style.size = static_cast<int>(r.Number("fontSize", 40));
  if (c->style.size <= 0) r.Fail("fontSize", "must be above 0");
  c->style.color = r.Rgba("textColor", Color{});
  const std::string align = r.String("align", c->kind == ControlKind::Button ? "center" : "left");
  if (align == "left")
    c->style.align = Align::Left;
  else if (align == "center")
    c->style.align = Align::Center;
  else if (align == "right")
    c->style.align = Align::Right;
  else
    r.Fail("align", "must be left, center or right");
  c->style.bold = r.Bool("bold", false);
  c->style.wrap = r.Bool("wrap", true);
  c->minFontSize = r.Int("minFontSize", 0);
  c->over = r.Bool("over", false);
  c->on = r.String("on");

  if (auto kids = j.find("children"); kids != j.end()) {
    if (!kids->is_array()) r.Fail("children", "must be a list");
    for (size_t i = 0; i < kids->size(); ++i) {
      auto child = BuildControl((*kids)[i], file,
                                "child " + std::to_string(i) + " of '" + c->name + "'", variants);
      // The parent link is a plain pointer; ownership runs downwards through `children`.
      child->parent = c.get();
      c->children.push_back(std::move(child));
    }
  }
  return c;
}

}  // namespace

// Compares aspect ratios by cross-multiplying, which keeps the limits exact, in 64 bits so large
// sizes do not overflow. Each test relies on the earlier ones having failed, so their order
// matters. 540x960 gives 2700 <= 2880, Tall; 1920x1080 fails the first three and passes 1920 <
// 2160, Landscape. Sizes below 1 count as 1.
LayoutVariant VariantFor(int width, int height) {
  const int64_t w = std::max(width, 1), h = std::max(height, 1);
  if (5 * w <= 3 * h) return LayoutVariant::Tall;
  if (20 * w < 17 * h) return LayoutVariant::Portrait;
  if (5 * w <= 7 * h) return LayoutVariant::Square;
  if (w < 2 * h) return LayoutVariant::Landscape;
  return LayoutVariant::Wide;
}

const char* VariantName(LayoutVariant variant) {
  switch (variant) {
    case LayoutVariant::Tall:
      return "tall";
    case LayoutVariant::Portrait:
      return "portrait";
    case LayoutVariant::Square:
      return "square";
    case LayoutVariant::Landscape:
      return "landscape";
    case LayoutVariant::Wide:
      return "wide";
  }
  return "tall";
}

// At 1024x768, a Square screen wider than high, a control without a square override takes its
// landscape one; at 1000x1000 it takes the base. The returned reference points into this object
// and lives no longer than it.
const RectTransform& VariantRects::For(int width, int height) const {
  const LayoutVariant v = VariantFor(width, height);
  if (const auto& own = overrides[static_cast<int>(v)]) return *own;
  const auto& landscape = overrides[static_cast<int>(LayoutVariant::Landscape)];
  const bool wider = width > height;
  if (landscape && (v == LayoutVariant::Wide || (v == LayoutVariant::Square && wider)))
    return *landscape;
  return base;
}

std::unique_ptr<Control> BuildLayout(const json& document, const std::string& where,
                                     std::vector<VariantRects>* variants) {
  if (!document.is_object() || !document.contains("root"))
    throw LayoutError(where + ": a layout is an object with a 'root' control");
  return BuildControl(document["root"], where, "the root", variants);
}

std::unique_ptr<Control> ParseLayout(std::string_view text, const std::string& where) {
  // With exceptions off, bad syntax gives a discarded value, which is reported as a LayoutError
  // like other layout faults.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw LayoutError(where + ": not valid JSON");
  return BuildLayout(document, where);
}

LayoutLibrary::LayoutLibrary(std::vector<std::string> assetDirs) {
  // An empty folder name would make the path plain "layouts", relative to the working directory.
  for (auto& d : assetDirs)
    if (!d.empty()) dirs_.push_back(std::move(d));
}

std::string LayoutLibrary::PathOf(std::string_view name) const {
  // Names come from code and scripts; keep them inside the layouts folder.
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.front() == '.')
    return {};
  for (const std::string& d : dirs_) {
    fs::path p = fs::path(d) / "layouts" / (std::string(name) + ".json");
    // With an error code, a folder that cannot be examined counts as having no such file, and the
    // search moves on to the next.
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

std::unique_ptr<Control> LayoutLibrary::Load(std::string_view name) {
  auto it = cache_.find(name);
  if (it == cache_.end()) {
    const std::string path = PathOf(name);
    if (path.empty()) {
      std::string where;
      for (const std::string& d : dirs_) where += (where.empty() ? "" : ", ") + d + "/layouts";
      throw LayoutError("no layout '" + std::string(name) + "' (looked in " + where + ")");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw LayoutError(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    json document = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) throw LayoutError(path + ": not valid JSON");
    // Validate once before caching, so a broken file never sits in the cache.
    std::vector<VariantRects> variants;
    auto tree = BuildLayout(document, path, &variants);
    // Reader returns copies, so the tree does not depend on the document being moved here.
    cache_.emplace(std::string(name), std::move(document));
    // Kept only to compare addresses in TakeVariants; the caller owns the tree and may destroy it
    // at any time.
    lastRoot_ = tree.get();
    lastVariants_ = std::move(variants);
    return tree;
  }
  std::vector<VariantRects> variants;
  // Built from the cached document, so changes made to the file after its first load are not seen.
  auto tree = BuildLayout(it->second, std::string(name) + ".json", &variants);
  lastRoot_ = tree.get();
  lastVariants_ = std::move(variants);
  return tree;
}

// Walks the tree from `root`, so a non-null `root` equal to the stored address must point to a
// living control.
std::vector<VariantRects> LayoutLibrary::TakeVariants(const Control* root) {
  std::vector<VariantRects> taken;
  if (root && root == lastRoot_) {
    // Only controls still in this tree: a tree at a reused address must
    // never pick up those of one that is gone.
    std::set<const Control*> live;
    std::vector<const Control*> todo{root};
    while (!todo.empty()) {
      const Control* c = todo.back();
      todo.pop_back();
      live.insert(c);
      for (const auto& k : c->children) todo.push_back(k.get());
    }
    for (const VariantRects& o : lastVariants_)
      if (live.contains(o.control)) taken.push_back(o);
  }
  // Cleared even when `root` did not match: asking with a different tree discards the stored
  // rects.
  lastRoot_ = nullptr;
  lastVariants_.clear();
  return taken;
}

std::vector<std::string> LayoutLibrary::Names() const {
  // The set sorts the names and merges a layout found in several folders into one entry.
  std::set<std::string> names;
  for (const std::string& d : dirs_) {
    std::error_code ec;
    // A folder that cannot be opened sets `ec` and gives an empty range, so it adds no names.
    for (const auto& e : fs::directory_iterator(fs::path(d) / "layouts", ec))
      if (e.path().extension() == ".json") names.insert(e.path().stem().string());
  }
  return {names.begin(), names.end()};
}

}  // namespace plat
