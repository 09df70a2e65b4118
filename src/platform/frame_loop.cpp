#include "platform/frame_loop.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_storage.h"
#include "platform/gui_recorder.h"
#include "platform/layout.h"
#include "platform/null_renderer.h"
#include "platform/retained_ui.h"

namespace plat {
namespace {

// Collects what the components of a screen offer and ask for.
class ScreenBinder : public Binder {
 public:
  void Handler(std::string_view name, std::function<void()> fn) override {
    if (!handlers.emplace(std::string(name), std::move(fn)).second)
      problems.push_back("handler '" + std::string(name) + "' is offered twice");
  }
  void Element(std::string_view name, Control*& slot) override {
    elements.emplace_back(std::string(name), &slot);
  }
  RetainedUi::HandlerTable handlers;
  std::vector<std::pair<std::string, Control**>> elements;
  std::vector<std::string> problems;
};

// A key a focused text field takes as typing or editing, so screens do not
// also answer it (an F typed into a name must not turn the board).
bool TypingKey(const KeyPress& k) {
  if (k.mods & (kCtrl | kAlt)) return false;
  switch (k.key) {
    case Key::Tab:
    case Key::Escape:
    case Key::PageUp:
    case Key::PageDown:
      return false;
    default:
      return true;
  }
}

bool Clickable(const Control& c) {
  return c.kind == ControlKind::Button && c.interactable && !c.pendingRemoval &&
         c.ActiveInHierarchy();
}

bool GuiStopKind(GuiCall::Kind k) {
  return k == GuiCall::Kind::Button || k == GuiCall::Kind::ImageButton ||
         k == GuiCall::Kind::TextField;
}

Vec2 Centre(const Rect& r) { return {r.x + r.w / 2.0f, r.y + r.h / 2.0f}; }

}  // namespace

// The loop's task queue. Posters may hold it past the loop's end, so the loop
// shares it and closes it when it shuts down.
struct TaskPoster::Mailbox {
  std::mutex mutex;
  std::vector<std::function<void()>> tasks;
  bool closed = false;
  // Apart from the queue so that taking the tasks never waits for a wake.
  std::mutex wakeMutex;
  std::function<void()> wake;

  std::vector<std::function<void()>> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(tasks, {});
  }
  void SetWake(std::function<void()> hook) {
    std::lock_guard lock(wakeMutex);
    std::lock_guard queueLock(mutex);
    if (!closed) wake = std::move(hook);
  }
  void Close() {
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      dropped.swap(tasks);
    }
    // Once this returns no wake runs, so the backend may end what it calls.
    std::lock_guard lock(wakeMutex);
    wake = nullptr;
  }  // the dropped tasks go outside the queue's lock: their captures may post
};

bool TaskPoster::Post(std::function<void()> task) const {
  if (!mailbox_ || !task) return false;
  {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->closed) return false;
    mailbox_->tasks.push_back(std::move(task));
  }
  std::lock_guard lock(mailbox_->wakeMutex);
  if (mailbox_->wake) mailbox_->wake();
  return true;
}

// Everything the loop owns; the services handed to components are its faces.
struct LoopCore : Engine, Input {
  LoopCore(LoopOptions o, Renderer* r)
      : opt(std::move(o)),
        renderer(r),
        layouts({opt.assetsDir, opt.fallbackAssetsDir}),
        files({opt.assetsDir, opt.fallbackAssetsDir}),
        storage(opt.dataDir.empty() ? DefaultDataDir() : opt.dataDir, opt.today),
        prefs(storage),
        audio(prefs, &recorder),
        ui(std::make_unique<RetainedUi>(nullptr, &layouts, opt.width, opt.height)) {}

  ~LoopCore() override {
    mailbox->Close();
    // Routines may refer to their owners, so they go first.
    routines.clear();
    screen.reset();
    kept.clear();
  }

