// Input scripts: parsing, and whole headless runs of a small test screen
// with their exit statuses and messages.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "platform/log.h"
#include "platform_support.h"

namespace {

using plat::headless::Command;
using plat::headless::ParseScript;

TEST(PlatformScriptParse, ReadsEveryCommand) {
  const auto script = ParseScript(
      "# a comment\n"
      "\n"
      "frames 30\r\n"
      "seconds 1.5\n"
      "tap 10 20.5\n"
      "square 07\n"
      "press ButtonExitOnClick\n"
      "press Play#3\n"
      "fill Name  Anna Maria \n"
      "type hello world\n"
      "key escape\n"
      "screenshot out/menu 1.png\n"
      "expect screen Menu\n"
      "expect text Clock 01:00\n"
      "expect text Empty\n"
      "expect file Replay.txt a/b/c d\n"
      "expect gui-image Pezzi/0/ReBianco\n"
      "expect quit");
  ASSERT_EQ(script.error, "");
  const auto& c = script.commands;
  // An assertion and not an expectation, because the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(c[0].kind, Command::Kind::Frames);
  // This line ends in "\r\n", so a count of 30 also shows that the carriage return does not become
  // part of the number.
  EXPECT_EQ(c[0].count, 30);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_DOUBLE_EQ(c[1].seconds, 1.5);
  EXPECT_EQ(c[2].kind, Command::Kind::Tap);
  EXPECT_FLOAT_EQ(c[2].y, 20.5f);
  EXPECT_EQ(c[3].kind, Command::Kind::Square);
  EXPECT_EQ(c[3].name, "square 07");  // what the screen is asked to locate
  EXPECT_EQ(c[4].name, "ButtonExitOnClick");
  // Positions count from 1, and a press without "#K" means the first match. "Play#3" is split into
  // the name Play and index 3.
  EXPECT_EQ(c[4].index, 1);
  EXPECT_EQ(c[5].name, "Play");
  EXPECT_EQ(c[5].index, 3);
  EXPECT_EQ(c[6].name, "Name");
  // The second space before Anna and the one after Maria are dropped, while the space inside the
  // text stays.
  EXPECT_EQ(c[6].text, "Anna Maria");
  EXPECT_EQ(c[7].text, "hello world");
  EXPECT_EQ(c[8].press.key, plat::Key::Escape);
  // The file is the rest of the line, so a path may contain spaces without quotes.
  EXPECT_EQ(c[9].name, "out/menu 1.png");
  EXPECT_EQ(c[10].kind, Command::Kind::ExpectScreen);
  EXPECT_EQ(c[11].text, "01:00");
  // A check with nothing after the control's name is valid and expects an empty text.
  EXPECT_EQ(c[12].text, "");
  EXPECT_EQ(c[13].name, "Replay.txt");
  // The first word is the path and all that follows is the wanted line, spaces included.
  EXPECT_EQ(c[13].text, "a/b/c d");
  EXPECT_EQ(c[14].name, "Pezzi/0/ReBianco");
  EXPECT_EQ(c[15].kind, Command::Kind::ExpectQuit);
  EXPECT_EQ(c[15].line, 18);
}

// The number of words decides the form of a drag: two squares are kept as names for the screen to
// locate, four numbers are plain coordinates.
TEST(PlatformScriptParse, ReadsTheBoardsDragKeysAndShapes) {
  const auto script =
      ParseScript("drag 41 43\ndrag 10 20.5 300 -4\nkey f\nexpect gui-shape capture target\n");
  ASSERT_EQ(script.error, "");
  const auto& c = script.commands;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].kind, Command::Kind::Drag);
  EXPECT_EQ(c[0].name, "square 41");  // both squares located by the screen
  EXPECT_EQ(c[0].text, "square 43");
  EXPECT_EQ(c[1].kind, Command::Kind::Drag);
  // An empty name marks the coordinate form, since the square form fills name and text.
  EXPECT_TRUE(c[1].name.empty());
  EXPECT_FLOAT_EQ(c[1].y, 20.5f);
  EXPECT_FLOAT_EQ(c[1].x2, 300.0f);
  // Coordinates may be negative here, unlike the counts and durations rejected further down.
  EXPECT_FLOAT_EQ(c[1].y2, -4.0f);
  EXPECT_EQ(c[2].press.key, plat::Key::F);
  EXPECT_EQ(c[3].kind, Command::Kind::ExpectGuiShape);
  EXPECT_EQ(c[3].text, "capture target");
}

