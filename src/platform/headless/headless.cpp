/*
 * Plays a script against a FrameLoop without a window and turns the outcome into a return code.
 * RunHeadless reads the file, and RunHeadlessText parses it, builds a Runner, captures the debug
 * log, starts the first screen and hands the commands to Runner::Do one by one. Do drives the loop
 * with made-up input frames and passes expectations on to Check. Whatever cannot be done or does
 * not hold throws CommandFailed, which ends the run with the script's name, the line and the
 * reason. The Runner keeps the pointer position and the view size from one command to the next.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/headless/script.h"
#include "platform/log.h"
#include "platform/null_renderer.h"
#include "platform/tidy.h"
#include "platform/ui.h"

#ifdef SARNIVEL_HAVE_SDL
#include "platform/sdl/offscreen.h"
#include "platform/sdl/sdl_renderer.h"
#endif

namespace plat::headless {
namespace {

using Kind = Command::Kind;

// Not derived from std::exception, so the handlers can tell a script step that failed from an
// exception thrown by the game. WaitFor relies on this too: it retries after this type only.
struct CommandFailed {
  std::string message;
};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Restores the log to stderr when the run ends, however it ends.
struct LogCapture {
  explicit LogCapture(std::function<void(std::string_view)> sink) {
    SetDebugLogSink(std::move(sink));
  }
  ~LogCapture() { SetDebugLogSink({}); }
};

// Visits a control before its children and does not skip hidden ones, so the callback has to
// filter.
void Walk(Control& c, const std::function<void(Control&)>& fn) {
  fn(c);
  for (auto& child : c.children) Walk(*child, fn);
}

// Carries out one command at a time. It keeps references to the options and the output stream, so
// both must outlive it.
class Runner {
 public:
  // The clamp keeps the frame length between 0.0001 s and 1 s and rules out a division by zero: 50
  // fps gives 0.02 s, and 0 fps is treated as 1.
  Runner(const HeadlessOptions& options, std::ostream& out)
      : opt_(options),
        out_(out),
        files_({options.loop.assetsDir, options.loop.fallbackAssetsDir}),
        loop_(options.loop, &files_),
        frameSeconds_(static_cast<float>(1.0 / std::clamp(options.fps, 1.0, 10000.0))),
        width_(options.loop.width),
        height_(options.loop.height) {}

  FrameLoop& Loop() { return loop_; }
  // Network completions may log from their own thread.
  void AddLog(std::string_view line) {
    // Shared with the ExpectLog check, which searches the same list on the script's thread.
    std::lock_guard lock(logMutex_);
    log_.emplace_back(line);
  }

  void Do(const Command& c) {
    switch (c.kind) {
      case Kind::Frames:
        for (long long i = 0; i < c.count; ++i) Frame({});
        break;
      case Kind::Seconds: {
        // Rounded to the nearest whole frame. At 50 fps, 0.5 s is 25 frames, while 0.005 s is a
        // quarter of a frame and runs none.
        const long long n = std::llround(c.seconds / frameSeconds_);
        for (long long i = 0; i < n; ++i) Frame({});
        break;
      }
      case Kind::Tap:
        Tap({c.x, c.y});
        break;
      case Kind::DoubleTap: {
        Vec2 at{c.x, c.y};
        if (!c.name.empty()) {
          Control* target = Named(c.name);
          // Named also returns controls that are not shown, and a tap at the place of a hidden one
          // would land on whatever else is there.
          if (!target->ActiveInHierarchy()) throw CommandFailed{"'" + c.name + "' is not shown"};
          const Rect r = loop_.GetUi().ScreenRect(*target);
          at = {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
        }
        // Both presses saw what was shown before the first: one gesture.
        const long long seen = loop_.FrameCount();
        // If 12 frames were stepped before, both presses carry 12, although the second goes down
        // two frames after the first.
        Tap(at, seen);
        Tap(at, seen);
        break;
      }
      case Kind::Square: {
        const std::optional<Vec2> at = loop_.Locate(c.name);
        if (!at)
          throw CommandFailed{"nothing on screen '" + loop_.GetEngine().CurrentScreen() +
                              "' places " + c.name +
                              " (it draws no board, or has not drawn one yet)"};
        Tap(*at);
        break;
      }
      case Kind::Press:
        // The click is only queued here and happens in the GUI pass of the frame that follows. A
        // button that cannot be found throws before any frame is stepped. The search covers the
        // retained controls, not the buttons drawn in OnGUI.
        loop_.QueueClick(FindButton(c.name, c.index));
        Frame({});
        break;
      case Kind::Fill:
        loop_.QueueFill(FindInput(c.name), c.text);
        Frame({});
        break;
      case Kind::Type: {
        // Without a focused input the text would go nowhere, so the step fails instead of passing
        // unnoticed.
        if (!loop_.TextFocus()) throw CommandFailed{"no text input has the keyboard focus"};
        InputFrame f;
        f.typedText = c.text;
        Frame(f);
        break;
      }
      case Kind::Drag:
        Drag(c);
        break;
      case Kind::Key: {
        // What the desktop's SDL events give for the key.
        InputFrame f;
        const KeyPress& k = c.press;
        // Ctrl and Alt combinations are sent as keys only. Shift still gives text, as it merely
        // changes the case.
        const bool plain = !(k.mods & (kCtrl | kAlt));
        f.keys.push_back(k);
        f.backKey = k.key == Key::Escape;
        f.enter = k.key == Key::Enter;
        f.backspaces = k.key == Key::Backspace ? 1 : 0;
        if (plain && k.key == Key::Space) f.typedText = " ";
        // Every key from Key::A on is taken for a letter in alphabetical order, so a key placed
        // after the letters in the enum would produce text as well. Key::A plus 2 gives 'c', or
        // 'C' with Shift.
        if (plain && k.key >= Key::A) {
          const char letter =
              static_cast<char>('a' + (static_cast<int>(k.key) - static_cast<int>(Key::A)));
          f.typedText =
              std::string(1, (k.mods & kShift) ? static_cast<char>(letter - 'a' + 'A') : letter);
        }
        Frame(f);
        break;
      }
      case Kind::Resize:
        width_ = static_cast<int>(c.x);
        height_ = static_cast<int>(c.y);
        loop_.Resize(width_, height_);
        // No frame is run here, so the last GUI pass still has the old size. ExpectTidy refuses to
        // judge it until Frame sets the flag again.
        drawnSinceResize_ = false;
        break;
      case Kind::Screenshot:
        Screenshot(c.name);
        break;
      case Kind::Echo:
        out_ << c.text << "\n";
        break;
      case Kind::Close:
        // The same request the desktop makes when its window is closed.
        loop_.RequestClose();
        break;
      case Kind::Wait:
        WaitFor(c);
        break;
      default:
        // Kinds not handled above are expectations, which step no frame.
        Check(c);
    }
  }

 private:
  // Down for one frame, up the next; `seen`, the frame whose picture the
  // press saw, when it is not the picture of all done so far.
  void Tap(Vec2 at, std::optional<long long> seen = std::nullopt) {
    // Stays set after the tap, so the pointer rests here in later frames until another command
    // moves it.
    pointer_ = at;
    InputFrame down;
    down.pointerPressed = down.pointerDown = true;
    down.pressSeenFrame = seen;
    Frame(down);
    InputFrame up;
    up.pointerReleased = true;
    Frame(up);
  }

  // Down at the start, six frames held while the pointer moves on, up at
  // the end: the board sees the press, the pointer held and the release.
  void Drag(const Command& c) {
    Vec2 from{c.x, c.y}, to{c.x2, c.y2};
    // With names given, the places called c.name and c.text replace the coordinates. Both are
    // looked up before the press, so a drag with an unknown end sends no input at all.
    if (!c.name.empty()) {
      const std::optional<Vec2> a = loop_.Locate(c.name), b = loop_.Locate(c.text);
      if (!a || !b)
        throw CommandFailed{"nothing on screen '" + loop_.GetEngine().CurrentScreen() +
                            "' places " + (a ? c.text : c.name) +
                            " (it draws no board, or has not drawn one yet)"};
      from = *a;
      to = *b;
    }
    constexpr int kSteps = 6;
    pointer_ = from;
    InputFrame down;
    down.pointerPressed = down.pointerDown = true;
    Frame(down);
    // The pointer moves in equal steps: from x 0 to x 60 it is held at 10, 20 and so on up to 60.
    // The last step reaches the target, so the release happens there, and the whole drag takes
    // eight frames.
    for (int k = 1; k <= kSteps; ++k) {
      const float t = static_cast<float>(k) / kSteps;
      pointer_ = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
      InputFrame held;
      held.pointerDown = true;
      Frame(held);
    }
    InputFrame up;
    up.pointerReleased = true;
    Frame(up);
  }

  // Frames at the wall clock's pace until the check holds: the network
  // answers in real time, whatever the fixed step says.
  void WaitFor(const Command& c) {
    using Clock = std::chrono::steady_clock;
    // Measured on the steady clock, which changes to the system time do not move.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(c.seconds));
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameSeconds_));
    auto next = Clock::now();
    for (;;) {
      try {
        // Checked before any waiting, so a condition that already holds costs no frame, and a wait
        // of 0 seconds still gets one check. c.until must hold a command.
        Check(c.until.front());
        return;
      } catch (const CommandFailed& f) {
        // The deadline is looked at only after a failed check, so the message tells what was still
        // wrong at the end.
        if (Clock::now() >= deadline)
          throw CommandFailed{"waited " + FormatSeconds(c.seconds) + " s: " + f.message};
      }
      // Counted from the previous due time and not from now, so the time a frame takes does not
      // add up as delay. After a slow frame the due time may have passed already; sleep_until then
      // returns at once and the loop catches up.
      next += step;
      std::this_thread::sleep_until(next);
      Frame({});
    }
  }

  // Stream output drops trailing zeros: 3 seconds read "3", where std::to_string would give
  // "3.000000".
  static std::string FormatSeconds(double s) {
    std::ostringstream o;
    o << s;
    return o.str();
  }

  // Every frame of a run is stepped here. The caller fills in only what its command does, and the
  // pointer position and the frame length are always set from the Runner's own values. Once the
  // game has quit, a command that needs a frame fails, while checks that step none, such as
  // ExpectQuit, still work.
  void Frame(InputFrame f) {
    if (loop_.QuitRequested()) throw CommandFailed{"the game has quit"};
    f.pointerGui = pointer_;
    f.frameDuration = frameSeconds_;
    loop_.Step(f);
    drawnSinceResize_ = true;
  }

  // Never returns null. Whether the control is shown is left to the caller to check.
  Control* Named(const std::string& name) {
    Control* c = loop_.GetUi().Find(name);
    if (!c)
      throw CommandFailed{"no control named '" + name + "' on screen '" +
                          loop_.GetEngine().CurrentScreen() + "'"};
    return c;
  }

  // `index` counts from 1 among the matching buttons in tree order and must be at least 1: with
  // three matches, 2 picks matches[1]. A button matches by its own name or by the handler it is
  // bound to.
  Control& FindButton(const std::string& name, int index) {
    std::vector<Control*> matches;
    std::vector<std::string> shown;
    Walk(loop_.GetUi().Root(), [&](Control& c) {
      if (c.kind != ControlKind::Button || !c.ActiveInHierarchy() || c.pendingRemoval) return;
      // Gathers every button that could be pressed, whatever its name, for the failure message.
      if (c.interactable)
        shown.push_back(c.name + (c.handler.empty() ? "" : " (" + c.handler + ")"));
      if (c.interactable && (c.name == name || c.handler == name)) matches.push_back(&c);
    });
    if (static_cast<int>(matches.size()) >= index) return *matches[index - 1];
    std::string message = "no shown, interactable button named or bound to '" + name + "'";
    if (!matches.empty())
      message += " number " + std::to_string(index) + " (there are " +
                 std::to_string(matches.size()) + ")";
    message += "; buttons that can be pressed:";
    for (const auto& s : shown) message += " " + s + ";";
    if (shown.empty()) message += " none";
    throw CommandFailed{message};
  }

  // The first shown input of that name wins, so a hidden one with the same name earlier in the
  // tree does not get in the way.
  Control& FindInput(const std::string& name) {
    Control* found = nullptr;
    Walk(loop_.GetUi().Root(), [&](Control& c) {
      if (!found && c.kind == ControlKind::TextInput && c.name == name && c.ActiveInHierarchy())
        found = &c;
    });
    if (!found) {
      // Looked up again only to explain the failure: Named throws when there is no such control,
      // otherwise the message says whether it is hidden or of another kind.
      Control* any = Named(name);
      throw CommandFailed{"'" + name + "' is " +
                          (any->kind == ControlKind::TextInput ? "not shown" : "not a text input")};
    }
    if (!found->interactable) throw CommandFailed{"the input '" + name + "' is not interactable"};
    return *found;
  }

  // Returns quietly when the expectation holds and throws CommandFailed when it does not. No frame
  // is stepped, so WaitFor can repeat a check as often as it needs.
  void Check(const Command& c) {
    switch (c.kind) {
      case Kind::ExpectScreen: {
        const std::string& now = loop_.GetEngine().CurrentScreen();
        if (now != c.name)
          throw CommandFailed{"expected screen " + Quoted(c.name) + ", got " + Quoted(now)};
        break;
      }
      case Kind::ExpectText: {
        const Control* ctl = Named(c.name);
        if (ctl->text != c.text)
          throw CommandFailed{"expected text " + Quoted(c.text) + ", got " + Quoted(ctl->text)};
        break;
      }
      case Kind::ExpectVisible:
      case Kind::ExpectHidden: {
        const bool shown = Named(c.name)->ActiveInHierarchy();
        const bool want = c.kind == Kind::ExpectVisible;
        if (shown != want)
          throw CommandFailed{"expected '" + c.name + "' " + (want ? "shown" : "hidden") +
                              ", it is " + (shown ? "shown" : "hidden")};
        break;
      }
      case Kind::ExpectInteractable:
      case Kind::ExpectNotInteractable: {
        const bool on = Named(c.name)->interactable;
        const bool want = c.kind == Kind::ExpectInteractable;
        if (on != want)
          throw CommandFailed{"expected '" + c.name + "' " +
                              (want ? "interactable" : "not interactable") + ", it is " +
                              (on ? "interactable" : "not interactable")};
        break;
      }
      case Kind::ExpectFile: {
        auto text = loop_.GetStorage().Read(c.name);
        if (!text) throw CommandFailed{"the data folder has no file " + c.name};
        std::vector<std::string> lines;
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);) {
          // std::getline leaves the '\r' of a CRLF line ending in place, and with it no line would
          // equal the script's text.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line == c.text) return;
          lines.push_back(line);
        }
        std::string message = "no line of " + c.name + " equals " + Quoted(c.text) + "; its " +
                              std::to_string(lines.size()) + " lines:";
        for (size_t i = 0; i < lines.size() && i < 10; ++i) message += "\n  " + Quoted(lines[i]);
        if (lines.size() > 10) message += "\n  ...";
        throw CommandFailed{message};
      }
      case Kind::ExpectNoFile:
        if (loop_.GetStorage().Exists(c.name))
          throw CommandFailed{"the data folder has a file " + c.name};
        break;
      case Kind::ExpectGuiImage:
      case Kind::ExpectGuiText:
      case Kind::ExpectGuiShape: {
        const bool image = c.kind == Kind::ExpectGuiImage;
        const bool shape = c.kind == Kind::ExpectGuiShape;
        const std::string& want = image ? c.name : c.text;
        const char* what = image ? "image " : shape ? "shape " : "text ";
        std::vector<std::string> seen;
        for (const GuiCall& call : loop_.GetGui().Calls()) {
          const bool isImage =
              call.kind == GuiCall::Kind::Texture || call.kind == GuiCall::Kind::ImageButton;
          // Sorts the calls into three groups: images (textures and image buttons), shapes, and
          // the rest as text. A label reading like an image path therefore does not satisfy an
          // image check.
          if (isImage != image || (call.kind == GuiCall::Kind::Shape) != shape) continue;
          if (call.text == want) return;
          // Lists each text once, so an image drawn many times does not fill up the 40 entries of
          // the message.
          if (std::find(seen.begin(), seen.end(), call.text) == seen.end())
            seen.push_back(call.text);
        }
        std::string message =
            std::string("the last GUI pass drew no ") + what + Quoted(want) + "; it drew:";
        for (size_t i = 0; i < seen.size() && i < 40; ++i) message += " " + Quoted(seen[i]);
        if (seen.empty()) message += " none";
        throw CommandFailed{message};
      }
      case Kind::ExpectLog: {
        std::lock_guard lock(logMutex_);
        // The log is not cleared between checks, so a matching line from any earlier moment of the
        // run counts.
        if (std::find(log_.begin(), log_.end(), c.text) == log_.end())
          throw CommandFailed{"the debug log has no line " + Quoted(c.text) + " (" +
                              std::to_string(log_.size()) + " lines)"};
        break;
      }
      case Kind::ExpectFocus:
      case Kind::ExpectNoFocus: {
        const std::optional<std::string> at = loop_.KeyFocusName();
        const bool want = c.kind == Kind::ExpectFocus;
        // An empty optional differs from every string, so having no focus fails ExpectFocus even
        // when the expected text is empty.
        if (want ? at != c.text : at.has_value())
          throw CommandFailed{"expected the keyboard focus " +
                              (want ? "on " + Quoted(c.text) : std::string("nowhere")) +
                              ", it is " + (at ? "on " + Quoted(*at) : std::string("nowhere"))};
        break;
      }
      case Kind::ExpectClipboard: {
        const std::string text = loop_.GetEngine().ClipboardText();
        std::vector<std::string> lines;
        // Splits without adding an empty last line: "a\nb\n" gives "a" and "b", and an empty
        // clipboard gives no lines.
        for (size_t at = 0; at < text.size();) {
          const size_t nl = text.find('\n', at);
          lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
          if (nl == std::string::npos) break;
          at = nl + 1;
        }
        if (std::find(lines.begin(), lines.end(), c.text) != lines.end()) break;
        std::string message = "the clipboard has no line " + Quoted(c.text) + "; it holds " +
                              std::to_string(lines.size()) + " lines:";
        for (size_t i = 0; i < lines.size() && i < 10; ++i) message += "\n  " + Quoted(lines[i]);
        if (lines.size() > 10) message += "\n  ...";
        throw CommandFailed{message};
      }
      case Kind::ExpectQuit:
        if (!loop_.QuitRequested()) throw CommandFailed{"the game has not asked to quit"};
        break;
      case Kind::ExpectTidy:
        ExpectTidy();
        break;
      case Kind::ExpectSound:
      case Kind::ExpectNoSound:
        ExpectSound(c);
        break;
      default:
        break;
    }
  }

  // Against what the silent device heard since the last sound check passed.
  void ExpectSound(const Command& c) {
    SoundRecorder& heard = loop_.Sounds();
    const std::vector<SoundRequest>& requests = heard.Requests();
    const bool want = c.kind == Kind::ExpectSound;
    // A name that SoundNamed does not know gives an empty optional, which equals no request, so
    // ExpectSound then fails. ExpectNoSound does not use the name and wants the list empty.
    const std::optional<Sound> sound = SoundNamed(c.name);
    const bool found = want ? std::any_of(requests.begin(), requests.end(),
                                          [&](const SoundRequest& r) { return r.sound == sound; })
                            : requests.empty();
    if (found) {
      // Only a passed check clears the list, so a WaitFor loop loses no sound while it is still
      // failing. Clearing drops the other sounds as well: after sounds A and B, expecting A passes
      // and expecting B right after it fails.
      heard.Clear();
      return;
    }
    std::string message =
        want ? "no sound " + Quoted(c.name) + " was heard since the last sound check; "
             : "sounds were heard since the last sound check; ";
    message += loop_.GetAudio().Muted() ? "the game is muted; " : "";
    message += "heard:";
    for (size_t i = 0; i < requests.size() && i < 20; ++i)
      message += " " + std::string(SoundName(requests[i].sound)) + " (frame " +
                 std::to_string(requests[i].frame) + ")";
    if (requests.size() > 20) message += " ...";
    if (requests.empty()) message += " none";
    throw CommandFailed{message};
  }

  void ExpectTidy() {
    if (!drawnSinceResize_)
      throw CommandFailed{"nothing was drawn at " + std::to_string(width_) + "x" +
                          std::to_string(height_) + " yet: run a frame after the resize first"};
    Gui& gui = loop_.GetGui();
    // The retained controls and the calls of the last GUI pass are judged together as one scene at
    // the current size.
    const std::vector<std::string> problems =
        CheckTidy(GatherTidyScene(loop_.GetUi(), gui.Calls(), gui.Elements(), width_, height_));
    if (problems.empty()) return;
    constexpr size_t kShown = 40;
    std::string message = "screen '" + loop_.GetEngine().CurrentScreen() + "' at " +
                          std::to_string(width_) + "x" + std::to_string(height_) +
                          " is not tidy, " + std::to_string(problems.size()) +
                          (problems.size() == 1 ? " problem:" : " problems:");
    for (size_t i = 0; i < problems.size() && i < kShown; ++i) message += "\n  " + problems[i];
    if (problems.size() > kShown)
      message += "\n  ... and " + std::to_string(problems.size() - kShown) + " more";
    throw CommandFailed{message};
  }

  // Draws the loop's present view without stepping a frame, so taking a picture does not change
  // the course of the run.
  void Screenshot(const std::string& file) {
#ifdef SARNIVEL_HAVE_SDL
    std::string error;
    // Created at the first screenshot, so a script that takes none needs no offscreen target.
    if (!target_) {
      target_ = sdl::OffscreenTarget::Create(width_, height_, &error);
      if (!target_) throw CommandFailed{"cannot render offscreen: " + error};
      renderer_ = sdl::MakeSdlRenderer(target_->Window(), target_->Renderer(), opt_.loop.assetsDir);
    }
    // The size is adjusted only when a picture is taken, so several resizes in a row cost one at
    // most.
    if ((target_->Width() != width_ || target_->Height() != height_) &&
        !target_->Resize(width_, height_, &error))
      throw CommandFailed{"cannot resize the offscreen target: " + error};
    renderer_->Draw(loop_.View());
    if (!sdl::SaveScreenshot(target_->Renderer(), width_, height_, file, &error))
      throw CommandFailed{"cannot save " + file + ": " + error};
#else
    throw CommandFailed{"this build has no renderer for screenshots (" + file + ")"};
#endif
  }

  const HeadlessOptions& opt_;
  std::ostream& out_;
  // Must be declared before loop_, which is given its address on construction. Members are
  // destroyed in reverse order, so it also outlives the loop.
  NullRenderer files_;
  FrameLoop loop_;
  float frameSeconds_;
  int width_, height_;
  Vec2 pointer_{};
  bool drawnSinceResize_ = true;  // the last GUI pass is of the current size
  std::mutex logMutex_;
  std::vector<std::string> log_;
#ifdef SARNIVEL_HAVE_SDL
  std::unique_ptr<sdl::OffscreenTarget> target_;
  std::unique_ptr<Renderer> renderer_;  // drawn with target_'s renderer: goes first
#endif
};

}  // namespace

// Returns kScriptInvalid for a script that does not parse, before a Runner exists, so no command
// runs ahead of a syntax error further down. Otherwise the first failure ends the run with
// kRunFailed, and kRunPassed needs a clean Shutdown too.
int RunHeadlessText(const HeadlessOptions& options, std::string_view scriptText,
                    const std::string& scriptName,
                    const std::function<void(Engine&)>& registerScreens,
                    const std::function<void()>& beforeStart) {
  std::ostream& out = options.messages ? *options.messages : std::cerr;
  ParsedScript script = ParseScript(scriptText);
  if (!script.error.empty()) {
    out << scriptName << ": " << script.error << "\n";
    return kScriptInvalid;
  }
  Runner runner(options, out);
  // Declared after the runner and so destroyed before it: the sink refers to the runner and must
  // be removed while that still exists.
  LogCapture capture([&](std::string_view line) {
    runner.AddLog(line);
    out << "log: " << line << "\n";
  });
  // The screens have to be registered before Start, which loads the first one by name.
  if (registerScreens) registerScreens(runner.Loop().GetEngine());
  try {
    if (beforeStart) beforeStart();
    runner.Loop().Start(options.firstScreen, options.firstArguments);
  } catch (const std::exception& e) {
    out << scriptName << ": the first screen '" << options.firstScreen << "' failed: " << e.what()
        << "\n";
    return kRunFailed;
  }
  for (const Command& c : script.commands) {
    try {
      runner.Do(c);
    } catch (const CommandFailed& f) {
      out << scriptName << ":" << c.line << ": " << c.source << ": " << f.message << "\n";
      return kRunFailed;
    } catch (const std::exception& e) {
      out << scriptName << ":" << c.line << ": " << c.source << ": the game failed: " << e.what()
          << "\n";
      return kRunFailed;
    }
  }
  try {
    // Called explicitly inside the try so that an exception during OnApplicationQuit or the last
    // writes makes the run fail with a message.
    runner.Loop().Shutdown();
  } catch (const std::exception& e) {
    out << scriptName << ": the game failed while quitting: " << e.what() << "\n";
    return kRunFailed;
  }
  return kRunPassed;
}

int RunHeadless(const HeadlessOptions& options, const std::function<void(Engine&)>& registerScreens,
                const std::function<void()>& beforeStart) {
  std::ostream& out = options.messages ? *options.messages : std::cerr;
  // Opened in binary mode so that the parser gets the bytes as they are in the file on every
  // platform.
  std::ifstream in(options.scriptPath, std::ios::binary);
  if (!in.is_open()) {
    out << options.scriptPath << ": cannot read the script\n";
    return kScriptInvalid;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return RunHeadlessText(options, text.str(), options.scriptPath, registerScreens, beforeStart);
}

}  // namespace plat::headless
