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

bool Clickable(const Control& c) {
  return c.kind == ControlKind::Button && c.interactable && !c.pendingRemoval && c.ActiveInHierarchy();
}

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
    routines.push_back(std::make_unique<RoutineEntry>(RoutineEntry{owner, std::move(routine), frame, false}));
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
  int WheelSteps() const override { return in.wheel; }
  bool KeyPressed(Key key) const override { return std::find(in.keys.begin(), in.keys.end(), key) != in.keys.end(); }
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
    auto next = std::make_unique<RetainedUi>(layouts.Load(registered.layout), &layouts, opt.width, opt.height);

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
      if (!*slot) problems.push_back("control '" + elementName + "' asked for by a component is not in the layout");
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
      const bool due = !e.started || (promise.waitUntil ? promise.waitUntil()
                                                        : time + 1e-9 >= promise.resumeAt);
      if (!due) continue;
      e.started = true;
      promise.waitUntil = nullptr;
      promise.resumeAt = 0;
      e.routine.handle_.resume();
    }
    std::erase_if(routines, [](const std::unique_ptr<RoutineEntry>& r) { return r->routine.Done(); });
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
      if (in.enter) EndEdit(f);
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
    time += std::max(0.0f, input.frameDuration);
    seen = in.pressSeenFrame.value_or(frame);
    // A press that began before this screen was shown belongs to the last one
    // (the second press of a double click that loaded it): nothing here takes it.
    if (in.pointerPressed && seen < screenFrame) in.pointerPressed = false;

    if (opt.awaitWritesEachFrame) storage.WaitForBackground();
    // Taken at once: what these tasks post waits for the next frame.
    for (auto& task : mailbox->Take()) task();
    for (Component* c : Live()) c->Update();
    RunRoutines();

    GuiPassInput passInput{in.pointerPressed, in.pointerReleased, in.pointerGui, {}, 0, false};
    passInput.frame = frame;
    passInput.seenFrame = seen;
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
  return {impl_->opt.width, impl_->opt.height, impl_->ui.get(), &impl_->gui.Calls(), impl_->ui->Focused(),
          impl_->time};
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
void FrameLoop::OnSetWindowSize(std::function<void(int, int)> hook) { impl_->setSizeHook = std::move(hook); }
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

Engine& GetEngine() { return Active(); }
Input& GetInput() { return Active(); }
Gui& GetGui() { return Active().gui; }
Ui& GetUi() { return *Active().ui; }
Storage& GetStorage() { return Active().storage; }
Prefs& GetPrefs() { return Active().prefs; }

void Routine::promise_type::unhandled_exception() { throw; }

void WaitSeconds::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  h.promise().waitUntil = nullptr;
  h.promise().resumeAt = (active ? active->time : 0) + seconds;
}

void WaitUntil::await_suspend(std::coroutine_handle<Routine::promise_type> h) const {
  h.promise().waitUntil = condition;
}

}  // namespace plat
