#pragma once
// Screens, components, the frame loop and resumable routines.
// Frame order: posted tasks, every Update(), then due routines, then one GUI pass
// (retained layout drawn first, OnGUI on top), then deferred removals and a
// pending screen load.
#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/storage.h"
#include "platform/ui.h"

namespace plat {

class Control;

// What a component exposes to its screen's layout: handlers by name, and the
// controls it needs by name. A layout naming a handler nobody offers, or a
// component asking for a control the layout lacks, fails the screen load.
class Binder {
 public:
  virtual ~Binder() = default;
  virtual void Handler(std::string_view name, std::function<void()> fn) = 0;
  virtual void Element(std::string_view name, plat::Control*& slot) = 0;
};

// A resumable routine: a C++20 coroutine driven by the frame loop.
class Routine {
 public:
  struct promise_type {
    std::function<bool()> waitUntil;  // resume when true
    double resumeAt = 0;              // or at this time since start
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  Routine() = default;
  explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  bool Done() const { return !handle_ || handle_.done(); }
  std::coroutine_handle<promise_type> handle_{};
};

// co_await WaitSeconds(1.0f): resumes on the first frame at least that much later.
struct WaitSeconds {
  float seconds;
  bool await_ready() const noexcept { return seconds <= 0; }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
  void await_resume() const noexcept {}
};
// co_await WaitUntil{[&]{ return request.Done(); }}: resumes on the first frame it holds.
struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const { return condition(); }
  void await_suspend(std::coroutine_handle<Routine::promise_type> h) const;
  void await_resume() const noexcept {}
};

class Component {
 public:
  virtual ~Component() = default;
  virtual void Bind(Binder&) {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGUI() {}
  virtual void OnApplicationQuit() {}
  // Where something this component draws lies, in GUI pixels, for scripted
  // input (a board screen answers "square XY"); nothing when it draws no such thing.
  virtual std::optional<Vec2> Locate(std::string_view /*what*/) const { return std::nullopt; }
};

class Screen {
 public:
  explicit Screen(std::string name) : name_(std::move(name)) {}
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    components_.push_back(std::move(c));
    return ref;
  }
  const std::string& Name() const { return name_; }
  std::vector<std::unique_ptr<Component>>& Components() { return components_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<Component>> components_;
};

// A handle on the frame loop's task queue that any thread may copy and keep,
// even past the loop's end: from the loop's Shutdown() on, posts are dropped.
class TaskPoster {
 public:
  struct Mailbox;
  TaskPoster() = default;  // posts nowhere
  explicit TaskPoster(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
  // Queues the task for the start of the loop's next frame. False when it was
  // dropped (empty task, loop shut down): then it is destroyed unrun, here.
  bool Post(std::function<void()> task) const;

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

class Engine {
 public:
  using ScreenFactory = std::function<void(Screen&, const std::any& arguments)>;
  virtual ~Engine() = default;
  // The factory adds the screen's components; its layout is
  // assets/layouts/LAYOUT.json (by default LAYOUT is the screen's name).
  virtual void RegisterScreen(std::string name, std::string layout, ScreenFactory factory) = 0;
  void RegisterScreen(std::string name, ScreenFactory factory) {
    std::string layout = name;
    RegisterScreen(std::move(name), std::move(layout), std::move(factory));
  }
  void RegisterScreen(std::string name, std::string layout, std::function<void(Screen&)> factory) {
    RegisterScreen(std::move(name), std::move(layout),
                   [f = std::move(factory)](Screen& s, const std::any&) { f(s); });
  }
  void RegisterScreen(std::string name, std::function<void(Screen&)> factory) {
    std::string layout = name;
    RegisterScreen(std::move(name), std::move(layout), std::move(factory));
  }
  // Takes effect at the end of the current frame, after the running step
  // returns. The arguments are the next screen's from its factory on.
  virtual void LoadScreen(std::string_view name, std::any arguments) = 0;
  void LoadScreen(std::string_view name) { LoadScreen(name, std::any()); }
  // The current screen's start arguments; empty when it was loaded without.
  virtual const std::any& ScreenArguments() const = 0;
  template <class T>
  const T* ScreenArgumentsAs() const {
    return std::any_cast<T>(&ScreenArguments());
  }
  virtual const std::string& CurrentScreen() const = 0;
  // Moves the component out of its screen so it survives screen changes.
  virtual void KeepAcrossScreens(Component* component) = 0;
  // Runs the routine from the next frame on; it ends with its owner's screen
  // unless the owner is kept across screens.
  virtual void StartRoutine(Component* owner, Routine routine) = 0;
  virtual void Quit() = 0;
  // From any thread: the task runs on the loop's thread at the start of its
  // next frame, before every Update(), in the order posted; one posted by a
  // running task waits for the following frame. Valid only while the engine
  // lives: a thread that may outlive it posts through a kept Poster().
  virtual void Post(std::function<void()> task) = 0;
  virtual TaskPoster Poster() = 0;

  // Screen and window.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual void KeepDisplayAwake() = 0;
  // Desktop only; ignored when the user or the command line chose a size.
  virtual void SetWindowSize(int width, int height) = 0;
  virtual bool ImageExists(std::string_view imagePath) const = 0;
  // The system clipboard: the desktop's own; without a window the text is
  // only kept, for scripts and tests to read back.
  virtual void SetClipboardText(std::string_view /*text*/) {}
  virtual std::string ClipboardText() const { return {}; }
};

// The services of the running backend. Components reach the platform only here.
Engine& GetEngine();
Input& GetInput();
Gui& GetGui();
Ui& GetUi();  // the current screen's layout
Storage& GetStorage();
Prefs& GetPrefs();
Audio& GetAudio();

}  // namespace plat
