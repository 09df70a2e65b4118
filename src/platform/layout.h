#pragma once
// Reading layout files (assets/layouts/NAME.json, format in assets/layouts/README.md)
// into retained control trees.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui.h"

namespace plat {

// A layout that cannot be read, or a screen whose layout and components do not
// fit together. The message names the file and the offending control or handler.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A control with its own rect on landscape screens (width > height).
struct OrientedRect {
  Control* control = nullptr;
  RectTransform portrait;
  RectTransform landscape;
};

// Builds the control tree of a parsed layout document; `where` names it in
// errors. Controls with a landscape rect are added to `oriented` when given.
std::unique_ptr<Control> BuildLayout(const nlohmann::json& document, const std::string& where,
                                     std::vector<OrientedRect>* oriented = nullptr);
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
  // The landscape rects of the tree Load returned last, when `root` is that
  // tree; empty otherwise. Each call hands them over once.
  std::vector<OrientedRect> TakeOriented(const Control* root);

 private:
  std::vector<std::string> dirs_;
  std::map<std::string, nlohmann::json, std::less<>> cache_;
  const Control* lastRoot_ = nullptr;
  std::vector<OrientedRect> lastOriented_;
};

}  // namespace plat
