#pragma once
// DejaVu Sans baked into the Dear ImGui atlas at the exact pixel sizes the
// screen asks for. Text drawn at a baked size maps glyphs one to one onto
// pixels, which keeps it crisp under the software renderer (it samples
// textures without filtering). Sizes are quantised so a handful of fonts
// serves a screen; the atlas grows on demand and is rebuilt between frames.
// Built with SARNIVEL_IMGUI_FREETYPE (and FreeType linked), glyphs are
// rasterised by FreeType with light hinting: even spacing and sharp stems at
// small sizes, where stb_truetype's unhinted glyphs look uneven.
#include <compare>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ImFont;
struct SDL_Renderer;

namespace plat::sdl {

struct FontKey {
  int px = 0;
  bool bold = false;
  auto operator<=>(const FontKey&) const = default;
};

class FontAtlas {
 public:
  // Works on the atlas of the ImGui context current at each call.
  explicit FontAtlas(SDL_Renderer* renderer);

  // The pixel size a requested size is drawn at: whole pixels, then steps of
  // about 5 %. `down` rounds towards the smaller step (used when shrinking
  // text to fit, so the result still fits).
  static int Quantize(float px, bool down = false);

  // Notes a size used by the frame being laid out.
  void Want(FontKey key) { wanted_.insert(key); }
  // True when a wanted size is not baked yet.
  bool NeedsRebuild() const;
  // Bakes the wanted sizes (and keeps earlier ones while the atlas stays
  // small), uploads the texture, and forgets the wanted set. Only between
  // ImGui frames.
  void Rebuild();
  void ForgetWanted() { wanted_.clear(); }

  // The font baked for a key, or the nearest baked one (then drawn scaled).
  ImFont* Font(FontKey key) const;
  // Width in pixels of text drawn at key.px.
  float TextWidth(FontKey key, const char* begin, const char* end) const;
  // Where to break text so that it fits maxWidth (word wrap), as ImGui does.
  const char* WrapPosition(FontKey key, const char* begin, const char* end, float maxWidth) const;

  bool HasRealFont() const { return !regular_.empty(); }

 private:
  SDL_Renderer* renderer_;
  std::vector<unsigned char> regular_, bold_;  // TTF files; the atlas only borrows them
  std::set<FontKey> wanted_;
  std::set<FontKey> refused_;  // left out of the last build (too many, too large): not asked again
  std::map<FontKey, ImFont*> baked_;
  bool built_ = false;
};

}  // namespace plat::sdl
