// The layout check behind "expect tidy": small screens of retained controls
// and immediate-mode calls, each tidy or not for one reason, and the script
// command that runs it on the game as drawn.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui_recorder.h"
#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "platform/layout.h"
#include "platform/retained_ui.h"
#include "platform/tidy.h"
#include "platform_support.h"

namespace {

using plat::Gui;
using plat::GuiElement;
using plat::Rect;

// A retained control at a rect given in pixels of a 1080x1920 screen
// (one pixel per reference unit), y down, as JSON.
std::string At(const char* name, const char* kind, Rect r, const std::string& more = "") {
  // Layout positions count up from the bottom-left corner, while r counts down from the top, so y
  // is flipped about the 1920 px height. Undo at y 1780 with height 120 gets pos y = 1920 - 1780 -
  // 120 = 20.
  const int y = 1920 - r.y - r.h;
  return std::string(R"({"name": ")") + name + R"(", "kind": ")" + kind +
         R"(", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [)" +
         std::to_string(r.x) + ", " + std::to_string(y) + R"(], "size": [)" + std::to_string(r.w) +
         ", " + std::to_string(r.h) + "]" + (more.empty() ? "" : ", " + more) + "}";
}

// Joins the controls as siblings under one root, in vector order. The order matters to the cases
// below: a card listed before a label is its background, while one listed after the label covers
// it. An empty vector still gives a valid screen.
std::string Screen(const std::vector<std::string>& controls) {
  std::string s = R"({"root": {"name": "Canvas", "children": [)";
  for (size_t i = 0; i < controls.size(); ++i) s += (i ? ", " : "") + controls[i];
  return s + "]}}";
}

const std::string kFace = R"("color": [20, 20, 20, 255])";

struct Case {
  const char* what;
  std::string layout;
  std::function<void(Gui&)> draw;
  // Each problem expected, by words it must hold; none: the screen is tidy.
  std::vector<std::vector<std::string>> problems;
  int width = 1080, height = 1920;
};

// Lays out the retained controls at the case's size, records the immediate-mode calls of one pass,
// then gathers both into one scene for CheckTidy. The result holds one string per problem and is
// empty for a tidy screen.
std::vector<std::string> Check(const Case& c) {
  plat::LayoutLibrary none({});
  plat::RetainedUi ui(plat::ParseLayout(c.layout, "tidy.json"), &none, c.width, c.height);
  plat::GuiRecorder gui;
  gui.BeginPass({});
  // draw is an empty std::function in the cases that pass {}, and calling one would throw
  // std::bad_function_call.
  if (c.draw) c.draw(gui);
  gui.EndPass();
  return plat::CheckTidy(plat::GatherTidyScene(ui, gui.Calls(), gui.Elements(), c.width, c.height));
}

TEST(PlatformTidy, FindsWhatOverlapsSpillsOrIsTooSmall) {
  const Rect board{0, 420, 1080, 1080};
  // The expected rects follow from the numbers in the layouts. In the second case Undo covers x 20
  // to 260 and y 1780 to 1900, Exit x 200 to 440 and y 1800 to 1920, so they share [200,1800
  // 60x100]. Rects that meet at an edge, such as x 0 to 100 and 100 to 200, share no area and
  // pass.
  const Case cases[] = {
      {"two buttons apart",
       Screen({At("Undo", "button", {20, 1780, 240, 120}),
               At("Exit", "button", {820, 1780, 240, 120})}),
       {},
       {}},
      {"two buttons on each other",
       Screen({At("Undo", "button", {20, 1780, 240, 120}),
               At("Exit", "button", {200, 1800, 240, 120})}),
       {},
       {{"'Undo' (button) [20,1780 240x120]", "'Exit' (button) [200,1800 240x120]",
         "overlap in [200,1800 60x100]"}}},
      {"edges that only touch",
       Screen({At("A", "button", {0, 0, 100, 100}), At("B", "button", {100, 0, 100, 100})}),
       {},
       {}},
      {"hidden and bare controls are not shown",
       Screen({At("Undo", "button", {20, 1780, 240, 120}),
               At("Gone", "button", {20, 1780, 240, 120}, R"("active": false)"),
               At("Frame", "panel", {0, 1700, 600, 220}),
               At("Blank", "label", {0, 1700, 600, 220})}),
       {},
       {}},
      {"a child inside its drawn parent, and one poking out of a bare one",
       Screen(
           {At("Card", "panel", {100, 100, 500, 500},
               kFace +
                   R"(, "children": [{"name": "Title", "kind": "label", "text": "Hi", "size": [400, 100]}])"),
            At("Group", "panel", {700, 100, 100, 100},
               R"("children": [{"name": "Wide", "kind": "button", "size": [300, 80]}])")}),
       {},
       {}},
      {"text laid on a card drawn before it",
       Screen({At("Card", "panel", {20, 20, 1040, 300}, kFace),
               At("Title", "label", {40, 40, 700, 80}, R"("text": "Who moves what")")}),
       {},
       {}},
      {"a card drawn over the text before it",
       Screen({At("Title", "label", {40, 40, 700, 80}, R"("text": "Who moves what")"),
               At("Card", "panel", {20, 20, 1040, 300}, kFace)}),
       {},
       {{"'Title' (label) [40,40 700x80]", "'Card' (panel) [20,20 1040x300]"}}},
      {"two labels whose boxes cross",
       Screen({At("Title", "label", {40, 40, 700, 80}, R"("text": "Title")"),
               At("Text", "label", {40, 100, 700, 200}, R"("text": "Body")")}),
       {},
       {{"'Title' (label)", "'Text' (label)", "overlap in [40,100 700x20]"}}},
      {"a banner marked over lies over buttons and a board",
       Screen({At("Undo", "button", {20, 900, 240, 120}),
               At("Banner", "panel", {0, 800, 1080, 300},
                  kFace + R"(, "over": true, "children": [{"name": "BannerText", "kind": "label",
                             "text": "Checkmate", "size": [900, 100]}])")}),
       [&](Gui& g) { g.DrawTexture(board, "Scacchiere/0"); },
       {{"'Undo' (button)", "'Scacchiere/0' (gui image)"}}},
      {"two banners at once",
       Screen({At("Mate", "panel", {0, 800, 1080, 300}, kFace + R"(, "over": true)"),
               At("Draw", "panel", {0, 900, 1080, 300}, kFace + R"(, "over": true)")}),
       {},
       {{"'Mate' (panel)", "'Draw' (panel)"}}},
      {"a label marked on a band it crosses",
       Screen({At("Band", "panel", {0, 400, 1080, 200}, kFace),
               At("Clock", "label", {20, 350, 240, 110}, R"("text": "05:00", "on": "Band")")}),
       {},
       {}},
      {"what reaches outside the window",
       Screen({At("Exit", "button", {900, 1850, 240, 120})}),
       {},
       {{"'Exit' (button) [900,1850 240x120] reaches outside the window 1080x1920"}}},
      {"the background covers the window and sits under everything",
       Screen({At("Sfondo", "panel", {0, 0, 1080, 1920}, kFace),
               At("Undo", "button", {20, 1780, 240, 120}),
               At("Note", "label", {0, 0, 1080, 400}, R"("text": "Hello")")}),
       [&](Gui& g) { g.DrawTexture(board, "Scacchiere/0"); },
       {}},
      {"pieces on the board, a chooser inside it",
       Screen({}),
       [&](Gui& g) {
         g.DrawTexture(board, "Scacchiere/0");
         g.DrawTexture({5, 425, 125, 125}, "Pezzi/0/TorreBianca");
         g.Button({270, 892, 135, 135});
         g.DrawTexture({270, 892, 135, 135}, "Pezzi/0/Regina");
       },
       {}},
      {"a box drawn across the board's edge",
       Screen({}),
       [&](Gui& g) {
         g.DrawTexture(board, "Scacchiere/0");
         // Starts on the board but runs past its lower edge: y 1400 to 1595 against the board's
         // end at 1500, which leaves 100 px in common. With no text or image to name it, the box
         // is expected as '#1', its place among the calls counted from 0.
         g.Box({20, 1400, 780, 195});
       },
       {{"'Scacchiere/0' (gui image) [0,420 1080x1080]", "'#1' (gui box) [20,1400 780x195]",
         "overlap in [20,1400 780x100]"}}},
      {"the board drawn over a retained button",
       Screen({At("Undo", "button", {20, 1000, 240, 120})}),
       [&](Gui& g) { g.DrawTexture(board, "Scacchiere/0"); },
       {{"'Undo' (button) [20,1000 240x120]", "'Scacchiere/0' (gui image) [0,420 1080x1080]"}}},
      {"a drawn element is checked as one, by its name",
       Screen({At("Clock", "label", {20, 16, 240, 110}, R"("text": "05:00")")}),
       [&](Gui& g) {
         // The scope joins the calls made while it lives into one element. The box spans x 200 to
         // 500 and y 0 to 90 and holds the texture, so the element is [200,0 300x90], and Clock is
         // reported against it once, not against box and texture apart.
         plat::GuiElementScope bar(g, GuiElement{"turn bar"});
         g.Box({200, 0, 300, 90});
         g.DrawTexture({205, 5, 65, 80}, "TurnoBiancoBlu");
       },
       {{"'Clock' (label) [20,16 240x110]", "'turn bar' (gui element) [200,0 300x90]"}}},
      {"a drawn element marked on a retained control",
       Screen({At("Scacchiera", "panel", {0, 420, 1080, 1080}, kFace),
               At("Clock", "label", {20, 400, 240, 110}, R"("text": "05:00")")}),
       [&](Gui& g) {
         // The second field names the control the marker may lie on. The marker ends at y 418,
         // above the panel's start at 420, so it meets Clock alone. The one problem left is Clock
         // itself, y 400 to 510, crossing the panel's top edge.
         plat::GuiElementScope note(g, GuiElement{"marker", "Clock"});
         g.DrawTexture({30, 402, 60, 16}, "Selezione");
       },
       {{"'Scacchiera' (panel)", "'Clock' (label)"}}},
      {"a dialog element over the board, its parts nested",
       Screen({}),
       [&](Gui& g) {
         g.DrawTexture(board, "Scacchiere/0");
         // The third field marks the element as lying over what is there, like the "over" key of a
         // layout. The dialog crosses the board's top edge, y 300 to 1200 against 420, and is tidy
         // because of that mark.
         plat::GuiElementScope dialog(g, GuiElement{"dialog", "", true});
         g.Box({100, 300, 880, 900});
         plat::GuiElementScope field(g, GuiElement{"field"});
         g.Label({150, 350, 400, 100}, "White time");
         g.TextField({560, 350, 300, 100}, "300");
       },
       {}},
      {"small icons of a drawn element",
       Screen({}),
       [&](Gui& g) {
         plat::GuiElementScope bar(g, GuiElement{"turn bar"});
         g.Box({400, 0, 100, 30});
         for (int k = 0; k < 4; ++k) {
           // Opened inside the loop body, so the scope closes at the end of each turn and the four
           // icons stay separate elements. The fourth field marks an icon, which is held to the 32
           // px minimum; the bar around them is 30 px high and is not reported.
           plat::GuiElementScope icon(
               g, GuiElement{"turn icon " + std::to_string(k), "", false, true});
           g.DrawTexture({405 + 25 * k, 10, 15, 10}, "TurnoBiancoBlu");
         }
       },
       {{"'turn icon 0' (gui icon) [405,10 15x10] is 15x10 px, below 32 px"},
        {"'turn icon 1'"},
        {"'turn icon 2'"},
        {"'turn icon 3'"}}},
      {"small text and small buttons at a small size",
       Screen({At("Hint", "label", {0, 0, 1080, 100}, R"("text": "Tap a piece", "fontSize": 40)"),
               At("Big", "label", {0, 200, 1080, 100},
                  R"("text": "Tap a piece", "fontSize": 40, "minFontSize": 14)"),
               At("Undo", "button", {0, 400, 240, 90}, R"("text": "Undo", "fontSize": 56)"),
               At("Name", "input", {0, 600, 600, 120}, R"("fontSize": 56)")}),
       [&](Gui& g) {
         // Immediate-mode sizes are window pixels already, so 12 stays 12, while retained sizes
         // shrink to a third: Hint's 40 units become 13 px and Undo's 240x90 becomes 80x30. Big
         // has the same 40 units but a minFontSize of 14, so it passes.
         plat::TextStyle small;
         small.size = 12;
         g.Label({0, 500, 300, 40}, "Choose the time", &small);
         g.Button({310, 500, 30, 30}, "");
       },
       {{"'Hint' (label) [0,0 360x33] has text of 13 px, below 14 px"},
        {"'Undo' (button) [0,133 80x30] is 80x30 px, below 32 px"},
        {"'\"Choose the time\"' (gui label) [0,500 300x40] has text of 12 px"},
        {"'#1' (gui button) [310,500 30x30] is 30x30 px"}},
       360,
       640},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = Check(c);
    std::string all;
    for (const std::string& p : got) all += "\n  " + p;
    // A wrong count stops the whole test here, because the loop below would index past the end of
    // c.problems if more problems came back than expected. Problems are then matched by position,
    // so their order counts too.
    ASSERT_EQ(got.size(), c.problems.size()) << c.what << ":" << all;
    for (size_t i = 0; i < got.size(); ++i)
      for (const std::string& word : c.problems[i])
        EXPECT_NE(got[i].find(word), std::string::npos)
            << c.what << ": '" << word << "' not in " << got[i];
  }
}

TEST(PlatformTidy, ScriptsAskForIt) {
  const auto script = plat::headless::ParseScript("expect tidy\n");
  ASSERT_EQ(script.error, "");
  EXPECT_EQ(script.commands.at(0).kind, plat::headless::Command::Kind::ExpectTidy);
  EXPECT_NE(plat::headless::ParseScript("expect tidy now\n").error.find("too many words"),
            std::string::npos);
  EXPECT_NE(std::string(plat::headless::ScriptHelp()).find("expect tidy"), std::string::npos);
}

// A screen whose Exit button moves onto Undo when the test asks.
constexpr const char* kButtonsLayout = R"({"root": {"name": "Canvas", "children": [
  {"name": "Undo", "kind": "button", "handler": "OnUndo", "text": "Undo", "anchorMin": [0, 0],
   "anchorMax": [0, 0], "pivot": [0, 0], "pos": [20, 20], "size": [240, 130], "fontSize": 56},
  {"name": "Exit", "kind": "button", "handler": "OnExit", "text": "Exit", "anchorMin": [1, 0],
   "anchorMax": [1, 0], "pivot": [1, 0], "pos": [-20, 20], "size": [240, 130], "fontSize": 56,
   "tall": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [100, 20]}}]}})";

