#include "platform/sdl/desktop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/frame_loop.h"
#include "platform/log.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_renderer.h"

namespace plat::sdl {
namespace {

constexpr double kFramePeriod = 1.0 / 60.0;
constexpr Uint32 kHiddenWaitMs = 100;
// A stall longer than this (debugger, suspend) is not a frame of play.
constexpr float kMaxFrameDuration = 1.0f;

struct SdlSession {
  bool ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0;
  ~SdlSession() {
    if (ok) SDL_Quit();
  }
};

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

// Window coordinates (events, SDL_SetWindowSize) against renderer pixels
// (the GUI); they differ on high-density displays.
struct PixelScale {
  float x = 1, y = 1;
  void Update(SDL_Window* window, SDL_Renderer* renderer) {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    x = ww > 0 && ow > 0 ? static_cast<float>(ow) / ww : 1.0f;
    y = wh > 0 && oh > 0 ? static_cast<float>(oh) / wh : 1.0f;
  }
};

// Which frame's picture was on the screen at a moment: a press queued during
// a slow frame, or held back to the next one, began before that frame's
// picture was shown.
class ShownFrames {
 public:
  void Shown(long long frame, Uint32 ticks) {
    shown_[next_] = {frame, ticks};
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
  }
  // The last frame shown at or before `ticks` (SDL event time).
  long long At(Uint32 ticks) const {
    long long oldest = 0;
    for (int i = 1; i <= count_; ++i) {
      const Entry& e = shown_[(next_ - i + kKept) % kKept];
      if (SDL_TICKS_PASSED(ticks, e.ticks)) return e.frame;
      oldest = e.frame - 1;
    }
    return oldest;
  }

 private:
  static constexpr int kKept = 32;
  struct Entry {
    long long frame = 0;
    Uint32 ticks = 0;
  };
  Entry shown_[kKept];
  int next_ = 0, count_ = 0;
};

std::optional<Key> KeyOf(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return LetterKey(static_cast<char>('A' + (sym - SDLK_a)));
  switch (sym) {
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return Key::Escape;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    default:
      return std::nullopt;
  }
}

KeyMods ModsOf(Uint16 mod) {
  KeyMods m = kNoMods;
  if (mod & KMOD_SHIFT) m = m | kShift;
  // Command on macOS does what Ctrl does elsewhere.
  if (mod & (KMOD_CTRL | KMOD_GUI)) m = m | kCtrl;
  if (mod & KMOD_ALT) m = m | kAlt;
  return m;
}

// Turns SDL events into one frame's input. A second press (or release) in
// the same frame is held back for the next frame so no click is lost.
class InputCollector {
 public:
  // False when the event must wait for the next frame.
  bool Apply(const SDL_Event& e, InputFrame& in, const PixelScale& scale,
             const ShownFrames& shown) {
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        if (in.pointerPressed || in.pointerReleased) return false;
        pointer_ = {e.button.x * scale.x, e.button.y * scale.y};
        down_ = true;
        in.pointerPressed = true;
        // The second press of a double click belongs to the gesture the first
        // began: what appeared after the first press was not what it aimed at.
        const long long seen = shown.At(e.button.timestamp);
        in.pressSeenFrame = e.button.clicks >= 2 ? std::min(seen, lastPressSeen_) : seen;
        lastPressSeen_ = seen;
        break;
      }
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        if (in.pointerReleased) return false;
        if (!in.pointerPressed) pointer_ = {e.button.x * scale.x, e.button.y * scale.y};
        down_ = false;
        in.pointerReleased = true;
        break;
      case SDL_MOUSEMOTION:
        // The frame of a press reports where the press was.
        if (!in.pointerPressed) pointer_ = {e.motion.x * scale.x, e.motion.y * scale.y};
        break;
      case SDL_KEYDOWN:
        if (const std::optional<Key> key = KeyOf(e.key.keysym.sym))
          in.keys.push_back({*key, ModsOf(e.key.keysym.mod), e.key.repeat != 0});
        switch (e.key.keysym.sym) {
          case SDLK_ESCAPE:
          case SDLK_AC_BACK:
            if (!e.key.repeat) in.backKey = true;
            break;
          case SDLK_BACKSPACE:
            ++in.backspaces;
            break;
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
            if (!e.key.repeat) in.enter = true;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEWHEEL:
        in.wheel += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        break;
      case SDL_TEXTINPUT:
        in.typedText += e.text.text;
        break;
      case SDL_WINDOWEVENT:
        // Focus lost with the button held: the release will never come.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) down_ = false;
        break;
      default:
        break;
    }
    in.pointerDown = down_;
    in.pointerGui = pointer_;
    return true;
  }
  void Carry(InputFrame& in) const {
    in.pointerDown = down_;
    in.pointerGui = pointer_;
  }