// A wait holds its check as a nested command in until, of the same kind an expect line would give.
// The word "expect" is left out after the seconds; writing it is an error, as the table of bad
// lines shows.
TEST(PlatformScriptParse, WaitTakesAnyCheckExpectTakes) {
  const auto script =
      ParseScript("wait 10 screen MenuOnline\nwait 2.5 text UtentiMatchMakingText 3/4\n");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[0].kind, Command::Kind::Wait);
  EXPECT_EQ(script.commands[0].seconds, 10);
  ASSERT_EQ(script.commands[0].until.size(), 1u);
  EXPECT_EQ(script.commands[0].until[0].kind, Command::Kind::ExpectScreen);
  EXPECT_EQ(script.commands[0].until[0].name, "MenuOnline");
  EXPECT_EQ(script.commands[1].until[0].kind, Command::Kind::ExpectText);
  EXPECT_EQ(script.commands[1].until[0].text, "3/4");
}

// One bad line refuses the whole script, and the message must carry its line number and a telling
// part of the reason.
TEST(PlatformScriptParse, RejectsBadLinesNamingThem) {
  struct Case {
    const char* line;
    const char* says;
  };
  // The second column is a fragment to search for, not the whole message. The empty one belongs to
  // "press Play#x2", the one line here that is valid and is handled apart in the loop.
  const Case cases[] = {
      {"jump 3", "unknown command 'jump'"},
      {"frames", "whole number"},
      {"frames -1", "whole number"},
      {"frames 2.5", "whole number"},
      {"frames 3 4", "too many words"},
      {"seconds soon", "number"},
      {"seconds -1", "from 0"},
      {"tap 10", "number"},
      {"tap ten 20", "number"},
      {"tap nan 20", "number"},
      {"square", "usage: square XY"},
      {"square 4", "two digits 0 to 7"},
      {"square 8 0", "two digits 0 to 7"},
      {"square 80", "two digits 0 to 7"},
      {"square 48", "two digits 0 to 7"},
      {"square ab", "two digits 0 to 7"},
      {"square -1", "two digits 0 to 7"},
      {"square 43 x", "too many words"},
      {"press", "missing name"},
      {"press Play#0", "K from 1"},
      {"press Play#x2", ""},
      {"fill", "missing name"},
      {"type", "nothing to type"},
      {"key hyper", "unknown key 'hyper'"},
      {"key Ctrl+", "unknown key"},
      {"key Meta+Z", "unknown key"},
      {"key ff", "unknown key 'ff'"},
      {"drag", "usage: drag XY XY"},
      {"drag 41", "expected two squares"},
      {"drag 41 4x", "expected two squares"},
      {"drag 41 43 45", "expected four numbers"},
      {"drag 10 20 30 x", "expected four numbers"},
      {"drag 10 20 30 40 50", "too many words"},
      {"screenshot", "missing file"},
      {"expect", "unknown check"},
      {"expect colour Red", "unknown check 'expect colour'"},
      {"expect screen", "missing name"},
      {"expect screen Menu now", "too many words"},
      {"resize 0 100", "size"},
      {"close now", "too many words"},
      {"double-tap", "usage: double-tap X Y or double-tap NAME"},
      {"double-tap 10", "number"},
      {"double-tap Go now", "too many words"},
      {"wait", "number"},
      {"wait 5", "missing check"},
      {"wait 5 expect screen Menu", "missing check"},
      {"wait -1 screen Menu", "0 to 86400"},
      {"wait 5 colour Red", "unknown check 'expect colour'"},
      {"wait 5 screen", "missing name"},
      {"wait 5 quit", "cannot wait for quit"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("frames 1\n# note\n") + c.line + "\nframes 1\n";
    const auto script = ParseScript(text);
    if (std::string(c.line) == "press Play#x2") {
      // Not a number after '#': the whole word is the name.
      ASSERT_EQ(script.error, "");
      EXPECT_EQ(script.commands[1].name, "Play#x2");
      continue;
    }
    // The valid commands around the bad line are dropped too, so a caller cannot run half a script
    // by accident.
    EXPECT_TRUE(script.commands.empty()) << c.line;
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(script.error.rfind("line 3: ", 0), 0u) << script.error;
    EXPECT_NE(script.error.find(c.says), std::string::npos) << script.error;
  }
}

// The first line is split much as a shell would do it: spaces separate words, and single or double
// quotes group them and are removed.
TEST(PlatformScriptParse, SplitsTheScriptsOwnOptions) {
  using plat::headless::ScriptArgs;
  // The space inside "1213 " has to survive, and the words must stop at the newline so that
  // "frames 1" does not become an option.
  EXPECT_EQ(ScriptArgs("# args: --size 540x960 --screen PlayOffline --history \"1213 \" "
                       "--formations 0123 '456'\nframes 1"),
            (std::vector<std::string>{"--size", "540x960", "--screen", "PlayOffline", "--history",
                                      "1213 ", "--formations", "0123", "456"}));
  // A pair of quotes with nothing between them is still a word, so --history gets an empty value
  // and does not swallow --x. Inside double quotes, \" stands for a quote character.
  EXPECT_EQ(ScriptArgs("# args: --history \"\" --x \"a \\\"b\\\"\""),
            (std::vector<std::string>{"--history", "", "--x", "a \"b\""}));
  EXPECT_TRUE(ScriptArgs("frames 1\n# args: --size 1x1").empty()) << "only the first line";
  EXPECT_TRUE(ScriptArgs("# a comment").empty());
}

// These are fragments of the help text, so rewording the help can fail this test even when the
// commands behave as before.
TEST(PlatformScriptHelp, ListsEveryCommand) {
  const std::string help = plat::headless::ScriptHelp();
  for (const char* word : {"frames N",
                           "seconds S",
                           "tap X Y",
                           "press NAME",
                           "press NAME#K",
                           "fill NAME TEXT",
                           "type TEXT",
                           "key escape",
                           "screenshot FILE",
                           "square XY",
                           "expect screen NAME",
                           "expect text NAME TEXT",
                           "expect file PATH LINE",
                           "expect visible",
                           "expect hidden",
                           "expect gui-image",
                           "expect gui-shape",
                           "drag XY XY",
                           "f turns",
                           "expect no-file",
                           "close",
                           "double-tap X Y",
                           "double-tap NAME",
                           "exit status 1",
                           "status 2"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The taps in the scripts depend on these positions. Go fills the top left corner, 200 by 100, so
// the point 50,50 hits it; Name starts 300 below the top and is 100 high, so 50,350 lands in it.
// Of the three controls called Row the last is inactive, which makes Row#2 the one bound to OnRowB
// and leaves no Row#3 to press.
constexpr const char* kPlayLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "children": [
  {"name": "Go", "kind": "button", "handler": "OnGo", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "size": [200, 100]},
  {"name": "Count", "kind": "label", "text": "0"},
  {"name": "Row", "kind": "button", "handler": "OnRowA"},
  {"name": "Row", "kind": "button", "handler": "OnRowB"},
  {"name": "Row", "kind": "button", "handler": "OnRowA", "active": false},
  {"name": "Name", "kind": "input", "onEndEdit": "OnName", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [0, -300], "size": [200, 100]},
  {"name": "Secret", "kind": "panel", "active": false},
  {"name": "Leave", "kind": "button", "handler": "OnQuit", "interactable": false}]}})";

// The component behind the test screen. Its handlers leave marks a script can check: the text of
// Count, files in the data folder and a log line.
struct Play : plat::Component {
  // Set by Bind, and used by the handlers registered there. It points at a control of the loaded
  // layout, which this component does not delete.
  plat::Control* count = nullptr;
  int n = 0;
  void Bind(plat::Binder& b) override {
    b.Element("Count", count);
    // The number grows with each click, so a script can tell one click from two, which a fixed
    // text could not show.
    b.Handler("OnGo", [this] { count->text = std::to_string(++n); });
    b.Handler("OnRowA", [this] { count->text = "row A"; });
    b.Handler("OnRowB", [this] { count->text = "row B"; });
    // The handler receives no text, so it looks up the control and reads it there. The extra line
    // "first" gives the file two lines, which the test of mismatch messages relies on.
    b.Handler("OnName", [] {
      const std::string name = plat::GetUi().Find("Name")->text;
      plat::GetStorage().WriteAtomic("names.txt", "first\n" + name + "\n");
      plat::DebugLog("name: " + name);
    });
    b.Handler("OnQuit", [] { plat::GetEngine().Quit(); });
  }
  // Puts a file in the data folder from the start, so that "expect no-file started.txt" has
  // something to fail on.
  void Start() override { plat::GetStorage().WriteAtomic("started.txt", "yes\n"); }
  void OnApplicationQuit() override {
    // The write replaces the whole file. A second notification would turn "heard 1" into "heard
    // 2", so a script can see a repeated quit.
    plat::GetStorage().WriteAtomic("quit.txt", "heard " + std::to_string(++quits) + "\n");
  }
  // Static because the component is created inside the run, out of the test's reach. It therefore
  // carries over from one run to the next, and a test that checks it must set it to 0 first.
  static inline int quits = 0;
  void Update() override {
    // This is what lets "key escape" end the game in the scripts.
    if (plat::GetInput().BackKeyDown()) plat::GetEngine().Quit();
  }
  void OnGUI() override {
    // Gives the gui-image and gui-text checks one image and one text to find, and to list when
    // they look for another.
    plat::GetGui().DrawTexture({0, 0, 10, 10}, "Pezzi/0/ReBianco");
    plat::GetGui().Label({0, 0, 10, 10}, "Hello");
  }
  // Places one square, on the Go button.
  std::optional<plat::Vec2> Locate(std::string_view what) const override {
    // The parser turns "square 07" into this very string, and the answer is a point inside Go, so
    // the command acts as a click on that button. Other squares get no place, which is how "square
    // 43" comes to fail.
    if (what == "square 07") return plat::Vec2{50, 50};
    return std::nullopt;
  }
};
// Has nothing to place: the runner asks on.
struct Bystander : plat::Component {};

// GoogleTest builds a new fixture for each test, so the folders start fresh there. Several calls
// of Run within one test share them, and files written by one run are still there in the next.
class PlatformScriptRun : public ::testing::Test {
 protected:
  // The layout has to exist before Run loads the screen. A test may write another one over it
  // first, as the one for a screen that cannot load does.
  void SetUp() override { folders.Layout("Play", kPlayLayout); }
  // Plays the script text on the Play screen and returns the exit status: 0 when it passes, 1 when
  // a command or the screen fails, 2 when the script does not parse. The name "test.txt" appears
  // in messages; no such file is read.
  int Run(const std::string& script) {
    plat::headless::HeadlessOptions o;
    o.loop = folders.Options();
    o.firstScreen = "Play";
    o.messages = &messages;
    // Drops what an earlier run in the same test reported, so Messages() speaks of the latest run.
    messages.str("");
    return plat::headless::RunHeadlessText(o, script, "test.txt", [](plat::Engine& e) {
      e.RegisterScreen("Play", [](plat::Screen& s) {
        // Bystander comes first, so a square is found only if the search goes on past a component
        // that places nothing.
        s.Add<Bystander>();
        s.Add<Play>();
      });
    });
  }
  std::string Messages() const { return messages.str(); }

  platform_test::Folders folders;
  std::ostringstream messages;
};

TEST_F(PlatformScriptRun, PlaysAWholeScript) {
  // Count goes 0, 1 by the tap, 2 by the square, then 3 and 4 by the two presses, one naming the
  // handler and one the control. Later the tap at 50,350 gives Name the focus; Ada loses its last
  // letter, gains an o, and enter ends the edit, which writes Ado to names.txt.
  EXPECT_EQ(Run("frames 2\n"
                "expect screen Play\n"
                "expect text Count 0\n"
                "tap 50 50\n"
                "expect text Count 1\n"
                "square 07\n"
                "expect text Count 2\n"
                "press OnGo\n"
                "press Go\n"
                "expect text Count 4\n"
                "press Row#2\n"
                "expect text Count row B\n"
                "press OnRowA\n"
                "expect text Count row A\n"
                "expect hidden Secret\n"
                "expect visible Go\n"
                "expect not-interactable Leave\n"
                "expect no-file names.txt\n"
                "tap 50 350\n"
                "type Ada\n"
                "key backspace\n"
                "type o\n"
                "key enter\n"
                "expect file names.txt Ado\n"
                "expect log name: Ado\n"
                "fill Name Grace Hopper\n"
                "expect file names.txt Grace Hopper\n"
                "expect gui-image Pezzi/0/ReBianco\n"
                "expect gui-text Hello\n"
                "seconds 0.5\n"
                "key escape\n"
                "expect quit\n"),
            0)
      << Messages();
}

TEST_F(PlatformScriptRun, AFailedCheckStopsWithWhatDiffered) {
  struct Case {
    const char* line;
    const char* says;
  };
  // Each line parses but fails when played, and the fragment must show what was found as well as
  // what was wanted.
  const Case cases[] = {
      {"expect screen Menu", "expected screen \"Menu\", got \"Play\""},
      {"expect text Count 7", "expected text \"7\", got \"0\""},
      {"expect text Nothing 7", "no control named 'Nothing'"},
      {"expect visible Secret", "expected 'Secret' shown, it is hidden"},
      {"expect hidden Go", "expected 'Go' hidden, it is shown"},
      {"expect interactable Leave", "not interactable"},
      {"expect file names.txt x", "no file names.txt"},
      {"expect no-file started.txt", "has a file started.txt"},
      {"expect gui-image Pezzi/0/ReNero",
       "drew no image \"Pezzi/0/ReNero\"; it drew: \"Pezzi/0/ReBianco\""},
      {"expect gui-text Bye", "drew no text \"Bye\"; it drew: \"Hello\""},
      {"expect log nothing", "no line \"nothing\""},
      {"expect quit", "not asked to quit"},
      {"press Nobody", "no shown, interactable button named or bound to 'Nobody'"},
      {"press Row#3", "number 3 (there are 2)"},
      {"press Leave", "buttons that can be pressed: Go (OnGo);"},
      {"fill Count x", "not a text input"},
      {"fill Missing x", "no control named 'Missing'"},
      {"type abc", "no text input has the keyboard focus"},
      {"square 43", "nothing on screen 'Play' places square 43"},
      {"wait 0.1 screen Menu", "waited 0.1 s: expected screen \"Menu\", got \"Play\""},
  };
  // The runs share one data folder. "expect file names.txt x" can report a missing file because no
  // case writes names.txt; a new case that fills Name successfully would have to come after it.
  for (const Case& c : cases) {
    // The comment and the frame before it put the failing line at 3. The status is 1, which keeps
    // a failed check apart from the 2 of a script that cannot be parsed.
    EXPECT_EQ(Run(std::string("# start\nframes 1\n") + c.line + "\nframes 1\n"), 1) << c.line;
    const std::string m = Messages();
    EXPECT_NE(m.find(std::string("test.txt:3: ") + c.line + ": "), std::string::npos) << m;
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
  }
}

// The handler wrote "first" and "Ada", so the message counts 2 lines; the newline at the end does
// not add a third.
TEST_F(PlatformScriptRun, ALineWithAContentMismatchListsTheFile) {
  const int status = Run("fill Name Ada\nexpect file names.txt Bob\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      Messages().find("no line of names.txt equals \"Bob\"; its 2 lines:\n  \"first\"\n  \"Ada\""),
      std::string::npos)
      << Messages();
}

