#pragma once
// The layout check behind the script command "expect tidy": nothing shown
// overlaps anything else shown unless it is designed to sit on it, nothing
// reaches outside the window, text is at least kMinTextPx and every button,
// input and icon at least kMinTargetPx in both directions.
//
// What is shown: the retained controls that draw something (buttons, inputs,
// labels with text or a background, panels and images with a colour or an
// image) and the calls of the last immediate-mode pass, each call on its own
// or grouped by Gui::BeginElement. Two of them may overlap when
//  - one belongs to the other (a control inside its parent, a call inside an
//    element, a group inside a group),
//  - either is marked `over` (a banner, a dialog), itself or by an ancestor,
//  - either is marked `on` the other, or on an ancestor of it, by name,
//  - the later one lies wholly inside an earlier opaque face (a box, a panel
//    with a colour, an image, a button, a field): a piece on the board,
//    text on a card,
//  - either covers the whole window (the screen's background).
#include <optional>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/ui.h"

namespace plat {

inline constexpr int kMinTextPx = 14;
inline constexpr int kMinTargetPx = 32;

// One thing the check knows: a retained control, an immediate-mode call or
// an element grouping calls. Only nodes with a rect are drawn.
struct TidyNode {
  std::string name;
  std::string kind;          // "button", "label", "gui image", "gui element", ...
  std::optional<Rect> rect;  // none: draws nothing itself (a bare container)
  int parent = -1;           // index of the node it belongs to
  bool over = false;
  std::string on;
  bool face = false;  // opaque: later nodes wholly inside it sit on it
};

struct TidyScene {
  int width = 0, height = 0;
  std::vector<TidyNode> nodes;  // in drawing order: retained tree first, then the GUI pass
  std::vector<std::string> sizeProblems;  // text and tap targets, found while gathering
};

// Whether the renderer draws anything for the control itself, its children
// aside: a button, an input, a label with a text or a background, a panel or
// image with a colour or an image.
bool Draws(const Control& control);

// The shown retained controls of `ui` and the GUI pass's calls and elements.
TidyScene GatherTidyScene(Ui& ui, const std::vector<GuiCall>& calls,
                          const std::vector<GuiElementRecord>& elements, int width, int height);

// Every problem of the scene, one line each: what reaches outside the
// window, each overlapping pair, then the sizes.
std::vector<std::string> CheckTidy(const TidyScene& scene);

// "[x,y wxh]".
std::string RectText(const Rect& r);

}  // namespace plat
