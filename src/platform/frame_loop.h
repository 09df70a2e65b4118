#pragma once
// The backend-independent game loop: owns the engine, the current screen, its
// layout, the GUI recorder, storage and prefs. Backends create one, register
// screens (src/app does that), feed it input and draw its view.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/engine.h"

namespace plat {

struct LoopOptions {
  std::string assetsDir;          // holds layouts/ and images/
  std::string fallbackAssetsDir;  // searched second (the source tree's layouts), may be empty
  std::string dataDir;            // persistent data folder, created when missing
  int width = 540;
  int height = 960;
  bool sizeChosen = false;         // --size or a user resize: SetWindowSize is ignored
  std::optional<LocalDate> today;  // fixed date for scripted runs
  // Scripted runs and tests: every frame first waits for the data folder's
  // background writes, so a run's results come in the same frame every time.
  // The desktop turns this off: its frames never wait on the disk.
  bool awaitWritesEachFrame = true;
};

class FrameLoop {
 public:
  FrameLoop(LoopOptions options, Renderer* renderer);
  ~FrameLoop();
  FrameLoop(const FrameLoop&) = delete;
  FrameLoop& operator=(const FrameLoop&) = delete;

  Engine& GetEngine();
  // Loads the first screen (its layout and Start()) at once.
  void Start(std::string_view firstScreen, std::any arguments = {});
  // One whole frame in the documented order.
  void Step(const InputFrame& input);
  FrameView View();
  void Resize(int width, int height);
  bool QuitRequested() const;
  // The window's close request (its close button, the window manager,
  // SIGINT or SIGTERM; the script verb "close"): every live component hears
  // OnApplicationQuit at once, the data folder's writes are waited for and
  // their results (posted tasks) run, so what was saved is on disk and what
  // failed has been heard. Then the game quits and frames are not stepped
  // after it; but when a failed save waits for the player's answer
  // (Storage::UnsavedWork) the game goes on and QuitRequested() stays false.
  void RequestClose();
  // Called by SetWindowSize when the size was not chosen by the user.
  void OnSetWindowSize(std::function<void(int, int)> hook);
  void OnKeepAwake(std::function<void()> hook);
  // Called with the text a screen puts on the clipboard (the desktop's
  // SDL_SetClipboardText); the loop keeps the text in any case.
  void OnSetClipboard(std::function<void(const std::string&)> hook);
  // Called on the posting thread after a task was queued, so that a backend
  // can wake a waiting loop; it must be thread-safe and must not post.
  void OnPost(std::function<void()> hook);
  // Calls OnApplicationQuit on every live component, then waits for the data
  // folder's background writes. Posting ends first: tasks still queued are
  // dropped unrun, later posts are refused.
  void Shutdown();

  // Scripted input, carried out in the next frame's GUI pass as if the user did
  // it: a click on a retained button, or a text input set to a text whose
  // editing then ends.
  void QueueClick(Control& button);
  void QueueFill(Control& input, std::string text);
  // Some text input (retained or immediate-mode) has keyboard focus.
  bool TextFocus() const;
  // Where the keyboard focus (Tab) is: the retained control's name, or the
  // text (or image) of the GUI button or field; empty when it is nowhere.
  std::optional<std::string> KeyFocusName();
  // Frames stepped so far.
  long long FrameCount() const;
  // Asks every live component where `what` lies (Component::Locate); the
  // first answer wins.
  std::optional<Vec2> Locate(std::string_view what) const;
  Ui& GetUi();
  Gui& GetGui();
  Input& GetInput();
  Storage& GetStorage();
  Prefs& GetPrefs();
  Audio& GetAudio();
  // Where audible sounds go; null (the default) is the silent recorder.
  void SetAudioDevice(AudioDevice* device);
  // What the silent recorder was asked; nothing while another device plays.
  SoundRecorder& Sounds();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
