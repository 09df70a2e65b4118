#include "platform/sdl/offscreen.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace plat::sdl {
namespace {

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

constexpr int kMaxSide = 16384;

}  // namespace

std::unique_ptr<OffscreenTarget> OffscreenTarget::Create(int width, int height, std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    SetError(error, "bad offscreen size " + std::to_string(width) + "x" + std::to_string(height));
    return nullptr;
  }
  // Override, not just default: an SDL_VIDEODRIVER=x11 in the environment
  // must not make a scripted run depend on a display.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  // Pure software all the way (about half the cost of the accelerated framebuffer path).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SetError(error, std::string("SDL video (offscreen): ") + SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<OffscreenTarget> target(new OffscreenTarget());
  target->window_ = SDL_CreateWindow("Sarnivel", 0, 0, width, height, SDL_WINDOW_HIDDEN);
  if (!target->window_) {
    SetError(error, std::string("offscreen window: ") + SDL_GetError());
    return nullptr;  // the destructor releases the video subsystem
  }
  target->renderer_ = SDL_CreateRenderer(target->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!target->renderer_) {
    SetError(error, std::string("software renderer: ") + SDL_GetError());
    return nullptr;
  }
  target->width_ = width;
  target->height_ = height;
  return target;
}

OffscreenTarget::~OffscreenTarget() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool OffscreenTarget::Resize(int width, int height, std::string* error) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    SetError(error, "bad offscreen size " + std::to_string(width) + "x" + std::to_string(height));
    return false;
  }
  SDL_SetWindowSize(window_, width, height);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  if (w != width || h != height) {
    SetError(error, "offscreen resize to " + std::to_string(width) + "x" + std::to_string(height) + " gave " +
                        std::to_string(w) + "x" + std::to_string(h));
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool SaveScreenshot(SDL_Renderer* renderer, int w, int h, const std::string& pngPath, std::string* error) {
  if (!renderer) {
    SetError(error, "no renderer");
    return false;
  }
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0) {
    SetError(error, std::string("renderer size: ") + SDL_GetError());
    return false;
  }
  w = std::min(w, outW);
  h = std::min(h, outH);
  if (w <= 0 || h <= 0) {
    SetError(error, "nothing to capture (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return false;
  }
  const std::filesystem::path path(pngPath);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      SetError(error, "cannot create " + path.parent_path().string() + ": " + ec.message());
      return false;
    }
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  if (!surface) {
    SetError(error, std::string("surface: ") + SDL_GetError());
    return false;
  }
  const SDL_Rect area{0, 0, w, h};
  bool ok = SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_RGB24, surface->pixels, surface->pitch) == 0;
  if (!ok) {
    SetError(error, std::string("reading pixels: ") + SDL_GetError());
  } else if (IMG_SavePNG(surface, pngPath.c_str()) != 0) {
    ok = false;
    SetError(error, "writing " + pngPath + ": " + IMG_GetError());
  }
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace plat::sdl
