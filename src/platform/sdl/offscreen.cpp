/*
 * Creates a hidden window with a software renderer on SDL's offscreen driver and saves what was
 * drawn as a PNG. Create sets the driver hints, starts SDL video and builds window and renderer in
 * that order; the destructor undoes it in reverse. SaveScreenshot reads the pixels into a surface,
 * encodes them in memory through a custom SDL stream, and then writes the finished bytes to disk.
 * Failures come back as null or false, with the reason in an optional error string.
 */
#include "platform/sdl/offscreen.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace plat::sdl {
namespace {

// Callers may pass a null error pointer when they don't need the reason.
void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Inclusive limit per side, checked by both Create and Resize.
constexpr int kMaxSide = 16384;

// A growable in-memory SDL_RWops: the PNG is encoded here first, so that the
// writes to the file itself can all be checked (SDL's file stream reports no
// failure of its final flush, and a full disk would go unnoticed).
struct MemoryOut {
  std::string bytes;
  // Read and write position; after a seek it may lie beyond the end of bytes.
  size_t at = 0;
};

Sint64 MemSize(SDL_RWops* rw) {
  return static_cast<Sint64>(static_cast<MemoryOut*>(rw->hidden.unknown.data1)->bytes.size());
}

// Seeking before the start fails and leaves the position alone. Seeking past the end is allowed,
// and the buffer grows only at the next write.
Sint64 MemSeek(SDL_RWops* rw, Sint64 offset, int whence) {
  MemoryOut& m = *static_cast<MemoryOut*>(rw->hidden.unknown.data1);
  const Sint64 base = whence == RW_SEEK_SET   ? 0
                      : whence == RW_SEEK_CUR ? static_cast<Sint64>(m.at)
                                              : static_cast<Sint64>(m.bytes.size());
  if (base + offset < 0) return -1;
  m.at = static_cast<size_t>(base + offset);
  return static_cast<Sint64>(m.at);
}

size_t MemRead(SDL_RWops* rw, void* out, size_t size, size_t count) {
  MemoryOut& m = *static_cast<MemoryOut*>(rw->hidden.unknown.data1);
  if (size == 0 || m.at >= m.bytes.size()) return 0;
  // Counts whole items, as SDL expects: with 10 bytes left and a size of 4, it copies 2 items and
  // advances by 8.
  const size_t n = std::min(count, (m.bytes.size() - m.at) / size);
  std::memcpy(out, m.bytes.data() + m.at, n * size);
  m.at += n * size;
  return n;
}

size_t MemWrite(SDL_RWops* rw, const void* in, size_t size, size_t count) {
  MemoryOut& m = *static_cast<MemoryOut*>(rw->hidden.unknown.data1);
  const size_t n = size * count;
  // Grows the buffer only when the write passes its end, so going back to overwrite earlier bytes
  // keeps the rest. With 10 bytes stored and the position at 12, writing 3 bytes makes 15, and the
  // two skipped ones are zero.
  if (m.bytes.size() < m.at + n) m.bytes.resize(m.at + n);
  std::memcpy(m.bytes.data() + m.at, in, n);
  m.at += n;
  return count;
}

// Frees the stream object alone; the MemoryOut lives on EncodePng's stack and is read after the
// close.
int MemClose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

// The surface as PNG bytes; false with the reason in *error.
bool EncodePng(SDL_Surface* surface, std::string& png, std::string* error) {
  MemoryOut out;
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SetError(error, std::string("memory stream: ") + SDL_GetError());
    return false;
  }
  rw->size = MemSize;
  rw->seek = MemSeek;
  rw->read = MemRead;
  rw->write = MemWrite;
  rw->close = MemClose;
  rw->hidden.unknown.data1 = &out;
  // The final 1 makes SDL_image close the stream, so rw must not be used or freed after this call.
  const bool ok = IMG_SavePNG_RW(surface, rw, 1) == 0;
  if (!ok) {
    SetError(error, std::string("encoding PNG: ") + IMG_GetError());
    return false;
  }
  png = std::move(out.bytes);
  return true;
}

// Writes the bytes to `path`, checking every write and the close. A regular
// file left half written is removed; a device such as /dev/full is left alone.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, "writing " + path + ": " + std::generic_category().message(errno));
    return false;
  }
  int err = 0;
  // write may accept fewer bytes than asked, so the loop carries on from done until all are out or
  // an error is set.
  for (size_t done = 0; done < bytes.size() && err == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero sets no errno and would loop forever, so it is treated as an I/O
    // error.
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  struct stat st {};
  // Has to be asked while the descriptor is still open; the answer decides whether a failed file
  // may be removed.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Close can report a delayed write error, but an earlier error is kept since it is nearer the
  // cause.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    if (regular) ::unlink(path.c_str());
    SetError(error, "writing " + path + ": " + std::generic_category().message(err));
    return false;
  }
  return true;
}

}  // namespace

// The hints must come before SDL_InitSubSystem, which picks the video driver.
std::unique_ptr<OffscreenTarget> OffscreenTarget::Create(int width, int height,
                                                         std::string* error) {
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
  // Built only after the video subsystem has started, so the destructor's SDL_QuitSubSystem
  // matches one successful init, also on the early returns below.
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

// The renderer draws into the window and goes first; either may be null after a partly failed
// Create.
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
  // SDL_SetWindowSize returns nothing, so success is judged by the output size the renderer now
  // reports. The stored width and height change only once that matches.
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  if (w != width || h != height) {
    SetError(error, "offscreen resize to " + std::to_string(width) + "x" + std::to_string(height) +
                        " gave " + std::to_string(w) + "x" + std::to_string(h));
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

bool SaveScreenshot(SDL_Renderer* renderer, int w, int h, const std::string& pngPath,
                    std::string* error) {
  if (!renderer) {
    SetError(error, "no renderer");
    return false;
  }
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0) {
    SetError(error, std::string("renderer size: ") + SDL_GetError());
    return false;
  }
  // A request larger than the output is cut to it: 800x600 from a 640x480 target saves 640x480,
  // taken from the top left corner.
  w = std::min(w, outW);
  h = std::min(h, outH);
  if (w <= 0 || h <= 0) {
    SetError(error, "nothing to capture (" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return false;
  }
  const std::filesystem::path path(pngPath);
  if (path.has_parent_path()) {
    std::error_code ec;
    // A folder that already exists is not an error here.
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
  std::string png;
  bool ok = SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_RGB24, surface->pixels,
                                 surface->pitch) == 0;
  if (!ok) SetError(error, std::string("reading pixels: ") + SDL_GetError());
  // Each step runs only if the one before succeeded, so the first error message is not overwritten
  // and no file is opened unless a complete PNG is ready.
  ok = ok && EncodePng(surface, png, error);
  SDL_FreeSurface(surface);
  return ok && WriteWhole(pngPath, png, error);
}

}  // namespace plat::sdl
