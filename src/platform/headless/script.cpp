/*
 * Turns the text of an input script into a list of commands for a headless run, without carrying
 * any of them out. ParseScript first has ScriptArgs check the options line, then hands each line
 * that is neither blank nor a comment to ParseLine, which eats the line from the front: Word cuts
 * off one word at a time and Rest takes the free text that remains. A bad line throws a Failure,
 * which ParseScript catches, so its caller gets either the whole list or one error string.
 * ScriptArgs can also be called alone to get the options, and ScriptHelp returns the manual, which
 * has to change together with the parser.
 */
#include "platform/headless/script.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/audio.h"

namespace plat::headless {
namespace {

using Kind = Command::Kind;

// Returns a view into the same characters, so the result is valid only as long as the text behind
// s.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is dropped at the back only, which is where a script saved with CRLF line
  // ends leaves one after the split at '\n'.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The first word of s, and s moves past it and the blanks after it.
std::string_view Word(std::string_view& s) {
  // This also cuts the blanks at the end of s, so what a later Rest returns has none there.
  s = Trim(s);
  // With a single word left, end is npos: substr then takes all of s, and s becomes empty below.
  // With no word left the result is an empty view, which callers read as a missing word.
  size_t end = s.find_first_of(" \t");
  std::string_view w = s.substr(0, end);
  s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return w;
}

// The rest of the line after the command's words: kept as written, except
// that a trailing carriage return is dropped.
std::string Rest(std::string_view s) {
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return std::string(s);
}

// The whole word must be a number: "12px" stops before its end and fails, and so does "+5", as
// from_chars takes no plus sign. "inf" and "nan" do parse, and isfinite turns them away, so later
// range checks need not think of NaN. When this returns false, out may be unset and must not be
// read.
bool ToNumber(std::string_view w, double& out) {
  if (w.empty()) return false;
  const char* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, out);
  return ec == std::errc{} && p == end && std::isfinite(out);
}

// Whole numbers from zero up. "1.5" fails because parsing stops at the point, "-3" fails the sign
// test, and a value too large for long long comes back as an error in ec.
bool ToCount(std::string_view w, long long& out) {
  if (w.empty()) return false;
  const char* end = w.data() + w.size();
  auto [p, ec] = std::from_chars(w.data(), end, out);
  return ec == std::errc{} && p == end && out >= 0;
}

// Thrown by ParseLine and its helpers with the bare reason. ParseScript adds the line number and
// the line itself, so a message here should not name them.
struct Failure {
  std::string message;
};

// Parses one trimmed, non-empty line. The verb picks the branch, each branch takes its words in
// order and fills only the fields its kind uses, and any problem leaves by throwing Failure. The
// line and source fields are left to ParseScript.
Command ParseLine(std::string_view line) {
  std::string_view s = line;
  const std::string verb(Word(s));
  Command c;
  // The three helpers share s by reference, so each call consumes input and their order in a
  // branch is the order of the words in the script. needEnd goes last, to refuse words left over.
  auto needEnd = [&](const std::string& usage) {
    if (!Trim(s).empty()) throw Failure{"too many words; usage: " + usage};
  };
  auto needName = [&](const std::string& usage) {
    std::string w(Word(s));
    if (w.empty()) throw Failure{"missing name; usage: " + usage};
    return w;
  };
  auto number = [&](const char* usage) {
    double v;
    if (!ToNumber(Word(s), v)) throw Failure{std::string("expected a number; usage: ") + usage};
    return v;
  };

  if (verb == "frames") {
    c.kind = Kind::Frames;
    // Zero is accepted here, as ToCount refuses only negative numbers.
    if (!ToCount(Word(s), c.count))
      throw Failure{"expected a whole number of frames; usage: frames N"};
    needEnd("frames N");
  } else if (verb == "seconds") {
    c.kind = Kind::Seconds;
    c.seconds = number("seconds S");
    if (c.seconds < 0 || c.seconds > 86400) throw Failure{"seconds must be from 0 to 86400"};
    needEnd("seconds S");
  } else if (verb == "tap") {
    c.kind = Kind::Tap;
    // X and Y must stay two separate statements, since each call takes the next word.
    c.x = static_cast<float>(number("tap X Y"));
    c.y = static_cast<float>(number("tap X Y"));
    needEnd("tap X Y");
  } else if (verb == "double-tap") {
    c.kind = Kind::DoubleTap;
    const std::string_view first = Word(s);
    double v;
    // The first word decides the form: "double-tap 40 60" is a point, "double-tap Board" a name. A
    // control whose name reads as a number cannot be reached this way, because a Y is then
    // demanded.
    if (ToNumber(first, v)) {
      c.x = static_cast<float>(v);
      c.y = static_cast<float>(number("double-tap X Y"));
    } else if (first.empty()) {
      throw Failure{"usage: double-tap X Y or double-tap NAME"};
    } else {
      c.name = std::string(first);
    }
    needEnd("double-tap X Y or double-tap NAME");
  } else if (verb == "square") {
    // The screen places the square; the platform only checks its name.
    c.kind = Kind::Square;
    // Exactly two digits, so "34" becomes the name "square 34", while "3 4", "8" and "80" fail.
    const std::string_view xy = Word(s);
    if (xy.size() != 2 || xy[0] < '0' || xy[0] > '7' || xy[1] < '0' || xy[1] > '7')
      throw Failure{"expected two digits 0 to 7, the file then the rank; usage: square XY"};
    needEnd("square XY");
    c.name = "square " + std::string(xy);
  } else if (verb == "drag") {
    // Two squares the screen places, or four numbers in GUI pixels.
    c.kind = Kind::Drag;
    constexpr const char* kUsage = "drag XY XY (from square, to square) or drag X1 Y1 X2 Y2";
    std::vector<std::string_view> words;
    // Word returns an empty view once the line is used up, which ends the loop, so no needEnd is
    // necessary and the count is checked instead.
    for (std::string_view w = Word(s); !w.empty(); w = Word(s)) words.push_back(w);
    auto isSquare = [](std::string_view xy) {
      return xy.size() == 2 && xy[0] >= '0' && xy[0] <= '7' && xy[1] >= '0' && xy[1] <= '7';
    };
    if (words.empty()) throw Failure{std::string("usage: ") + kUsage};
    if (words.size() > 4) throw Failure{std::string("too many words; usage: ") + kUsage};
    // The number of words chooses the form: one or two must be squares, three or four must be
    // numbers. "drag 12 34" is therefore a move from square 12 to square 34, not a point.
    if (words.size() <= 2) {
      if (words.size() < 2 || !isSquare(words[0]) || !isSquare(words[1]))
        throw Failure{std::string("expected two squares; usage: ") + kUsage};
      // For squares, name holds the start and text the target, both in the form the square command
      // uses.
      c.name = "square " + std::string(words[0]);
      c.text = "square " + std::string(words[1]);
    } else {
      double v[4];
      // Three words reach this loop too. The size test comes first, so i = 3 fails with the usage
      // message before words[3] is read.
      for (size_t i = 0; i < 4; ++i)
        if (i >= words.size() || !ToNumber(words[i], v[i]))
          throw Failure{std::string("expected four numbers; usage: ") + kUsage};
      c.x = static_cast<float>(v[0]);
      c.y = static_cast<float>(v[1]);
      c.x2 = static_cast<float>(v[2]);
      c.y2 = static_cast<float>(v[3]);
    }
  } else if (verb == "resize") {
    c.kind = Kind::Resize;
    c.x = static_cast<float>(number("resize W H"));
    c.y = static_cast<float>(number("resize W H"));
    // Width and height travel in x and y. The floor comparison refuses fractions, so 800.5 fails
    // while 800.0 passes.
    if (c.x < 1 || c.y < 1 || c.x > 8192 || c.y > 8192 || c.x != std::floor(c.x) ||
        c.y != std::floor(c.y))
      throw Failure{"a size is two whole numbers from 1 to 8192"};
    needEnd("resize W H");
  } else if (verb == "press") {
    c.kind = Kind::Press;
    c.name = needName("press NAME or press NAME#K");
    needEnd("press NAME or press NAME#K");
    // NAME#K picks the K-th button; a '#' not followed by digits is part of the name.
    const size_t hash = c.name.rfind('#');
    // rfind takes the last '#', so "A#1#2" means the second button named "A#1". "OK#" and "A#B"
    // fail this test and stay whole names, with index left at its default.
    if (hash != std::string::npos && hash + 1 < c.name.size() &&
        c.name.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
      long long k;
      // Digits too many for long long make ToCount fail, and k is then not read. The upper limit
      // keeps the cast to int in range.
      if (!ToCount(std::string_view(c.name).substr(hash + 1), k) || k < 1 || k > 100000)
        throw Failure{"NAME#K needs K from 1 (the first button)"};
      c.index = static_cast<int>(k);
      // Cut the suffix only now, since the digits above were read through a view into this same
      // string.
      c.name.resize(hash);
    }
  } else if (verb == "fill") {
    c.kind = Kind::Fill;
    c.name = needName("fill NAME TEXT");
    // The text may be empty, so "fill NAME" alone is accepted and means an empty input, whereas
    // type refuses to have nothing to type.
    c.text = Rest(s);
  } else if (verb == "type") {
    c.kind = Kind::Type;
    c.text = Rest(s);
    if (c.text.empty()) throw Failure{"nothing to type; usage: type TEXT"};
  } else if (verb == "key") {
    c.kind = Kind::Key;
    const std::string k(Word(s));
    // Asking for the end first does no harm when the key is missing: s is empty then, so needEnd
    // passes and the clearer message below is given.
    needEnd("key NAME, e.g. key Tab, key Shift+Tab, key Ctrl+Z, key escape");
    if (k.empty())
      throw Failure{"missing key; usage: key NAME, e.g. key Tab, key Shift+Tab, key Ctrl+Z"};
    // The key is resolved while parsing, so a misspelt one stops the script before its first
    // command runs.
    const std::optional<KeyPress> press = ParseKeyName(k);
    if (!press)
      throw Failure{"unknown key '" + k +
                    "'; keys: Tab, Enter, Space, Escape, Backspace, Delete, Left, Right, Up, Down, "
                    "Home, End, "
                    "PageUp, PageDown, A to Z, after Shift+, Ctrl+ or Alt+"};
    c.press = *press;
  } else if (verb == "screenshot") {
    c.kind = Kind::Screenshot;
    // Rest rather than needName, so a file name may contain blanks.
    c.name = Rest(s);
    if (c.name.empty()) throw Failure{"missing file; usage: screenshot FILE.png"};
  } else if (verb == "close") {
    c.kind = Kind::Close;
    needEnd("close");
  } else if (verb == "echo") {
    c.kind = Kind::Echo;
    c.text = Rest(s);
  } else if (verb == "wait") {
    c.kind = Kind::Wait;
    c.seconds = number("wait S CHECK");
    if (c.seconds < 0 || c.seconds > 86400) throw Failure{"wait takes 0 to 86400 seconds"};
    const std::string_view check = Trim(s);
    // A check written with its "expect " is caught here, as the prefix added below would double it
    // and give the confusing complaint about 'expect expect'.
    if (check.empty() || check.substr(0, 7) == "expect ")
      throw Failure{
          "missing check; usage: wait S CHECK, a check as expect takes it, e.g. wait 10 screen "
          "MenuOnline"};
    // The check goes through the expect branch by way of this call, so every check has one
    // grammar. "wait 10 screen Menu" parses "expect screen Menu", and errors in the check show the
    // usage of expect.
    Command inner = ParseLine("expect " + std::string(check));
    if (inner.kind == Kind::ExpectQuit || inner.kind == Kind::ExpectTidy)
      throw Failure{"wait cannot wait for quit or tidy"};
    // until gets exactly one command. Its line and source stay unset, since ParseScript fills
    // those on the outer command only, so messages about a wait must take them from there.
    c.until.push_back(std::move(inner));
  } else if (verb == "expect") {
    const std::string what(Word(s));
    // A new check needs an entry here, a case in the switch below, its name in the error message
    // and a line in ScriptHelp. Without the case it lands in default, which ignores whatever
    // follows the name.
    static const std::map<std::string, Kind> kinds = {
        {"screen", Kind::ExpectScreen},
        {"text", Kind::ExpectText},
        {"file", Kind::ExpectFile},
        {"no-file", Kind::ExpectNoFile},
        {"visible", Kind::ExpectVisible},
        {"hidden", Kind::ExpectHidden},
        {"interactable", Kind::ExpectInteractable},
        {"not-interactable", Kind::ExpectNotInteractable},
        {"gui-image", Kind::ExpectGuiImage},
        {"gui-text", Kind::ExpectGuiText},
        {"gui-shape", Kind::ExpectGuiShape},
        {"log", Kind::ExpectLog},
        {"quit", Kind::ExpectQuit},
        {"tidy", Kind::ExpectTidy},
        {"sound", Kind::ExpectSound},
        {"no-sound", Kind::ExpectNoSound},
        {"focus", Kind::ExpectFocus},
        {"no-focus", Kind::ExpectNoFocus},
        {"clipboard", Kind::ExpectClipboard}};
    auto k = kinds.find(what);
    if (k == kinds.end())
      throw Failure{"unknown check 'expect " + what +
                    "'; checks: screen, text, file, no-file, visible, hidden, interactable, "
                    "not-interactable, gui-image, gui-text, gui-shape, log, quit, tidy, sound, "
                    "no-sound, focus, "
                    "no-focus, clipboard"};
    c.kind = k->second;
    switch (c.kind) {
      case Kind::ExpectScreen:
      case Kind::ExpectNoFile:
      case Kind::ExpectVisible:
      case Kind::ExpectHidden:
      case Kind::ExpectInteractable:
      case Kind::ExpectNotInteractable:
      case Kind::ExpectGuiImage:
        c.name = needName("expect " + what + " NAME");
        needEnd("expect " + what + " NAME");
        break;
      case Kind::ExpectText:
      case Kind::ExpectFile:
        // The name or path is one word, so it cannot contain blanks. What follows may, and may
        // also be empty, which asks for an empty text or line.
        c.name = needName(c.kind == Kind::ExpectText ? "expect text NAME TEXT"
                                                     : "expect file PATH LINE");
        c.text = Rest(s);
        break;
      case Kind::ExpectGuiText:
      case Kind::ExpectGuiShape:
      case Kind::ExpectLog:
      case Kind::ExpectClipboard:
        c.text = Rest(s);
        break;
      case Kind::ExpectFocus:
        // The whole rest is the name, because the text of a GUI button can hold several words.
        c.text = Rest(s);
        if (c.text.empty()) throw Failure{"missing name; usage: expect focus NAME"};
        break;
      case Kind::ExpectQuit:
        needEnd("expect quit");
        break;
      case Kind::ExpectNoFocus:
        needEnd("expect no-focus");
        break;
      case Kind::ExpectTidy:
        needEnd("expect tidy");
        break;
      case Kind::ExpectSound: {
        c.name = needName("expect sound move|capture|check|end|tick");
        needEnd("expect sound NAME");
        // A wrong sound name is refused at parse time rather than becoming a check that fails
        // during the run.
        if (!plat::SoundNamed(c.name))
          throw Failure{"unknown sound '" + c.name + "'; sounds: move, capture, check, end, tick"};
        break;
      }
      case Kind::ExpectNoSound:
        needEnd("expect no-sound");
        break;
      default:
        break;
    }
  } else {
    throw Failure{"unknown command '" + verb + "' (see --help)"};
  }
  return c;
}

}  // namespace

