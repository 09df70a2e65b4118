#include "platform/sdl/font_atlas.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>

#include "backends/imgui_impl_sdlrenderer.h"
#ifdef SARNIVEL_IMGUI_FREETYPE
#include <imgui_freetype.h>
#endif

namespace plat::sdl {
namespace {

constexpr const char* kRegularPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Latin-1, typographic punctuation, arrows, check marks and the chess glyphs.
// Code points the font lacks are skipped by the atlas builder.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin + Latin-1 (accented names)
    0x2013, 0x2014,  // dashes
    0x2018, 0x201D,  // quotes
    0x2022, 0x2022,  // bullet (password dots)
    0x2026, 0x2026,  // ellipsis
    0x20AC, 0x20AC,  // euro
    0x2190, 0x2193,  // arrows
    0x25B2, 0x25B2, 0x25B6, 0x25B6, 0x25BC, 0x25BC, 0x25C0, 0x25C0,  // triangles
    0x2605, 0x2605,                                                  // star
    0x2654, 0x265F,                                                  // chess pieces
    0x2713, 0x2717,                                                  // check and cross marks
    0,
};

constexpr int kMinPx = 6;
constexpr int kMaxPx = 220;  // larger text is drawn scaled from this
constexpr int kLinearUpTo = 20;
constexpr double kStep = 1.05;
// Sum of px^2 over kept fonts; each unit is roughly 160 atlas texels.
constexpr long kKeepBudget = 50000;
// A frame asking for more sizes than this gets the nearest baked ones for the rest.
constexpr size_t kMaxKeys = 24;
constexpr FontKey kBaseKey{24, false};  // always baked, so measuring never lacks a font

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return {};
  return data;
}

long Cost(const std::set<FontKey>& keys) {
  long sum = 0;
  for (const FontKey& k : keys) sum += static_cast<long>(k.px) * k.px;
  return sum;
}

}  // namespace

FontAtlas::FontAtlas(SDL_Renderer* renderer) : renderer_(renderer) {
  regular_ = ReadFile(kRegularPath);
  bold_ = ReadFile(kBoldPath);
  if (regular_.empty()) {
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION,
                "font %s not found (package fonts-dejavu-core); using the built-in bitmap font",
                kRegularPath);
    bold_.clear();
  }
}

int FontAtlas::Quantize(float px, bool down) {
  if (!(px > kMinPx)) return kMinPx;  // also catches NaN
  if (px >= kMaxPx) return kMaxPx;
  if (px <= kLinearUpTo) return static_cast<int>(down ? std::floor(px) : std::lround(px));
  const double steps = std::log(px / kLinearUpTo) / std::log(kStep);
  const double n = down ? std::floor(steps + 1e-6) : std::round(steps);
  const int q = static_cast<int>(std::lround(kLinearUpTo * std::pow(kStep, n)));
  return std::clamp(q, kMinPx, kMaxPx);
}

bool FontAtlas::NeedsRebuild() const {
  if (!built_) return true;
  return std::any_of(wanted_.begin(), wanted_.end(),
                     [&](const FontKey& k) { return !baked_.count(k) && !refused_.count(k); });
}

void FontAtlas::Rebuild() {
  std::set<FontKey> keys = wanted_;
  keys.insert(kBaseKey);
  refused_.clear();
  while (keys.size() > kMaxKeys) {
    // Drop the largest sizes first: they cost the most atlas room.
    auto largest = std::max_element(keys.begin(), keys.end(),
                                    [](const FontKey& a, const FontKey& b) { return a.px < b.px; });
    refused_.insert(*largest);
    keys.erase(largest);
  }
  std::set<FontKey> merged = keys;
  for (const auto& [k, font] : baked_) merged.insert(k);
  // Keep what is already baked while the atlas stays small, so switching
  // between screens does not rebuild every time; drop it after a resize.
  if (Cost(merged) <= kKeepBudget && merged.size() <= kMaxKeys) keys = std::move(merged);
  if (!HasRealFont()) {
    // The bitmap font exists at one size; every key maps to it, drawn scaled.
    keys = {kBaseKey};
  }
  // A bold face missing on disk falls back to regular.
  if (bold_.empty()) {
    std::set<FontKey> plain;
    for (FontKey k : keys) plain.insert({k.px, false});
    keys = std::move(plain);
  }

  int maxTexHeight = 0;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) maxTexHeight = info.max_texture_height;

  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (;;) {
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    atlas->Clear();
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight | ImFontAtlasFlags_NoMouseCursors;
    atlas->TexGlyphPadding = 1;
#ifdef SARNIVEL_IMGUI_FREETYPE
    // FreeType's light hinting snaps stems to whole pixels vertically only,
    // sharper than stb_truetype at small sizes while keeping the spacing.
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
#endif
    baked_.clear();
    for (FontKey k : keys) {
      ImFont* font = nullptr;
      if (HasRealFont()) {
        std::vector<unsigned char>& data = k.bold ? bold_ : regular_;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        font = atlas->AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()),
                                           static_cast<float>(k.px), &cfg, kGlyphRanges);
      } else {
        ImFontConfig cfg;
        cfg.SizePixels = 13;
        font = atlas->AddFontDefault(&cfg);
      }
      if (font) baked_[k] = font;
    }
    atlas->Build();
    const bool fits = maxTexHeight <= 0 || atlas->TexHeight <= maxTexHeight;
    if (fits || keys.size() <= 1) break;
    // Too tall for this renderer's textures: drop the largest size; it will be
    // drawn scaled from the nearest one left.
    auto largest = std::max_element(keys.begin(), keys.end(),
                                    [](const FontKey& a, const FontKey& b) { return a.px < b.px; });
    refused_.insert(*largest);
    keys.erase(largest);
  }
  if (!ImGui_ImplSDLRenderer_CreateFontsTexture()) {
    SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "cannot create the font texture (%dx%d): %s",
                 atlas->TexWidth, atlas->TexHeight, SDL_GetError());
  }
  atlas->ClearTexData();  // the pixels now live in the SDL texture
  built_ = true;
  wanted_.clear();
}

ImFont* FontAtlas::Font(FontKey key) const {
  if (auto it = baked_.find(key); it != baked_.end()) return it->second;
  ImFont* best = nullptr;
  int bestScore = 1 << 30;
  for (const auto& [k, font] : baked_) {
    const int score = std::abs(k.px - key.px) * 2 + (k.bold != key.bold ? 1 : 0);
    if (score < bestScore) {
      bestScore = score;
      best = font;
    }
  }
  return best;
}

float FontAtlas::TextWidth(FontKey key, const char* begin, const char* end) const {
  const ImFont* font = Font(key);
  if (!font || begin == end) return 0;
  return font->CalcTextSizeA(static_cast<float>(key.px), FLT_MAX, 0.0f, begin, end).x;
}

const char* FontAtlas::WrapPosition(FontKey key, const char* begin, const char* end,
                                    float maxWidth) const {
  const ImFont* font = Font(key);
  if (!font) return end;
  const float scale = static_cast<float>(key.px) / font->FontSize;
  return font->CalcWordWrapPositionA(scale, begin, end, maxWidth);
}

}  // namespace plat::sdl