  // Engine
  using Engine::LoadScreen;
  using Engine::RegisterScreen;
  void RegisterScreen(std::string name, std::string layout, ScreenFactory factory) override {
    screens[std::move(name)] = {std::move(layout), std::move(factory)};
  }
  void LoadScreen(std::string_view name, std::any arguments) override {
    pendingScreen = std::string(name);
    pendingArguments = std::move(arguments);
  }
  const std::any& ScreenArguments() const override { return arguments; }
  const std::string& CurrentScreen() const override { return currentName; }
  void KeepAcrossScreens(Component* component) override {
    if (!screen || !component) return;
    auto& list = screen->Components();
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == component; });
    if (it == list.end()) return;
    kept.push_back(std::move(*it));
    list.erase(it);
  }
  void StartRoutine(Component* owner, Routine routine) override {
    if (routine.Done()) return;
    routines.push_back(
        std::make_unique<RoutineEntry>(RoutineEntry{owner, std::move(routine), frame, false}));
  }
  void Quit() override { quit = true; }
  void Post(std::function<void()> task) override { TaskPoster(mailbox).Post(std::move(task)); }
  TaskPoster Poster() override { return TaskPoster(mailbox); }
  int ScreenWidth() const override { return opt.width; }
  int ScreenHeight() const override { return opt.height; }
  void KeepDisplayAwake() override {
    if (keepAwakeHook) keepAwakeHook();
  }
  void SetWindowSize(int width, int height) override {
    if (!opt.sizeChosen && setSizeHook && width > 0 && height > 0) setSizeHook(width, height);
  }
  void SetClipboardText(std::string_view text) override {
    clipboard = text;
    if (clipboardHook) clipboardHook(clipboard);
  }
  std::string ClipboardText() const override { return clipboard; }
  bool ImageExists(std::string_view imagePath) const override {
    const std::string path(imagePath);
    return renderer ? renderer->ImageExists(path) : files.ImageExists(path);
  }

  // Input
  bool PointerPressedThisFrame() const override { return in.pointerPressed; }
  bool PointerReleasedThisFrame() const override { return in.pointerReleased; }
  bool PointerDown() const override { return in.pointerDown; }
  // Pixel rows flip as indices: the top row (0) becomes height - 1, so a
  // press on the first row under the board never lands on the bottom rank.
  Vec2 PointerPosition() const override {
    return {in.pointerGui.x, static_cast<float>(opt.height - 1) - in.pointerGui.y};
  }
  bool BackKeyDown() const override { return in.backKey; }
  const std::vector<KeyPress>& KeysPressed() const override { return screenKeys; }
  bool EditEndedByEnter() const override { return endingByEnter; }
  int WheelSteps() const override { return in.wheel; }
  double TimeSinceStart() const override { return time; }
  float FrameDuration() const override { return in.frameDuration; }
  bool PointerOverUi() const override {
    Control* hit = ui->HitTest(in.pointerGui);
    return (hit && hit->interactable) || gui.Covers(in.pointerGui);
  }

  std::vector<Component*> Live() const {
    std::vector<Component*> all;
    if (screen)
      for (auto& c : screen->Components()) all.push_back(c.get());
    for (auto& c : kept) all.push_back(c.get());
    return all;
  }

  void LoadNow(const std::string& name, std::any startArguments) {
    auto found = screens.find(name);
    if (found == screens.end()) throw LayoutError("no screen named '" + name + "' is registered");
    // A copy: the factory may register screens anew.
    const Registered registered = found->second;
    // A layout that cannot be read fails the load before the old screen goes.
    const std::string where = layouts.PathOf(registered.layout);
    auto next = std::make_unique<RetainedUi>(layouts.Load(registered.layout), &layouts, opt.width,
                                             opt.height);

    if (screen) {
      std::vector<Component*> going;
      for (auto& c : screen->Components()) going.push_back(c.get());
      std::erase_if(routines, [&](const std::unique_ptr<RoutineEntry>& r) {
        return std::find(going.begin(), going.end(), r->owner) != going.end();
      });
      screen.reset();
    }

    ui = std::move(next);
    // Nothing of the new screen was on screen before this frame's picture.
    screenFrame = frame;
    shownSince.clear();
    handlers.clear();
    ui->SetHandlers(&handlers);
    gui.DropFocus();
    guiFocus.reset();
    keyClick = nullptr;
    screen = std::make_unique<Screen>(name);
    currentName = name;
    arguments = std::move(startArguments);
    registered.factory(*screen, arguments);

    ScreenBinder binder;
    for (auto& c : screen->Components()) c->Bind(binder);
    std::vector<std::string> problems = std::move(binder.problems);
    std::function<void(Control&)> wire = [&](Control& c) {
      for (const std::string* h : {&c.handler, &c.endEditHandler}) {
        if (h->empty()) continue;
        auto fn = binder.handlers.find(*h);
        if (fn == binder.handlers.end()) {
          problems.push_back("no component offers handler '" + *h + "' (control '" + c.name + "')");
        } else if (h == &c.handler) {
          c.onClick = fn->second;
        } else {
          c.onEndEdit = [f = fn->second](const std::string&) { f(); };
        }
      }
      for (auto& child : c.children) wire(*child);
    };
    wire(ui->Root());
    for (auto& [elementName, slot] : binder.elements) {
      *slot = ui->Find(elementName);
      if (!*slot)
        problems.push_back("control '" + elementName +
                           "' asked for by a component is not in the layout");
    }
    if (!problems.empty()) {
      std::string message = "screen '" + name + "' (" + where + "): ";
      for (size_t i = 0; i < problems.size(); ++i) message += (i ? "; " : "") + problems[i];
      throw LayoutError(message);
    }
    handlers = std::move(binder.handlers);

    // A component may keep itself across screens in Start(), leaving the list.
    std::vector<Component*> starting;
    for (auto& c : screen->Components()) starting.push_back(c.get());
    for (Component* c : starting) c->Start();
  }

  void RunRoutines() {
    const size_t count = routines.size();
    for (size_t i = 0; i < count; ++i) {
      RoutineEntry& e = *routines[i];
      if (e.startFrame >= frame || e.routine.Done()) continue;
      auto& promise = e.routine.handle_.promise();
      const bool due =
          !e.started || (promise.waitUntil ? promise.waitUntil() : time + 1e-9 >= promise.resumeAt);
      if (!due) continue;
      e.started = true;
      promise.waitUntil = nullptr;
      promise.resumeAt = 0;
      e.routine.handle_.resume();
    }
    std::erase_if(routines,
                  [](const std::unique_ptr<RoutineEntry>& r) { return r->routine.Done(); });
  }

  void EndEdit(Control* c) {
    if (!c) return;
    if (ui->Focused() == c) ui->SetFocused(nullptr);
    if (auto fn = c->onEndEdit) fn(std::string(c->text));
  }

  void Click(Control* c) {
    if (auto fn = c->onClick) fn();
  }

  // The frame from which a control has been shown and taking input without
  // a break; one shown in this frame is new.
  long long ShownSince(const Control& c) const {
    auto it = shownSince.find(&c);
    return it == shownSince.end() ? frame : it->second;
  }

  // After removals and loads: which buttons and inputs are shown now, and since when.
  void NoteShownControls() {
    std::unordered_map<const Control*, long long> now;
    std::function<void(const Control&)> walk = [&](const Control& c) {
      if (!c.active || c.pendingRemoval) return;
      if ((c.kind == ControlKind::Button || c.kind == ControlKind::TextInput) && c.interactable)
        now[&c] = ShownSince(c);
      for (const auto& child : c.children) walk(*child);
    };
    walk(ui->Root());
    shownSince = std::move(now);
  }

  // ---- keyboard focus ------------------------------------------------------
  // One place Tab stops: a retained control, or a button or field of the
  // last GUI pass known by its kind and rectangle.
  struct FocusStop {
    Control* control = nullptr;
    GuiCall::Kind kind = GuiCall::Kind::Button;
    Rect rect;
    bool Is(const FocusStop& o) const {
      return control ? control == o.control : !o.control && kind == o.kind && rect == o.rect;
    }
    bool IsButton() const {
      return control ? control->kind == ControlKind::Button : kind != GuiCall::Kind::TextField;
    }
  };

  // Every place the keyboard can reach, in reading order.
  std::vector<FocusStop> FocusOrder() {
    std::vector<FocusStop> stops;
    const std::vector<GuiCall>& calls = gui.Calls();
    for (Control* c : ui->KeyboardReachable()) {
      const Rect r = ui->ScreenRect(*c);
      // As for the pointer: a GUI button or field over it takes the press.
      if (!gui.Covers(Centre(r))) stops.push_back({c, GuiCall::Kind::Button, r});
    }
    // A dialog the GUI draws over the screen (an element marked over) with
    // buttons or fields of its own keeps the focus among them; the last drawn wins.
    const std::vector<GuiElementRecord>& elements = gui.Elements();
    auto dialogOf = [&](int element) {
      int found = -1;
      for (int e = element; e >= 0 && e < static_cast<int>(elements.size());) {
        const GuiElementRecord& record = elements[static_cast<size_t>(e)];
        if (record.element.over) found = e;
        e = record.parent;
      }
      return found;
    };
    std::vector<FocusStop> guiStops;
    std::vector<int> guiDialogs;
    for (const GuiCall& call : calls) {
      if (!GuiStopKind(call.kind) || call.rect.w <= 0 || call.rect.h <= 0) continue;
      const Vec2 c = Centre(call.rect);
      if (c.x < 0 || c.y < 0 || c.x >= opt.width || c.y >= opt.height) continue;
      const FocusStop stop{nullptr, call.kind, call.rect};
      if (std::none_of(guiStops.begin(), guiStops.end(),
                       [&](const FocusStop& s) { return s.Is(stop); })) {
        guiStops.push_back(stop);
        guiDialogs.push_back(dialogOf(call.element));
      }
    }
    const int dialog =
        guiDialogs.empty() ? -1 : *std::max_element(guiDialogs.begin(), guiDialogs.end());
    if (dialog >= 0) stops.clear();
    for (size_t i = 0; i < guiStops.size(); ++i)
      if (dialog < 0 || guiDialogs[i] == dialog) stops.push_back(guiStops[i]);
    std::vector<Rect> rects;
    rects.reserve(stops.size());
    for (const FocusStop& st : stops) rects.push_back(st.rect);
    std::vector<FocusStop> ordered;
    ordered.reserve(stops.size());
    for (size_t i : ReadingOrder(rects)) ordered.push_back(stops[i]);
    return ordered;
  }

  std::optional<FocusStop> KeyFocusStop() const {
    if (Control* c = ui->KeyFocus()) return FocusStop{c, GuiCall::Kind::Button, {}};
    return guiFocus;
  }
  void ClearKeyFocus() {
    ui->SetKeyFocus(nullptr);
    guiFocus.reset();
  }
  int IndexIn(const std::vector<FocusStop>& order, const FocusStop& stop) const {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i].Is(stop)) return static_cast<int>(i);
    return -1;
  }

  void MoveFocus(const std::vector<FocusStop>& order, bool back) {
    if (order.empty()) return;
    const int n = static_cast<int>(order.size());
    int at = -1;
    if (std::optional<FocusStop> now = KeyFocusStop()) {
      at = IndexIn(order, *now);
    } else if (ui->Focused()) {  // Tab out of a field the pointer chose
      at = IndexIn(order, {ui->Focused(), GuiCall::Kind::Button, {}});
    } else if (std::optional<Rect> field = gui.FocusedField()) {
      at = IndexIn(order, {nullptr, GuiCall::Kind::TextField, *field});
    }
    const FocusStop to =
        order[static_cast<size_t>(at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n)];
    // Leaving a field ends its editing, as a press elsewhere does.
    if (Control* f = ui->Focused(); f && f != to.control) EndEdit(f);
    if (std::optional<Rect> field = gui.FocusedField();
        field && !to.Is({nullptr, GuiCall::Kind::TextField, *field}))
      gui.DropFocus();
    ui->SetKeyFocus(to.control);
    guiFocus = to.control ? std::nullopt : std::optional<FocusStop>(to);
    if (to.control && to.control->kind == ControlKind::TextInput && ui->Contains(to.control)) {
      ui->SetFocused(to.control);
    } else if (!to.control && to.kind == GuiCall::Kind::TextField) {
      gui.FocusField(to.rect);
    }
  }

  // Tab and Shift+Tab move the focus, Enter or Space press the focused
  // button (or start editing the focused field). Returns which of this
  // frame's keys it took.
  std::vector<bool> KeyFocusInput() {
    std::vector<bool> taken(in.keys.size(), false);
    keyClick = nullptr;
    keyPressGui.reset();
    // The pointer takes over: the frame goes until the next Tab.
    if (in.pointerPressed) ClearKeyFocus();
    const bool asked = std::any_of(in.keys.begin(), in.keys.end(), [](const KeyPress& k) {
      return k.key == Key::Tab || k.key == Key::Enter || k.key == Key::Space;
    });
    if (!asked && !KeyFocusStop()) return taken;
    const std::vector<FocusStop> order = FocusOrder();
    // Hidden, disabled, covered or gone since: the focus is nowhere.
    if (std::optional<FocusStop> now = KeyFocusStop(); now && IndexIn(order, *now) < 0)
      ClearKeyFocus();
    for (size_t i = 0; i < in.keys.size(); ++i) {
      const KeyPress& k = in.keys[i];
      if (k.key == Key::Tab && (k.mods == kNoMods || k.mods == kShift)) {
        taken[i] = true;
        MoveFocus(order, k.mods == kShift);
        continue;
      }
      if ((k.key != Key::Enter && k.key != Key::Space) || k.mods != kNoMods) continue;
      const std::optional<FocusStop> now = KeyFocusStop();
      if (!now) continue;
      const int at = IndexIn(order, *now);
      if (at < 0) continue;
      const FocusStop& stop = order[static_cast<size_t>(at)];
      const bool editing = stop.control ? ui->Focused() == stop.control
                                        : gui.FocusedField() == std::optional<Rect>(stop.rect);
      if (editing) continue;  // typing: the field has it
      taken[i] = true;
      if (k.repeat) continue;  // a held key presses once
      if (stop.IsButton()) {
        if (stop.control)
          keyClick = stop.control;
        else
          keyPressGui = stop;
      } else if (stop.control) {
        ui->SetFocused(stop.control);
        gui.DropFocus();
      } else {
        gui.FocusField(stop.rect);
      }
      // The key pressed; it neither ends an edit nor types a blank.
      if (k.key == Key::Enter) in.enter = false;
      if (const size_t blank = in.typedText.find(' ');
          k.key == Key::Space && blank != std::string::npos)
        in.typedText.erase(blank, 1);
    }
    return taken;
  }

  std::optional<Rect> KeyFocusRect() {
    if (Control* c = ui->KeyFocus();
        c && c->interactable && !c->pendingRemoval && c->ActiveInHierarchy())
      return ui->ScreenRect(*c);
    if (guiFocus)
      for (const GuiCall& call : gui.Calls())
        if (call.kind == guiFocus->kind && call.rect == guiFocus->rect) return call.rect;
    return std::nullopt;
  }

  void RetainedInput() {
    if (gui.FocusTaken() && ui->Focused()) EndEdit(ui->Focused());
    if (in.pointerPressed) {
      ui->SetArmed(nullptr);
      Control* hit = gui.PressTaken() ? nullptr : ui->HitTest(in.pointerGui);
      // A control that appeared under the finger after the press began (the
      // next step's button where the last one was) waits for a press of its own.
      Control* target = hit && hit->interactable && ShownSince(*hit) <= seen ? hit : nullptr;
      if (ui->Focused() && ui->Focused() != target) EndEdit(ui->Focused());
      if (target && target->kind == ControlKind::TextInput) {
        ui->SetFocused(target);
        gui.DropFocus();
      } else if (target) {
        ui->SetArmed(target);
      }
    }
    if (Control* f = ui->Focused()) {
      EraseLastUtf8(f->text, in.backspaces);
      AppendUtf8(f->text, in.typedText, f->maxLength);
      if (in.enter) {
        endingByEnter = true;
        EndEdit(f);
        endingByEnter = false;
      }
    }
    if (in.pointerReleased) {
      Control* armed = ui->Armed();
      ui->SetArmed(nullptr);
      if (armed && !gui.ReleaseTaken() && Clickable(*armed) &&
          ui->ScreenRect(*armed).Contains(in.pointerGui.x, in.pointerGui.y))
        Click(armed);
    }
  }

  void Step(const InputFrame& input) {
    ++frame;
    in = input;
    audio.SetFrame(frame);
    MuteKey();
    time += std::max(0.0f, input.frameDuration);
    seen = in.pressSeenFrame.value_or(frame);
    // A press that began before this screen was shown belongs to the last one
    // (the second press of a double click that loaded it): nothing here takes it.
    if (in.pointerPressed && seen < screenFrame) in.pointerPressed = false;

    screenKeys.clear();
    const std::vector<bool> focusTook = KeyFocusInput();
    const bool typing = ui->Focused() || gui.HasFocus();
    for (size_t i = 0; i < in.keys.size(); ++i)
      if (!focusTook[i] && !(typing && TypingKey(in.keys[i]))) screenKeys.push_back(in.keys[i]);

    if (opt.awaitWritesEachFrame) storage.WaitForBackground();
    // Taken at once: what these tasks post waits for the next frame.
    for (auto& task : mailbox->Take()) task();
    for (Component* c : Live()) c->Update();
    RunRoutines();

    GuiPassInput passInput;
    passInput.pressed = in.pointerPressed;
    passInput.released = in.pointerReleased;
    passInput.pointer = in.pointerGui;
    passInput.frame = frame;
    passInput.seenFrame = seen;
    if (keyPressGui) {
      passInput.keyPressKind = keyPressGui->kind;
      passInput.keyPressRect = keyPressGui->rect;
    }
    // Keys go to whichever kind of field has the focus.
    if (!ui->Focused()) {
      passInput.typed = in.typedText;
      passInput.backspaces = in.backspaces;
      passInput.enter = in.enter;
    }
    gui.BeginPass(passInput);
    for (Component* c : Live()) c->OnGUI();
    gui.EndPass();
    RetainedInput();
    auto actions = std::move(queued);
    queued.clear();
    for (auto& action : actions) action();
    if (Control* k = std::exchange(keyClick, nullptr); k && ui->Contains(k) && Clickable(*k)) {
      if (ui->Focused() && ui->Focused() != k) EndEdit(ui->Focused());
      Click(k);
    }

    ui->RemovePending();
    if (Control* f = ui->Focused(); f && (!f->interactable || !f->ActiveInHierarchy())) EndEdit(f);
    if (pendingScreen) {
      std::string next = std::move(*pendingScreen);
      std::any nextArguments = std::move(pendingArguments);
      pendingScreen.reset();
      pendingArguments.reset();
      LoadNow(next, std::move(nextArguments));
    }
    NoteShownControls();
  }

  // The M key mutes and unmutes on every screen, unless it is typing into a field.
  void MuteKey() {
    if (ui->Focused() || gui.HasFocus() || in.typedText.empty()) return;
    const size_t presses = static_cast<size_t>(std::count_if(
        in.typedText.begin(), in.typedText.end(), [](char ch) { return ch == 'm' || ch == 'M'; }));
    if (presses % 2) audio.ToggleMuted();
    // Taken by the key: a field that gets the focus in this frame must not receive it.
    std::erase_if(in.typedText, [](char ch) { return ch == 'm' || ch == 'M'; });
  }

  struct RoutineEntry {
    Component* owner;
    Routine routine;
    long long startFrame;
    bool started;
  };

  LoopOptions opt;
  Renderer* renderer;
  LayoutLibrary layouts;
  mutable NullRenderer files;
  FileStorage storage;
  FilePrefs prefs;
  SoundRecorder recorder;  // the device unless a backend gives one
  PrefsAudio audio;
  GuiRecorder gui;
  std::unique_ptr<RetainedUi> ui;
  RetainedUi::HandlerTable handlers;
  struct Registered {
    std::string layout;
    ScreenFactory factory;
  };
  std::map<std::string, Registered, std::less<>> screens;
  std::unique_ptr<Screen> screen;
  std::vector<std::unique_ptr<Component>> kept;
  std::vector<std::unique_ptr<RoutineEntry>> routines;
  std::optional<std::string> pendingScreen;
  std::any pendingArguments;
  std::any arguments;
  std::string currentName;
  std::shared_ptr<TaskPoster::Mailbox> mailbox = std::make_shared<TaskPoster::Mailbox>();
  std::vector<std::function<void()>> queued;
  std::function<void(int, int)> setSizeHook;
  std::function<void()> keepAwakeHook;
  std::function<void(const std::string&)> clipboardHook;
  std::string clipboard;
  InputFrame in;
  std::vector<KeyPress> screenKeys;  // this frame's keys that no control took
  std::optional<FocusStop>
      guiFocus;                 // the keyboard focus on a GUI stop (a retained one: ui->KeyFocus())
  Control* keyClick = nullptr;  // the retained button Enter or Space pressed this frame
  bool endingByEnter = false;   // the end-edit handler running was called by Enter
  std::optional<FocusStop> keyPressGui;  // the GUI button they pressed
  long long frame = 0;
  long long seen = 0;         // the frame whose picture this frame's press saw
  long long screenFrame = 0;  // the frame at whose end the screen was loaded
  std::unordered_map<const Control*, long long> shownSince;
  double time = 0;
  bool quit = false;
  bool started = false;
  bool shutDown = false;
  LoopCore* previous = nullptr;
};