// The first line is valid and would write names.txt if played. That the file is absent shows the
// whole script is parsed before its first command runs.
TEST_F(PlatformScriptRun, ABadScriptDoesNotRunAtAll) {
  EXPECT_EQ(Run("fill Name Ada\nwarp 9\n"), 2);
  EXPECT_NE(Messages().find("test.txt: line 2: warp 9: unknown command 'warp'"), std::string::npos)
      << Messages();
  EXPECT_FALSE(std::filesystem::exists(folders.dir / "data/names.txt")) << "nothing ran";
}

TEST_F(PlatformScriptRun, AQuitGameTakesNoMoreFrames) {
  EXPECT_EQ(Run("key escape\nexpect quit\nframes 1\n"), 1);
  EXPECT_NE(Messages().find("test.txt:3: frames 1: the game has quit"), std::string::npos)
      << Messages();
}

// "close" is the window's close request: the game quits at once and every
// component hears it once, so what it saves can be checked right away;
// commands that need frames then fail as after any quit.
TEST_F(PlatformScriptRun, CloseEndsTheGameAsTheWindowsCloseButtonDoes) {
  struct Case {
    const char* after;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"expect quit\nexpect file quit.txt heard 1\nclose\nexpect file quit.txt heard 1\n", 0, ""},
      {"frames 1\n", 1, "test.txt:3: frames 1: the game has quit"},
      {"tap 50 50\n", 1, "test.txt:3: tap 50 50: the game has quit"},
      {"press Go\n", 1, "test.txt:3: press Go: the game has quit"},
  };
  for (const Case& c : cases) {
    // Both the counter and quit.txt outlive a run. Without clearing them, a later case would count
    // from the earlier one, or find a file it did not write.
    Play::quits = 0;
    std::filesystem::remove(folders.dir / "data/quit.txt");
    EXPECT_EQ(Run(std::string("frames 1\nclose\n") + c.after), c.status) << c.after << Messages();
    // An empty fragment is found in any text, so the passing case needs no branch of its own.
    EXPECT_NE(Messages().find(c.says), std::string::npos) << Messages();
    EXPECT_EQ(Play::quits, 1) << c.after;
  }
}