 private:
  Vec2 pointer_{};
  bool down_ = false;
  long long lastPressSeen_ = 0;
};

// An OpenGL renderer that runs on the CPU (Mesa's llvmpipe in a VM, under
// Xvfb, over remote desktops) costs several cores for what SDL's own software
// renderer does with a fraction of one.
bool IsSoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  const std::string_view name = info.name;
  if (name != "opengl" && name != "opengles2") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* text = getString(kGlRenderer);
  if (!text) return false;
  const std::string_view gl = reinterpret_cast<const char*>(text);
  for (std::string_view cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (gl.find(cpu) != std::string_view::npos) return true;
  return false;
}

// Wakes the main loop at once when a task is posted from any thread: a hidden
// window's event wait returns on a pushed SDL event, a shown window's sleep
// between frames on the condition. One wake a frame is enough.
class Waker {
 public:
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      if (pending_) return;
      pending_ = true;
    }
    posted_.notify_one();
    if (eventType_ == kNoEventType) return;
    SDL_Event e{};
    e.type = eventType_;
    // A full queue only delays the wake: the hidden wait checks Pending() too.
    SDL_PushEvent(&e);
  }
  bool Pending() {
    std::lock_guard lock(mutex_);
    return pending_;
  }
  // Before a frame: what was posted until now runs in it.
  void Reset() {
    std::lock_guard lock(mutex_);
    pending_ = false;
  }
  void Sleep(Uint32 ms) {
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pending_; });
  }

 private:
  static constexpr Uint32 kNoEventType = static_cast<Uint32>(-1);
  const Uint32 eventType_ = SDL_RegisterEvents(1);
  std::mutex mutex_;
  std::condition_variable posted_;
  bool pending_ = false;
};

double Seconds(Uint64 ticks) {
  return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

}  // namespace