struct FrameLoop::Impl : LoopCore {
  using LoopCore::LoopCore;
};

namespace {
// The loop whose services the free functions hand out: the newest one alive.
LoopCore* active = nullptr;

LoopCore& Active() {
  if (!active) throw std::logic_error("no frame loop is running");
  return *active;
}
}  // namespace

FrameLoop::FrameLoop(LoopOptions options, Renderer* renderer)
    : impl_(std::make_unique<Impl>(std::move(options), renderer)) {
  impl_->previous = active;
  active = impl_.get();
}

FrameLoop::~FrameLoop() {
  if (active == impl_.get()) active = impl_->previous;
}

Engine& FrameLoop::GetEngine() { return *impl_; }

void FrameLoop::Start(std::string_view firstScreen, std::any arguments) {
  impl_->started = true;
  impl_->LoadNow(std::string(firstScreen), std::move(arguments));
  impl_->NoteShownControls();
}

void FrameLoop::Step(const InputFrame& input) { impl_->Step(input); }

FrameView FrameLoop::View() {
  FrameView v;
  v.width = impl_->opt.width;
  v.height = impl_->opt.height;
  v.ui = impl_->ui.get();
  v.guiCalls = &impl_->gui.Calls();
  v.focused = impl_->ui->Focused();
  v.time = impl_->time;
  v.keyFocus = impl_->KeyFocusRect();
  return v;
}

