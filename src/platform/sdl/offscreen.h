#pragma once
// Rendering without a display, for the headless backend's screenshots: an
// invisible window on SDL's "offscreen" video driver with the software
// renderer (no X server, no GPU). The pixels are read back and saved as PNG.
//
// How the headless backend uses it:
//   std::string error;
//   auto target = plat::sdl::OffscreenTarget::Create(width, height, &error);
//   if (!target) { /* report error, e.g. "screenshot: " + error */ }
//   auto renderer = plat::sdl::MakeSdlRenderer(target->Window(), target->Renderer(), assetsDir);
//   plat::FrameLoop loop(options, renderer.get());   // ImageExists works from here on
//   ...
//   // on "screenshot FILE" (drawing only then keeps scripted runs fast):
//   renderer->Draw(loop.View());
//   if (!plat::sdl::SaveScreenshot(target->Renderer(), width, height, file, &error)) { /* fail */ }
//   // on a size change: target->Resize(w, h); loop.Resize(w, h);
// Destroy the renderer (and its textures) before the target. Create() sets
// the video driver hints itself and must run before anything else in the
// process initialises SDL video; several targets may exist one after another
// or at once (SDL video is reference counted).
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace plat::sdl {

class OffscreenTarget {
 public:
  // Null on failure, with the reason in *error.
  static std::unique_ptr<OffscreenTarget> Create(int width, int height, std::string* error);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  SDL_Window* Window() const { return window_; }
  SDL_Renderer* Renderer() const { return renderer_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The renderer and its textures stay valid.
  bool Resize(int width, int height, std::string* error);

 private:
  OffscreenTarget() = default;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  int width_ = 0, height_ = 0;
};

// Reads the w x h pixels drawn so far (call before SDL_RenderPresent) and
// writes them as an RGB PNG, creating missing parent folders. False with the
// reason in *error when anything fails.
bool SaveScreenshot(SDL_Renderer* renderer, int w, int h, const std::string& pngPath,
                    std::string* error);

}  // namespace plat::sdl