struct Buttons : plat::Component {
  void Bind(plat::Binder& b) override {
    b.Handler("OnUndo", [] {});
    b.Handler("OnExit", [] {});
  }
  void OnGUI() override {
    // Drawn at fixed window pixels, so the icon neither moves nor shrinks with the canvas. Its
    // right edge is 500 + 40 = 540: it just fits a window 540 wide and leaves one 360 wide. At 40
    // px it stays above the icon minimum.
    plat::GuiElementScope icon(plat::GetGui(), GuiElement{"turn icon", "", false, true});
    plat::GetGui().DrawTexture({500, 0, 40, 40}, "TurnoBiancoBlu");
  }
};

TEST(PlatformTidy, TheScriptCheckNamesScreenSizeAndEveryProblem) {
  platform_test::Folders folders;
  folders.Layout("Buttons", kButtonsLayout);
  // Each call is a run of its own that starts at 1280x720 on the Buttons screen, so a resize in
  // one script does not carry over to the next. The status is 0 when the expectation held and 1
  // when it failed.
  auto run = [&](const std::string& script, std::string* messages) {
    plat::headless::HeadlessOptions o;
    o.loop = folders.Options(1280, 720);
    o.firstScreen = "Buttons";
    std::ostringstream out;
    o.messages = &out;
    const int status = plat::headless::RunHeadlessText(o, script, "tidy.txt", [](plat::Engine& e) {
      e.RegisterScreen("Buttons", [](plat::Screen& s) { s.Add<Buttons>(); });
    });
    *messages = out.str();
    return status;
  };
  std::string m;
  // At 1280x720 Exit keeps its place at the right edge, far from Undo at the left. The scale is
  // 720 / 1920 = 0.375, which still leaves buttons 90 px wide and text of 21 px.
  EXPECT_EQ(run("frames 1\nexpect tidy\n", &m), 0) << m;
  // The check looks at the screen as drawn, so a resize needs a frame first.
  EXPECT_EQ(run("frames 1\nresize 540 960\nexpect tidy\n", &m), 1);
  EXPECT_NE(m.find("tidy.txt:3: expect tidy: nothing was drawn at 540x960 yet: run a frame after "
                   "the resize first"),
            std::string::npos)
      << m;
  // A tall screen takes Exit's tall rect onto Undo.
  EXPECT_EQ(run("resize 540 960\nframes 1\nexpect tidy\n", &m), 1);
  // At 540x960 the scale is 0.5. Undo covers x 10 to 130 and Exit, now 100 units from the left, x
  // 50 to 170, which leaves 80 px in common. Both tops are at 960 - (20 + 130) * 0.5 = 885. The
  // icon still fits, hence one problem.
  EXPECT_NE(
      m.find("tidy.txt:3: expect tidy: screen 'Buttons' at 540x960 is not tidy, 1 problem:\n"
             "  'Undo' (button) [10,885 120x65] and 'Exit' (button) [50,885 120x65] overlap in "
             "[50,885 80x65]"),
      std::string::npos)
      << m;
  EXPECT_EQ(run("resize 360 640\nframes 1\nexpect tidy\n", &m), 1);
  // The buttons still overlap and the icon now leaves the window as well; both must be listed, so
  // the check may not stop at its first find.
  EXPECT_NE(m.find("at 360x640 is not tidy, 2 problems:"), std::string::npos) << m;
  EXPECT_NE(m.find("'turn icon' (gui icon) [500,0 40x40] reaches outside the window 360x640"),
            std::string::npos)
      << m;
}

}  // namespace