void FrameLoop::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  impl_->opt.width = width;
  impl_->opt.height = height;
  impl_->ui->Resize(width, height);
}

bool FrameLoop::QuitRequested() const { return impl_->quit; }

void FrameLoop::RequestClose() {
  LoopCore& core = *impl_;
  if (core.shutDown) return;
  for (Component* c : core.Live()) c->OnApplicationQuit();
  // The program must not end before what was saved is on disk, and a save
  // that failed must be heard: its result may ask the player first.
  core.storage.WaitForBackground();
  for (auto& task : core.mailbox->Take()) task();
  if (core.storage.UnsavedWork()) return;
  core.quit = true;
  core.shutDown = true;
  core.mailbox->Close();
  core.storage.WaitForBackground();
}
void FrameLoop::OnSetWindowSize(std::function<void(int, int)> hook) {
  impl_->setSizeHook = std::move(hook);
}
void FrameLoop::OnKeepAwake(std::function<void()> hook) { impl_->keepAwakeHook = std::move(hook); }
void FrameLoop::OnSetClipboard(std::function<void(const std::string&)> hook) {
  impl_->clipboardHook = std::move(hook);
}
void FrameLoop::OnPost(std::function<void()> hook) { impl_->mailbox->SetWake(std::move(hook)); }

void FrameLoop::Shutdown() {
  if (impl_->shutDown) return;
  impl_->shutDown = true;
  impl_->mailbox->Close();
  for (Component* c : impl_->Live()) c->OnApplicationQuit();
  // The program must not end before what was saved is on disk.
  impl_->storage.WaitForBackground();
}

