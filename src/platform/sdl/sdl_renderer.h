#pragma once
// Draws a FrameView (the retained layout, then the immediate-mode calls) with
// Dear ImGui draw lists onto an SDL_Renderer. Used by the desktop window and
// by the headless backend's screenshots alike.
//
// ImGui is only a drawing layer here: input reaches the game through the
// frame loop, never through ImGui widgets. The renderer uses the ImGui context
// that is current when it is made, or makes (and later destroys) its own, and
// initialises the SDL_Renderer backend of ImGui on it unless that is done.
#include <memory>
#include <string>

#include "platform/backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace plat::sdl {

class SdlRenderer final : public plat::Renderer {
 public:
  SdlRenderer(SDL_Window* window, SDL_Renderer* renderer, const std::string& assetsDir);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  // Clears the target and draws the frame; the caller presents (or reads the pixels).
  void Draw(const FrameView& view) override;
  // Draws only when the frame would look different from the last one drawn
  // (or after Invalidate); returns whether it drew, so an idle window need
  // not present at all.
  bool DrawIfChanged(const FrameView& view);
  // The target lost its contents (exposed, resized): the next frame is drawn.
  void Invalidate();

  bool ImageExists(const std::string& path) override;
  // The texture of <assetsDir>/images/<path>.png, loaded once; null when missing.
  SDL_Texture* Image(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<plat::Renderer> MakeSdlRenderer(SDL_Window* window, SDL_Renderer* renderer,
                                                const std::string& assetsDir);

}  // namespace plat::sdl
