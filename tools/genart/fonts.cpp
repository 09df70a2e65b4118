/*
 * Opens TrueType fonts and turns glyphs or text into coverage masks. SDL_ttf renders in white and
 * AlphaOf then copies just the alpha channel, so the colour is chosen later, when a mask is
 * painted. SDL_ttf must be initialised before a Font is made and shut down only after it is
 * destroyed.
 */
#include <SDL.h>
#include <SDL_ttf.h>

#include <stdexcept>

#include "art.h"

namespace genart {

namespace {

TTF_Font* Ttf(void* f) { return static_cast<TTF_Font*>(f); }

// The alpha channel of a rendered surface is the glyph's coverage.
Mask AlphaOf(SDL_Surface* rendered, const char* what) {
  if (rendered == nullptr)
    throw std::runtime_error(std::string("cannot render ") + what + ": " + TTF_GetError());
  // RGBA32 fixes the byte order as R, G, B, A on any machine, which is why alpha is read at offset
  // 3. The rendered surface belongs to this function and is freed before the check, so a failed
  // conversion does not leak it.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(rendered);
  if (s == nullptr)
    throw std::runtime_error(std::string("cannot convert ") + what + ": " + SDL_GetError());
  Mask m(s->w, s->h);
  const auto* pixels = static_cast<const uint8_t*>(s->pixels);
  for (int y = 0; y < s->h; ++y) {
    // Rows may be padded, so step by pitch and not by width times 4.
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) m.At(x, y) = static_cast<float>(row[x * 4 + 3]) / 255.0f;
  }
  SDL_FreeSurface(s);
  return m;
}

}  // namespace

Font::Font(const char* path, int pointSize) : font_(TTF_OpenFont(path, pointSize)) {
  if (font_ == nullptr)
    throw std::runtime_error(std::string("cannot open font ") + path + ": " + TTF_GetError());
  TTF_SetFontHinting(Ttf(font_), TTF_HINTING_LIGHT);
}

Font::~Font() { TTF_CloseFont(Ttf(font_)); }

Mask Font::Glyph(char32_t codepoint) const {
  return AlphaOf(TTF_RenderGlyph32_Blended(Ttf(font_), codepoint, SDL_Color{255, 255, 255, 255}),
                 "a glyph");
}

Mask Font::Text(const std::string& text) const {
  // SDL_ttf treats zero-width text as an error, so empty text gets a mask one pixel wide.
  if (text.empty()) return Mask(1, TTF_FontHeight(Ttf(font_)));
  return AlphaOf(TTF_RenderUTF8_Blended(Ttf(font_), text.c_str(), SDL_Color{255, 255, 255, 255}),
                 "text");
}

void Font::GlyphBox(char32_t codepoint, int& minx, int& maxx, int& miny, int& maxy) const {
  int advance = 0;
  if (TTF_GlyphMetrics32(Ttf(font_), codepoint, &minx, &maxx, &miny, &maxy, &advance) != 0) {
    throw std::runtime_error(std::string("the font lacks a chess glyph: ") + TTF_GetError());
  }
}

}  // namespace genart