int RunDesktop(const DesktopOptions& options,
               const std::function<void(plat::Engine&)>& registerScreens,
               std::string_view firstScreen, const std::function<void()>& beforeStart) {
  // The first click on an unfocused window is a press like any other.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A game window should not switch a desktop compositor off.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SIGINT and SIGTERM come as SDL_QUIT, so they close the game as the
  // window's close button does and the match is saved.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "0", SDL_HINT_OVERRIDE);
  SdlSession session;
  if (!session.ok) {
    std::fprintf(stderr, "sarnivel: cannot start SDL video: %s\n", SDL_GetError());
    return 1;
  }

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const int width = std::clamp(options.width, 64, 16384);
  const int height = std::clamp(options.height, 64, 16384);
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> sdlRenderer;
  auto open = [&](bool software) {
    sdlRenderer.reset();
    window.reset(SDL_CreateWindow("Sarnivel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, flags));
    if (!window) return;
    SDL_SetWindowMinimumSize(window.get(), 160, 160);
    if (!software)
      sdlRenderer.reset(SDL_CreateRenderer(window.get(), -1,
                                           SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!sdlRenderer)
      sdlRenderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  };
  open(false);
  // Unless the user picked a driver, a GPU emulated on the CPU gives way to
  // the plain software renderer, with its window surface kept off OpenGL too.
  const char* chosenDriver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (sdlRenderer && !(chosenDriver && *chosenDriver) && IsSoftwareGl(sdlRenderer.get())) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    open(true);
  }
  if (!window) {
    std::fprintf(stderr, "sarnivel: cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  if (!sdlRenderer) {
    std::fprintf(stderr, "sarnivel: cannot create a renderer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window.get());

  SdlRenderer renderer(window.get(), sdlRenderer.get(), options.assetsDir);
  PixelScale scale;
  scale.Update(window.get(), sdlRenderer.get());
  int guiW = 0, guiH = 0;
  SDL_GetRendererOutputSize(sdlRenderer.get(), &guiW, &guiH);

  plat::LoopOptions loopOptions;
  loopOptions.assetsDir = options.assetsDir;
  loopOptions.dataDir = options.dataDir;
  loopOptions.width = guiW;
  loopOptions.height = guiH;
  loopOptions.sizeChosen = options.sizeChosen || options.fullscreen;
  loopOptions.today = options.today;
  loopOptions.awaitWritesEachFrame = false;  // saves run beside the frames
  // Outlives the loop, whose end stops the wakes.
  Waker waker;
  // Outlives the loop too, which plays on it. No device: the game is silent.
  std::string noSound;
  const std::unique_ptr<SdlAudio> audio = SdlAudio::Open(&noSound);
  plat::FrameLoop loop(loopOptions, &renderer);
  loop.OnPost([&waker] { waker.Wake(); });
  if (audio)
    loop.SetAudioDevice(audio.get());
  else
    plat::DebugLog("No sound: " + noSound);

  // Once the user (or the window manager) has sized the window, the game's
  // own size requests are ignored; the loop already ignores them when the
  // size came from the command line.
  bool userSized = loopOptions.sizeChosen;
  std::optional<std::pair<int, int>> requestedSize;
  loop.OnSetWindowSize([&](int w, int h) {
    if (userSized || w <= 0 || h <= 0) return;
    float ww = w / scale.x, wh = h / scale.y;
    // Keep the asked proportions but stay on the display.
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(window.get());
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 &&
        usable.h > 0) {
      int top = 0;
      SDL_GetWindowBordersSize(window.get(), &top, nullptr, nullptr, nullptr);
      const float fit = std::min({1.0f, usable.w / ww, (usable.h - top) / wh});
      ww *= fit;
      wh *= fit;
    }
    const int iw = std::max(160, static_cast<int>(ww)), ih = std::max(160, static_cast<int>(wh));
    int cw = 0, ch = 0;
    SDL_GetWindowSize(window.get(), &cw, &ch);
    if (cw == iw && ch == ih) return;
    requestedSize = {iw, ih};
    SDL_SetWindowSize(window.get(), iw, ih);
    if (display >= 0)
      SDL_SetWindowPosition(window.get(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  });
  loop.OnKeepAwake([] { SDL_DisableScreenSaver(); });
  loop.OnSetClipboard([](const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0)
      plat::DebugLog(std::string("clipboard: ") + SDL_GetError());
  });

  registerScreens(loop.GetEngine());
  if (beforeStart) beforeStart();
  loop.Start(firstScreen, options.firstArguments);
  SDL_StartTextInput();

  InputCollector collector;
  ShownFrames shownFrames;
  std::optional<SDL_Event> carried;
  Uint64 last = SDL_GetPerformanceCounter();
  double deadline = Seconds(last);
  bool running = true;
  while (running) {
    const bool hidden =
        (SDL_GetWindowFlags(window.get()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    // Nothing to show: sleep until something happens, but keep the game's
    // clocks and routines going a few times a second.
    if (hidden && !carried && !waker.Pending()) SDL_WaitEventTimeout(nullptr, kHiddenWaitMs);
    waker.Reset();

    InputFrame input;
    collector.Carry(input);
    if (carried) {
      collector.Apply(*carried, input, scale, shownFrames);
      carried.reset();
    }
    SDL_Event e;
    while (!carried && SDL_PollEvent(&e)) {
      // The close button, the window manager's close, SIGINT and SIGTERM.
      if (e.type == SDL_QUIT) {
        running = false;
        continue;
      }
      if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const bool ours = requestedSize && requestedSize->first == e.window.data1 &&
                              requestedSize->second == e.window.data2;
            if (!ours) userSized = true;
            requestedSize.reset();
            scale.Update(window.get(), sdlRenderer.get());
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(sdlRenderer.get(), &w, &h);
            if (w > 0 && h > 0 && (w != guiW || h != guiH)) {
              guiW = w;
              guiH = h;
              loop.Resize(w, h);
            }
            renderer.Invalidate();
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            renderer.Invalidate();
            break;
          default:
            break;
        }
      }
      if (!collector.Apply(e, input, scale, shownFrames)) carried = e;
    }
    if (!running) {
      // A close can be held back by a save that failed and waits for the player.
      loop.RequestClose();
      if (loop.QuitRequested()) break;
      running = true;
    }

    const Uint64 now = SDL_GetPerformanceCounter();
    input.frameDuration =
        std::clamp(static_cast<float>(Seconds(now - last)), 0.0f, kMaxFrameDuration);
    last = now;
    loop.Step(input);
    if (loop.QuitRequested()) break;

    if (hidden) continue;
    // An unchanged frame is neither drawn nor presented: an idle window costs
    // only the game's logic. Frames are compared by what they draw, so what a
    // posted task changed is drawn in the frame it ran.
    if (renderer.DrawIfChanged(loop.View())) SDL_RenderPresent(sdlRenderer.get());
    // Drawn or unchanged, this frame's picture is what the player sees now.
    shownFrames.Shown(loop.FrameCount(), SDL_GetTicks());

    // With vsync the present above already waited; without it (or when
    // nothing was presented) sleep to the next 60 Hz tick.
    deadline += kFramePeriod;
    const double t = Seconds(SDL_GetPerformanceCounter());
    if (t < deadline) {
      const Uint32 ms = static_cast<Uint32>((deadline - t) * 1000.0);
      if (ms > 0) waker.Sleep(ms);
    } else if (t > deadline + kFramePeriod) {
      deadline = t;  // fell behind: do not try to catch up
    }
  }

  SDL_StopTextInput();
  loop.Shutdown();
  return 0;
}

}  // namespace plat::sdl
