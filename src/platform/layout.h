#pragma once
// Reading layout files (assets/layouts/NAME.json, format in assets/layouts/README.md)
// into retained control trees.
#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace plat {

// A layout that cannot be read, or a screen whose layout and components do not
// fit together. The message names the file and the offending control or handler.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The layout variants, by the screen's aspect ratio W / H: tall up to 3:5
// (9:16 phones), portrait below 17:20 (3:4, 4:5), square up to 7:5 (1:1,
// 5:4, 4:3), landscape below 2:1 (16:10, 16:9), wide from 2:1 (21:9).
enum class LayoutVariant { Tall = 0, Portrait = 1, Square = 2, Landscape = 3, Wide = 4 };
inline constexpr int kLayoutVariants = 5;
LayoutVariant VariantFor(int width, int height);
// "tall", "portrait", "square", "landscape", "wide": also the layout keys.
const char* VariantName(LayoutVariant variant);

// A control with a rect of its own for some variants: each a partial
// override of its base rect, the keys it leaves out keeping the base values.
struct VariantRects {
  Control* control = nullptr;
  RectTransform base;
  std::array<std::optional<RectTransform>, kLayoutVariants> overrides;
  // The rect on a screen of this size: the override of its variant; a square
  // screen wider than high and a wide one without their own take the
  // landscape one (as before variants, when landscape meant wider than high).
  const RectTransform& For(int width, int height) const;
};

// Builds the control tree of a parsed layout document; `where` names it in
// errors. Controls with variant rects are added to `variants` when given.
std::unique_ptr<Control> BuildLayout(const nlohmann::json& document, const std::string& where,
                                     std::vector<VariantRects>* variants = nullptr);
// Parses and builds a layout text.
std::unique_ptr<Control> ParseLayout(std::string_view text, const std::string& where);

// Finds layouts by name in a list of asset folders (the first holding
// layouts/NAME.json wins) and keeps each parsed document for later copies.
class LayoutLibrary {
 public:
  explicit LayoutLibrary(std::vector<std::string> assetDirs);
  // The path that would be read for the layout, empty when none exists.
  std::string PathOf(std::string_view name) const;
  // A fresh tree of the layout; throws LayoutError when missing or malformed.
  std::unique_ptr<Control> Load(std::string_view name);
  // Names of every layout file found (without .json), sorted.
  std::vector<std::string> Names() const;
  // The variant rects of the tree Load returned last, when `root` is that
  // tree; empty otherwise. Each call hands them over once.
  std::vector<VariantRects> TakeVariants(const Control* root);

 private:
  std::vector<std::string> dirs_;
  std::map<std::string, nlohmann::json, std::less<>> cache_;
  const Control* lastRoot_ = nullptr;
  std::vector<VariantRects> lastVariants_;
};

}  // namespace plat