// A double click is one gesture: a button shown before it takes both clicks.
TEST_F(PlatformScriptRun, DoubleTapClicksAButtonThatStaysTwice) {
  // Each double tap adds two, first by name to 2 and then by position to 4. The last line is meant
  // to fail, since Secret is hidden, hence the expected status 1.
  EXPECT_EQ(
      Run("frames 1\ndouble-tap Go\nexpect text Count 2\ndouble-tap 50 50\nexpect text Count 4\n"
          "double-tap Secret\n"),
      1)
      << Messages();
  EXPECT_NE(Messages().find("test.txt:6: double-tap Secret: 'Secret' is not shown"),
            std::string::npos)
      << Messages();
}

// The new layout asks for a handler that Play never binds. The script itself is fine, so the
// status is 1 and not 2.
TEST_F(PlatformScriptRun, AScreenThatCannotLoadFailsTheRun) {
  folders.Layout("Play", R"({"root": {"name": "Canvas", "children": [
      {"name": "X", "kind": "button", "handler": "OnNobody"}]}})");
  EXPECT_EQ(Run("frames 1\n"), 1);
  EXPECT_NE(Messages().find("handler 'OnNobody'"), std::string::npos) << Messages();
}

// Calls RunHeadless directly, because Run hands over the text and never opens a script file. A
// script that cannot be read ends with 2, the same status as one that cannot be parsed.
TEST_F(PlatformScriptRun, AnUnreadableScriptIsAnError) {
  plat::headless::HeadlessOptions o;
  o.loop = folders.Options();
  o.scriptPath = folders.dir / "missing.txt";
  std::ostringstream m;
  o.messages = &m;
  EXPECT_EQ(plat::headless::RunHeadless(o, {}), 2);
  EXPECT_NE(m.str().find("cannot read the script"), std::string::npos);
}

}  // namespace