void FrameLoop::QueueClick(Control& button) {
  LoopCore* impl = impl_.get();
  Control* target = &button;
  impl->queued.push_back([impl, target] {
    if (impl->ui->Focused() && impl->ui->Focused() != target) impl->EndEdit(impl->ui->Focused());
    impl->Click(target);
  });
}

void FrameLoop::QueueFill(Control& input, std::string text) {
  LoopCore* impl = impl_.get();
  Control* target = &input;
  impl->queued.push_back([impl, target, text = std::move(text)] {
    if (impl->ui->Focused() && impl->ui->Focused() != target) impl->EndEdit(impl->ui->Focused());
    target->text.clear();
    AppendUtf8(target->text, text, target->maxLength);
    impl->EndEdit(target);
  });
}

std::optional<std::string> FrameLoop::KeyFocusName() {
  LoopCore& core = *impl_;
  if (!core.KeyFocusRect()) return std::nullopt;
  if (Control* c = core.ui->KeyFocus()) return c->name;
  for (const GuiCall& call : core.gui.Calls())
    if (call.kind == core.guiFocus->kind && call.rect == core.guiFocus->rect) return call.text;
  return std::nullopt;
}

bool FrameLoop::TextFocus() const { return impl_->ui->Focused() || impl_->gui.HasFocus(); }
long long FrameLoop::FrameCount() const { return impl_->frame; }
std::optional<Vec2> FrameLoop::Locate(std::string_view what) const {
  for (const Component* c : impl_->Live())
    if (std::optional<Vec2> at = c->Locate(what)) return at;
  return std::nullopt;
}
Ui& FrameLoop::GetUi() { return *impl_->ui; }
Gui& FrameLoop::GetGui() { return impl_->gui; }
Input& FrameLoop::GetInput() { return *impl_; }
Storage& FrameLoop::GetStorage() { return impl_->storage; }
Prefs& FrameLoop::GetPrefs() { return impl_->prefs; }
Audio& FrameLoop::GetAudio() { return impl_->audio; }
void FrameLoop::SetAudioDevice(AudioDevice* device) {
  impl_->audio.SetDevice(device ? device : &impl_->recorder);
}
SoundRecorder& FrameLoop::Sounds() { return impl_->recorder; }

Engine& GetEngine() { return Active(); }
Input& GetInput() { return Active(); }
Gui& GetGui() { return Active().gui; }
Ui& GetUi() { return *Active().ui; }
Storage& GetStorage() { return Active().storage; }
Prefs& GetPrefs() { return Active().prefs; }
Audio& GetAudio() { return Active().audio; }

void Routine::promise_type::unhandled_exception() { throw; }

void WaitSeconds::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  h.promise().waitUntil = nullptr;
  h.promise().resumeAt = (active ? active->time : 0) + seconds;
}

void WaitUntil::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  h.promise().waitUntil = condition;
}

}  // namespace plat