// All or nothing: the first bad line sets error and empties commands, so a script never starts
// with only its good part. An empty text gives no commands and no error.
ParsedScript ParseScript(std::string_view text) {
  ParsedScript result;
  // The program reads the options line, but a script with a broken one is broken.
  if (std::string argsError; (void)ScriptArgs(text, &argsError), !argsError.empty()) {
    result.error = std::move(argsError);
    return result;
  }
  int number = 0;
  for (size_t pos = 0;;) {
    const size_t nl = text.find('\n', pos);
    // Without a further newline, nl is npos and substr takes the rest. For "a\nb" the pieces are
    // (0, length 1) and then everything from 2.
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    // Blank and comment lines count too, so the number matches the one an editor shows.
    ++number;
    const std::string_view trimmed = Trim(line);
    // The options line starts with '#', so it is skipped here like any comment.
    if (!trimmed.empty() && trimmed.front() != '#') {
      try {
        Command c = ParseLine(trimmed);
        c.line = number;
        c.source = std::string(trimmed);
        result.commands.push_back(std::move(c));
      } catch (const Failure& f) {
        result.commands.clear();
        result.error =
            "line " + std::to_string(number) + ": " + std::string(trimmed) + ": " + f.message;
        return result;
      }
    }
    // Leaving only after the last piece was handled means a final line without a newline still
    // counts. A text that ends in a newline yields one more, empty piece, which is skipped.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return result;
}

// Returns the options of the first line as separate words. The result is empty both when there is
// no options line and when a quote is left open; only error tells these apart, and it is cleared
// first so that empty means success. Callers that do not care may pass null.
std::vector<std::string> ScriptArgs(std::string_view text, std::string* error) {
  if (error) error->clear();
  std::string_view first = text.substr(0, text.find('\n'));
  first = Trim(first);
  // Kept for the error message, as first loses its prefix below.
  const std::string_view whole = first;
  constexpr std::string_view kPrefix = "# args:";
  // substr shortens itself to the text there is, so a line shorter than the prefix simply compares
  // unequal.
  if (first.substr(0, kPrefix.size()) != kPrefix) return {};
  first.remove_prefix(kPrefix.size());
  // Words split at blanks; double or single quotes keep blanks (and allow an
  // empty word, as in --history ""); a backslash in double quotes escapes.
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all. A quote sets it even if nothing is added, so
  // "" yields an empty option, while a run of several blanks yields nothing.
  bool inWord = false;
  for (size_t i = 0; i < first.size(); ++i) {
    const char ch = first[i];
    if (ch == ' ' || ch == '\t') {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
    } else if (ch == '"' || ch == '\'') {
      // A quote does not end or begin a word by itself, so a"b c"d comes out as the single word ab
      // cd.
      inWord = true;
      const size_t opened = i;
      // Moves the outer loop's own index. It stops on the closing quote, which the outer ++i then
      // steps over.
      for (++i; i < first.size() && first[i] != ch; ++i) {
        // Skips the backslash so that the character after it is taken as it is, even a quote:
        // "a\"b" gives a"b. In single quotes, and outside quotes, a backslash is an ordinary
        // character.
        if (ch == '"' && first[i] == '\\' && i + 1 < first.size()) ++i;
        word += first[i];
      }
      // Guessing where the word should end could hand the game the wrong options.
      if (i >= first.size()) {
        // opened counts from 0 after the prefix, so the prefix length and 1 are added to count
        // from 1 in the trimmed line. In # args: --a "b the quote has index 5, and 7 + 5 + 1 gives
        // character 13.
        if (error)
          *error = "line 1: " + std::string(whole) + ": the quote " + ch + " at character " +
                   std::to_string(kPrefix.size() + opened + 1) + " is never closed";
        return {};
      }
    } else {
      inWord = true;
      word += ch;
    }
  }
  // The last word has no blank after it to push it, as the line was trimmed.
  if (inWord) words.push_back(word);
  return words;
}

// The text is a string literal, so the pointer stays valid for the whole run and must not be
// freed. Nothing ties it to ParseLine: a changed command, check or limit has to be changed here by
// hand. A closing parenthesis directly followed by a double quote would end the raw string early.
const char* ScriptHelp() {
  return R"(Input scripts (--headless --script FILE): one command per line; lines starting
with # are comments. A first line "# args: OPTIONS" adds command-line options
(the real command line wins over them; --fresh-data and --seed-data count only
there, and a quote left open is an error). Positions are GUI pixels, origin at the
top-left. TEXT is the rest of the line, without the blanks around it.
  frames N                 run N frames (1/60 s each unless --fps)
  seconds S                run S seconds of frames
  tap X Y                  pointer down at (X, Y) for one frame, up the next frame:
                           the board sees the press on the first, buttons click on
                           the second (press and release inside the same button)
  double-tap X Y           a double click there: two taps in four frames, the second
                           press part of the gesture the first began
  double-tap NAME          the same on the centre of the shown control NAME
  square XY                tap the centre of board square XY (file X, rank Y, each 0
                           to 7, as in the move history) wherever the screen's board,
                           as last drawn, places it; fails on a screen without one
  press NAME               click the first shown, interactable retained button whose
                           control name or bound handler is NAME (one frame)
  press NAME#K             the K-th such button in layout order, counting from 1
  fill NAME TEXT           set the shown text input NAME to TEXT and end its editing
  type TEXT                type TEXT into the focused text input (one frame)
  key NAME                 press a key for one frame, as a keyboard does: Tab, Enter,
                           Space, Escape (the back key), Backspace, Delete, Left,
                           Right, Up, Down, Home, End, PageUp, PageDown or a letter,
                           after modifiers: key Shift+Tab, key Ctrl+Z (names are
                           case-blind: key escape). Space and letters without Ctrl
                           or Alt also type their character (m mutes or unmutes,
                           as on the desktop, unless a text field is typing; f turns
                           the board)
  drag XY XY               press on the centre of board square XY, move to the second
                           square over six frames with the pointer held, release there
  drag X1 Y1 X2 Y2         the same between two points
  resize W H               change the screen size
  screenshot FILE.png      save the screen as drawn now (relative to the current folder)
  echo TEXT                print TEXT
  close                    close the window as its close button does: the game
                           quits at once; checks may follow, frames may not
  wait S CHECK             run frames paced to the wall clock until CHECK holds (any
                           expect check without the word expect, e.g. wait 10 screen
                           MenuOnline, wait 5 gui-text VICTORY); fails after S seconds.
                           For journeys over the network; other frames keep a fixed step
  expect screen NAME       the current screen is NAME
  expect text NAME TEXT    the retained control NAME shows TEXT
  expect visible NAME      the control NAME and its parents are shown
  expect hidden NAME       the control NAME exists and is not shown
  expect interactable NAME / expect not-interactable NAME
  expect file PATH LINE    a line of the data-folder file PATH equals LINE
  expect no-file PATH      the data folder holds no file PATH
  expect gui-image PATH    the last GUI pass drew the image PATH
  expect gui-text TEXT     the last GUI pass drew a label, box or button with TEXT
  expect gui-shape NAME    the last GUI pass drew a shape so named (a board's
                           "selected square", "move target", "capture target")
  expect log LINE          the debug log has a line LINE
  expect focus NAME        the keyboard focus (Tab) is on the retained control NAME,
                           or on the GUI button or field whose text or image is NAME
  expect no-focus          the keyboard focus is nowhere
  expect clipboard LINE    the text last put on the clipboard has a line LINE
  expect quit              the game has asked to quit
  expect sound NAME        the game asked for the sound NAME (move, capture, check,
                           end, tick) since the last sound check passed, and was
                           not muted; a check that passes starts the count anew
  expect no-sound          nothing was heard since the last sound check passed
  expect tidy              the screen as last drawn is tidy: no two shown controls or
                           drawn GUI elements overlap unless one is designed to sit on
                           the other (inside its parent, marked "over" or "on" in the
                           layout or by the drawing code, wholly inside an opaque face
                           drawn before it), nothing reaches outside the window, text
                           is at least 14 px and buttons, inputs and icons at least
                           32 px (after a resize, run a frame first)
A failed check or command stops the run with exit status 1 and says what
differed; a script that cannot be read or parsed exits with status 2.
)";
}

}  // namespace plat::headless
