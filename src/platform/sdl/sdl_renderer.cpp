/*
 * Turns one frame's description (the control tree, the immediate-mode calls and the keyboard focus
 * rectangle) into pixels on an SDL renderer. Build walks that input in paint order into a flat
 * list of ops; Prepare rebakes the font atlas and builds again while the layout asks for new
 * sizes. Draw compares the list with the one last painted and may stop there. Otherwise Render
 * turns ops into draw-list callbacks and ImGui text, prunes fills that would be painted over, and
 * lets the ImGui backend play the list back. The op lists, font atlas, image cache and corner
 * sprites live in one Impl, whose ImGui context must be current while it works.
 */
#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "backends/imgui_impl_sdlrenderer.h"
#include "platform/sdl/font_atlas.h"
#include "platform/sdl/image_cache.h"

namespace plat::sdl {
namespace {

// One drawing primitive of a frame. A frame is first laid out into these, so
// that the font sizes it needs are known before the ImGui frame starts (the
// atlas cannot change inside a frame) and so that an unchanged frame can be
// recognised and skipped.
struct Op {
  enum class Kind : uint8_t { Fill, Stroke, Image, Text, PushClip, PopClip } kind = Kind::Fill;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rect, or the text position in x0, y0
  ImU32 color = 0;
  float rounding = 0;
  float thickness = 0;
  int maxRounding = 96;  // corner sprites are cached by radius: panels keep to small ones
  // Zero means that all four corners are rounded; naming some corners leaves the others square
  // (see Rounds).
  ImDrawFlags corners = 0;
  // Compared by address, so two frames count as equal when they draw the same cache entry. Render
  // follows the pointer after the layout is done, so the entry has to stay where it is until then.
  ImageCache::Entry* image = nullptr;
  FontKey font{};
  std::string text;
  // Compares all fields, so a new field that affects drawing takes part in the unchanged-frame
  // test by itself. Floats are compared exactly: the smallest move of a fill makes a frame count
  // as changed.
  bool operator==(const Op&) const = default;
};

struct FRect {
  float x = 0, y = 0, w = 0, h = 0;
};

FRect ToF(const Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
          static_cast<float>(r.h)};
}

ImU32 ToU32(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Multiplies the colour channels by rgb and the alpha by its own factor. Clamping comes before the
// cast so that a factor above 1 saturates instead of wrapping; fractions are cut off, so 58 at
// 0.55 gives 31.
Color Scaled(Color c, float rgb, float alpha) {
  auto ch = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  return {ch(c.r * rgb), ch(c.g * rgb), ch(c.b * rgb), ch(c.a * alpha)};
}

// Blends each channel, alpha included, from a at t = 0 to b at t = 1: 200 and 70 at 0.5 give 135.
// t is not clamped, so callers keep it between 0 and 1.
Color Mixed(Color a, Color b, float t) {
  auto ch = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (y - x) * t));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// UTF-8 bytes after the first of a sequence have the form 10xxxxxx. Line breaking uses this to
// stay on sequence borders, and CodepointCount to count the remaining bytes.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts the bytes that start a sequence: the two bytes C3 A9 count as one.
int CodepointCount(std::string_view s) {
  return static_cast<int>(
      std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

// Gives one dot per code point rather than per byte, so an accented letter in a password does not
// show as two.
std::string Dots(std::string_view s) {
  std::string out;
  for (int i = CodepointCount(s); i > 0; --i) out += "\xE2\x80\xA2";  // U+2022
  return out;
}

// The largest corner radius of panels and buttons, and of the GUI's shapes
// (the board's rings and dots stay round on a large screen).
constexpr int kMaxRounding = 96;
constexpr int kShapeMaxRounding = 256;

// Palette of the widgets; the layouts' own colours take precedence.
constexpr Color kClearColor{22, 24, 30, 255};
// Used when a button control's own colour has zero alpha, so a layout that sets none still gets a
// visible face.
constexpr Color kButtonFace{58, 98, 168, 255};
// Stands in for a transparent text input colour, and is the fixed face of immediate-mode text
// fields.
constexpr Color kFieldFace{16, 18, 24, 235};
constexpr Color kFieldBorder{112, 122, 146, 255};
constexpr Color kFieldFocus{96, 168, 255, 255};

}  // namespace

// Holds all state of the renderer. The window and the SDL renderer are borrowed: the destructor
// frees the sprites, backend and context made here but leaves those two alone.
struct SdlRenderer::Impl {
  SDL_Window* window;
  SDL_Renderer* renderer;
  // May belong to someone else. The two flags below record what the constructor made itself, and
  // the destructor takes down just that.
  ImGuiContext* context = nullptr;
  bool ownsContext = false;
  bool ownsBackend = false;
  std::unique_ptr<FontAtlas> atlas;
  ImageCache images;

  // ops is the frame being laid out, lastOps the one last painted. Draw swaps them after painting,
  // so the buffers are reused from frame to frame.
  std::vector<Op> ops, lastOps;
  int lastW = -1, lastH = -1;
  // Forces the next draw whatever the comparison says. True at the start, since nothing has been
  // painted yet; set again by Invalidate and after a frame for which the image cache reports a
  // fallback.
  bool invalid = true;

  // Layout state of the frame being built.
  const FrameView* view = nullptr;
  // Set by Build before anything is laid out, because corner radii, field borders and the focus
  // ring are derived from it.
  float uiScale = 1;  // screen pixels per reference unit

  // Joins the ImGui context that is current, or creates one when there is none, and leaves it
  // current. Images are looked up under "images/" inside the assets directory, or relative to the
  // working directory when no directory is given.
  Impl(SDL_Window* w, SDL_Renderer* r, const std::string& assets)
      : window(w),
        renderer(r),
        images(r, w, assets.empty() ? std::string("images/") : assets + "/images/") {
    context = ImGui::GetCurrentContext();
    if (!context) {
      context = ImGui::CreateContext();
      ownsContext = true;
    }
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui would otherwise write its settings and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A set pointer means that a renderer backend is already installed in this context; ImGui
    // asserts when a second one is initialised over it.
    if (!io.BackendRendererUserData) {
      ImGui_ImplSDLRenderer_Init(renderer);
      ownsBackend = true;
    }
    atlas = std::make_unique<FontAtlas>(renderer);
    atlas->Rebuild();
  }

  // The backend's shutdown works on the current context, so ours is made current first, and the
  // shutdown runs before the context is destroyed.
  ~Impl() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    for (auto& [key, texture] : corners)
      if (texture) SDL_DestroyTexture(texture);
    if (ownsBackend) ImGui_ImplSDLRenderer_Shutdown();
    if (ownsContext) {
      ImGui::DestroyContext(context);
      // If the destroyed context was the current one, none is left current, rather than a dangling
      // pointer.
      ImGui::SetCurrentContext(previous == context ? nullptr : previous);
    } else {
      ImGui::SetCurrentContext(previous);
    }
  }

  // ---- layout into ops -------------------------------------------------------

  float DefaultTextPx() const {
    // 40 pixels on a 1080x1920 screen, scaled by the tighter axis: 540x1920 gives 20. Reads view,
    // so it works only while Build runs.
    const float w = static_cast<float>(view->width), h = static_cast<float>(view->height);
    return 40.0f * std::min(w / 1080.0f, h / 1920.0f);
  }

  void Fill(FRect r, Color c, float rounding = 0, ImDrawFlags corners = 0,
            int maxRounding = kMaxRounding) {
    // Invisible fills leave no op, so they cost nothing later and cannot make two frames differ.
    if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
    Op op;
    op.kind = Op::Kind::Fill;
    op.x0 = r.x, op.y0 = r.y, op.x1 = r.x + r.w, op.y1 = r.y + r.h;
    op.color = ToU32(c);
    op.rounding = rounding;
    op.corners = corners;
    op.maxRounding = maxRounding;
    ops.push_back(std::move(op));
  }

  // An outline drawn inside the rect.
  void Stroke(FRect r, Color c, float rounding, float thickness, int maxRounding = kMaxRounding) {
    if (c.a == 0 || r.w <= 0 || r.h <= 0) return;
    Op op;
    op.kind = Op::Kind::Stroke;
    op.x0 = r.x, op.y0 = r.y, op.x1 = r.x + r.w, op.y1 = r.y + r.h;
    op.color = ToU32(c);
    op.rounding = rounding;
    op.thickness = thickness;
    op.maxRounding = maxRounding;
    ops.push_back(std::move(op));
  }

  void Image(FRect r, ImageCache::Entry& image, Color tint = {}) {
    // An entry without a texture draws nothing, so a missing picture leaves just what lies behind
    // it.
    if (!image.texture || r.w <= 0 || r.h <= 0 || tint.a == 0) return;
    Op op;
    op.kind = Op::Kind::Image;
    op.x0 = r.x, op.y0 = r.y, op.x1 = r.x + r.w, op.y1 = r.y + r.h;
    op.image = &image;
    op.color = ToU32(tint);
    ops.push_back(std::move(op));
  }

  // Must be matched by Unclip. An empty rect is pushed all the same, since leaving it out would
  // make the matching Unclip remove an outer clip.
  void Clip(FRect r) {
    Op op;
    op.kind = Op::Kind::PushClip;
    op.x0 = r.x, op.y0 = r.y, op.x1 = r.x + r.w, op.y1 = r.y + r.h;
    ops.push_back(std::move(op));
  }
  void Unclip() {
    Op op;
    op.kind = Op::Kind::PopClip;
    ops.push_back(std::move(op));
  }

  // Points into the text given to LayoutLines and is valid no longer than that text. Trailing
  // blanks are left out of both the range and the width.
  struct Line {
    const char* begin;
    const char* end;
    float width;
  };

  // Breaks text into lines at newlines and, when wrapping, at word boundaries.
  // *splitWord tells whether a word too long for the width had to be cut.
  std::vector<Line> LayoutLines(std::string_view text, FontKey key, bool wrap, float maxWidth,
                                bool* splitWord = nullptr) const {
    // The outer loop takes one paragraph per newline, the inner one cuts it into lines. The inner
    // loop runs at least once, so an empty paragraph still yields a line and keeps its height:
    // "ab\n" gives "ab" and an empty line, and empty text gives one empty line.
    std::vector<Line> lines;
    if (splitWord) *splitWord = false;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (true) {
      const char* nl = std::find(p, end, '\n');
      const char* para = p;
      do {
        const char* cut = nl;
        if (wrap && maxWidth > 0) {
          cut = atlas->WrapPosition(key, para, nl, maxWidth);
          if (cut <= para && para < nl) cut = para + 1;    // always make progress
          while (cut < nl && IsContinuation(*cut)) ++cut;  // never split a UTF-8 sequence
          if (cut > nl) cut = nl;
          // A cut with no blank on either side of it went through a word: "wor|ld" counts, "hello|
          // world" does not.
          if (splitWord && cut < nl && cut > para && cut[-1] != ' ' && *cut != ' ')
            *splitWord = true;
        }
        // Trailing blanks would push centred and right-aligned lines to the left. Dropping the
        // carriage return lets text with CRLF line ends work too.
        const char* lineEnd = cut;
        while (lineEnd > para && (lineEnd[-1] == ' ' || lineEnd[-1] == '\r')) --lineEnd;
        lines.push_back({para, lineEnd, atlas->TextWidth(key, para, lineEnd)});
        // Blanks at a break are swallowed so that the next line starts with a word. Blanks at the
        // start of a paragraph are kept.
        para = cut;
        while (para < nl && *para == ' ') ++para;
      } while (para < nl);
      // Reached after the last paragraph. Text ending in a newline has an empty paragraph after
      // it, which has been added by then.
      if (nl == end) break;
      p = nl + 1;
    }
    return lines;
  }

  // Callers fill this with designated initialisers, which C++ requires in declaration order, so
  // moving a field means reordering the calls. padX is kept free on both the left and the right.
  struct TextSpec {
    FRect rect;
    std::string_view text;
    float px = 0;
    bool bold = false;
    Color color{};
    Align align = Align::Left;
    bool wrap = false;
    float padX = 0;
    bool field = false;  // single-line field: clip, keep the end visible
  };

  // Lays text out in a rect; returns the x just after the last line (for a caret).
  float Text(const TextSpec& t) {
    // With nothing to lay out the caret position is the left padding edge.
    if (t.rect.w <= 0 || t.rect.h <= 0 || t.text.empty()) return t.rect.x + t.padX;
    // At least 1, because LayoutLines takes a width of zero or less as "do not wrap" and a rect
    // narrower than its padding would otherwise lose its wrapping.
    const float availW = std::max(1.0f, t.rect.w - 2 * t.padX);
    const float availH = t.rect.h;
    int px = FontAtlas::Quantize(t.px);
    // Each line is followed by a gap of 8% of its size, and the block height below takes the last
    // gap off again. At 40 px the gap is 3 and a line takes 43, so two lines are 2 * 43 - 3 = 83
    // high.
    auto lineHeight = [](int size) { return static_cast<float>(size) + std::round(size * 0.08f); };
    std::vector<Line> lines;
    bool wrap = t.wrap && !t.field;
    // Lays the text out, measures it, and tries again smaller until it fits or reaches the
    // smallest size. Every further round has a strictly smaller px, so the loop ends.
    for (;;) {
      bool splitWord = false;
      lines = LayoutLines(t.text, {px, t.bold}, wrap, availW, &splitWord);
      // Words cut in pieces read worse than one line made smaller.
      if (splitWord) {
        // Wrapping stays off for the rounds that follow as well, so the text shrinks as unwrapped
        // lines from here on.
        wrap = false;
        lines = LayoutLines(t.text, {px, t.bold}, false, availW);
      }
      // Fields do not shrink: text that is too wide is clipped with its end in view.
      if (t.field) break;
      float widest = 0;
      for (const Line& l : lines) widest = std::max(widest, l.width);
      const float height = lines.size() * lineHeight(px) - std::round(px * 0.08f);
      // Allows the block to overhang by a fifth of the text size. One line at 40 px is 40 high and
      // still fits a rect 35 high, as 35 + 8 = 43.
      const float slackH = availH + 0.2f * px;
      const bool fits = height <= slackH && widest <= availW + 0.5f;
      // Text larger than its rect shrinks (down to half size) rather than spilling out.
      const int minPx = std::max(FontAtlas::Quantize(t.px * 0.5f, true), 6);
      if (fits || px <= minPx) break;
      float factor = 0.92f;
      // A single line scales in proportion, so the size needed can be worked out at once: 300 wide
      // in a space of 200 at 40 px asks for about 26.7. Wrapped text breaks differently at each
      // size, so it goes down in steps of 8%.
      if (!wrap && lines.size() == 1) factor = std::min(availW / widest, slackH / height);
      const int next = std::max(minPx, FontAtlas::Quantize(px * std::min(factor, 0.97f), true));
      // Quantising may give back the same size; without this exit the loop would not end.
      if (next >= px) break;
      px = next;
    }
    const FontKey key{px, t.bold};
    // Only the final size is requested, not the ones tried on the way. Prepare looks at these
    // requests to decide whether the atlas must be baked again.
    atlas->Want(key);

    const float lh = lineHeight(px);
    const float blockH = lines.size() * lh - std::round(px * 0.08f);
    // Centres the block vertically; one taller than its rect overhangs equally at the top and the
    // bottom.
    float y = t.rect.y + (t.rect.h - blockH) * 0.5f;
    const ImU32 color = ToU32(t.color);
    float caretX = t.rect.x + t.padX;
    const bool clip = t.field && !lines.empty() && lines.front().width > availW;
    // Leaves half the padding free at each side. Pushed for fields whose text fits as well, so
    // that the Unclip after the loop has its partner.
    if (t.field) Clip({t.rect.x + t.padX * 0.5f, t.rect.y, t.rect.w - t.padX, t.rect.h});
    for (const Line& l : lines) {
      float x = t.rect.x + t.padX;
      // A field wider than its box shows its end, where the caret is.
      if (clip || t.align == Align::Right)
        x = t.rect.x + t.rect.w - t.padX - l.width;
      else if (t.align == Align::Center)
        x = t.rect.x + (t.rect.w - l.width) * 0.5f;
      // Updated for empty and transparent lines too, so the caret follows the last line even if
      // that line draws nothing.
      caretX = x + l.width;
      if (l.begin != l.end && t.color.a != 0) {
        Op op;
        op.kind = Op::Kind::Text;
        // Whole pixels, so a shift that stays within one pixel leaves the op as it was.
        op.x0 = std::floor(x);
        op.y0 = std::floor(y);
        op.color = color;
        op.font = key;
        // Where the glyphs may land, generously: the renderer's overdraw checks use it.
        op.x1 = op.x0 + l.width + 2;
        op.y1 = op.y0 + std::ceil(px * 1.25f) + 1;
        // Copied, because the source may be a temporary such as the password dots, and because the
        // op is still needed for comparison in the next frame.
        op.text.assign(l.begin, l.end);
        ops.push_back(std::move(op));
      }
      y += lh;
    }
    if (t.field) Unclip();
    return caretX;
  }

  // A share of the shorter side, capped at 28 reference units plus 2 pixels. With factor 0.22 and
  // scale 1, a side of 100 gives 22, while a side of 200 would give 44 and is held at 30.
  float Rounding(FRect r, float factor) const {
    return std::min(std::min(r.w, r.h) * factor, 28.0f * uiScale + 2.0f);
  }

  // A raised, rounded button face.
  void ButtonFace(FRect r, Color face, bool enabled, bool pressed) {
    // Darkens and thins the face, then pulls it towards grey. The grey carries the original alpha,
    // so an opaque face ends at 199: 255 becomes 153, then moves 45% of the way back.
    if (!enabled) face = Mixed(Scaled(face, 0.55f, 0.6f), Color{70, 70, 70, face.a}, 0.45f);
    if (pressed) face = Scaled(face, 0.85f, 1.0f);
    const float round = Rounding(r, 0.22f);
    const float drop = std::max(1.0f, std::round(r.h * 0.05f));
    // The dark shape lies under the face and shows where the face does not reach. At height 100
    // the drop is 5: a raised face covers 0 to 95 and leaves a dark strip below; a pressed one
    // covers 5 to 100 and leaves the strip above, so it seems to sink.
    const float raise = pressed ? 0 : drop;
    Fill({r.x, r.y + raise, r.w, r.h - raise}, Scaled(face, 0.55f, 1.0f), round);  // lower edge
    Fill({r.x, r.y + (pressed ? drop : 0), r.w, r.h - drop}, face, round);
    if (enabled) {
      FRect top{r.x, r.y + (pressed ? drop : 0), r.w, (r.h - drop) * 0.5f};
      // A faint sheen on the upper half. Only its top corners are rounded, so it ends in a
      // straight line across the face.
      Fill(top, Color{255, 255, 255, 16}, round, ImDrawFlags_RoundCornersTop);
    }
  }

  // Focus takes precedence over the disabled look for the border, whereas the face is dimmed
  // whenever the field is disabled.
  void FieldFace(FRect r, Color face, bool focused, bool enabled) {
    const float round = Rounding(r, 0.16f);
    const float border = std::max(1.0f, std::round(2.0f * uiScale * 1.5f));
    if (!enabled) face = Scaled(face, 0.8f, 0.6f);
    Fill(r, face, round);
    Stroke(r, focused ? kFieldFocus : (enabled ? kFieldBorder : Scaled(kFieldBorder, 0.7f, 0.6f)),
           round, border);
  }

  // The keyboard focus: a bright band with a dark line inside it, drawn
  // within the control so it shows on light and dark faces alike.
  void FocusRing(FRect r) {
    const float t = std::max(3.0f, std::round(7.0f * uiScale));
    const float line = std::max(2.0f, std::round(t * 0.6f));
    const float round = Rounding(r, 0.22f);
    Stroke(r, Color{255, 196, 36, 255}, round, t);
    Stroke({r.x + t, r.y + t, r.w - 2 * t, r.h - 2 * t}, Color{16, 16, 24, 255},
           std::max(0.0f, round - t), line);
    const float in = t + line;
    Stroke({r.x + in, r.y + in, r.w - 2 * in, r.h - 2 * in}, Color{255, 255, 255, 200},
           std::max(0.0f, round - in), std::max(1.0f, std::round(line / 2)));
  }

  void Caret(float x, FRect field, float px, Color color) {
    // Blinks: on for 0.6 s of every second.
    if (std::fmod(view->time, 1.0) >= 0.6) return;
    const float w = std::max(2.0f, std::round(px / 14.0f));
    const float h = std::round(px * 1.05f);
    // Solid even where the text colour is translucent.
    color.a = 255;
    Fill({std::round(x + 1), std::round(field.y + (field.h - h) * 0.5f), w, h}, color);
  }

  // ---- retained tree -------------------------------------------------------

  void DrawControl(Control& c) {
    // Returns before the children are reached, so an inactive control hides its whole subtree.
    if (!c.active) return;
    Ui& ui = *view->ui;
    const FRect r = ToF(ui.ScreenRect(c));
    const float px = static_cast<float>(ui.ScreenFontSize(c));
    switch (c.kind) {
      case ControlKind::Panel:
      case ControlKind::Container:
      case ControlKind::Image:
      case ControlKind::Label: {
        Fill(r, c.color);
        if (!c.image.empty()) Image(r, images.Get(c.image));
        if (c.kind == ControlKind::Label && !c.text.empty()) {
          Text({.rect = r,
                .text = c.text,
                .px = px,
                .bold = c.style.bold,
                .color = c.style.color,
                .align = c.style.align,
                .wrap = c.style.wrap});
        }
        break;
      }
      case ControlKind::Button: {
        const bool enabled = c.interactable;
        if (!c.image.empty()) {
          Fill(r, enabled ? c.color : Scaled(c.color, 0.6f, 0.6f));
          Image(r, images.Get(c.image), enabled ? Color{} : Color{150, 150, 150, 150});
        } else {
          ButtonFace(r, c.color.a ? c.color : kButtonFace, enabled, false);
        }
        if (!c.text.empty()) {
          // The same drop as in ButtonFace, so that the text is centred on the face and not on the
          // face plus its lower edge. The two formulas have to change together.
          const float drop = c.image.empty() ? std::max(1.0f, std::round(r.h * 0.05f)) : 0;
          const Color tc = enabled ? c.style.color : Scaled(c.style.color, 0.8f, 0.5f);
          Text({.rect = {r.x, r.y, r.w, r.h - drop},
                .text = c.text,
                .px = px,
                .bold = c.style.bold,
                .color = tc,
                .align = c.style.align,
                .wrap = c.style.wrap,
                .padX = px * 0.3f});
        }
        break;
      }
      case ControlKind::TextInput: {
        const bool focused = view->focused == &c;
        FieldFace(r, c.color.a ? c.color : kFieldFace, focused, c.interactable);
        const float pad = std::max(px * 0.4f, 4.0f);
        const bool empty = c.text.empty();
        // What goes into the ops, and so into the kept copy of the last frame, is the dots and not
        // the password.
        const std::string shown = c.password ? Dots(c.text) : c.text;
        float caretX = r.x + pad;
        if (empty) {
          if (!c.placeholder.empty()) {
            Text({.rect = r,
                  .text = c.placeholder,
                  .px = px,
                  .bold = false,
                  .color = Scaled(c.style.color, 0.75f, 0.5f),
                  .align = c.style.align,
                  .padX = pad,
                  .field = true});
          }
          // The caret of an empty field goes where the first typed character would appear, not
          // after the placeholder, so the value Text returned for the placeholder is not used.
          if (c.style.align == Align::Center)
            caretX = r.x + r.w * 0.5f;
          else if (c.style.align == Align::Right)
            caretX = r.x + r.w - pad;
        } else {
          caretX = Text({.rect = r,
                         .text = shown,
                         .px = px,
                         .bold = c.style.bold,
                         .color = c.style.color,
                         .align = c.style.align,
                         .padX = pad,
                         .field = true});
        }
        if (focused)
          Caret(std::min(caretX, r.x + r.w - pad), r, FontAtlas::Quantize(px), c.style.color);
        break;
      }
    }
    // Children come after their parent and so paint over it. No clip is set, so a child may reach
    // outside its parent.
    for (auto& child : c.children) DrawControl(*child);
  }

  // ---- immediate-mode calls -------------------------------------------------

  float GuiPx(const GuiCall& call) const {
    // The call's own size comes first, then the skin's, then the default for the screen size.
    if (call.style.size > 0) return static_cast<float>(call.style.size);
    if (call.skin.fontSize > 0) return static_cast<float>(call.skin.fontSize);
    return DefaultTextPx();
  }

  void DrawCall(const GuiCall& call) {
    const FRect r = ToF(call.rect);
    switch (call.kind) {
      case GuiCall::Kind::Texture:
        // For textures and image buttons the call's text is the image path.
        Image(r, images.Get(call.text), call.color);
        break;
      case GuiCall::Kind::Shape: {
        // Roundness is a share of the largest possible radius, half the shorter side: an 80x80
        // shape gets radius 20 at 0.5, and at 1 radius 40, a circle.
        const float round = std::clamp(call.roundness, 0.0f, 1.0f) * std::min(r.w, r.h) * 0.5f;
        if (call.thickness > 0)
          Stroke(r, call.color, round, static_cast<float>(call.thickness), kShapeMaxRounding);
        else
          Fill(r, call.color, round, 0, kShapeMaxRounding);
        break;
      }
      case GuiCall::Kind::Box:
        Fill(r, call.skin.boxColor, Rounding(r, 0.06f));
        if (!call.text.empty()) {
          const float px = GuiPx(call);
          // The caption stays in a strip at the top, 1.6 text sizes high, leaving the rest of the
          // box to what is drawn over it.
          Text({.rect = {r.x, r.y, r.w, std::min(r.h, px * 1.6f)},
                .text = call.text,
                .px = px,
                .color = call.skin.textColor,
                .align = Align::Center,
                .padX = px * 0.3f});
        }
        break;
      case GuiCall::Kind::Label:
        Text({.rect = r,
              .text = call.text,
              .px = GuiPx(call),
              .bold = call.style.bold,
              .color = call.style.color,
              .align = call.style.align,
              .wrap = call.style.wrap});
        break;
      case GuiCall::Kind::Button: {
        ButtonFace(r, call.pressed ? call.skin.buttonHoverColor : call.skin.buttonColor, true,
                   call.pressed);
        if (!call.text.empty()) {
          const float px = GuiPx(call);
          const float drop = std::max(1.0f, std::round(r.h * 0.05f));
          // The text moves down with the pressed face; the drop must equal the one in ButtonFace.
          Text({.rect = {r.x, r.y + (call.pressed ? drop : 0), r.w, r.h - drop},
                .text = call.text,
                .px = px,
                .bold = call.style.bold,
                .color = call.skin.textColor,
                .align = Align::Center,
                .wrap = true,
                .padX = px * 0.25f});
        }
        break;
      }
      case GuiCall::Kind::ImageButton: {
        ButtonFace(r, call.pressed ? call.skin.buttonHoverColor : call.skin.buttonColor, true,
                   call.pressed);
        ImageCache::Entry& img = images.Get(call.text);
        if (img.texture && img.w > 0 && img.h > 0) {
          // The image keeps its proportions inside the button's padding.
          const float pad = std::min(r.w, r.h) * 0.12f;
          const float bw = r.w - 2 * pad, bh = r.h - 2 * pad;
          // The tighter axis decides. In a 200x100 button the padding is 12, leaving 176x76; a
          // 64x64 image is scaled by 76 / 64 to 76x76 and placed at 62, 12.
          const float s = std::min(bw / img.w, bh / img.h);
          const float w = img.w * s, h = img.h * s;
          Image({std::round(r.x + (r.w - w) * 0.5f), std::round(r.y + (r.h - h) * 0.5f),
                 std::round(w), std::round(h)},
                img);
        }
        break;
      }
      case GuiCall::Kind::TextField: {
        FieldFace(r, kFieldFace, call.focused, true);
        const float px = GuiPx(call);
        const float pad = std::max(px * 0.35f, 4.0f);
        float caretX = r.x + pad;
        if (!call.text.empty()) {
          caretX = Text({.rect = r,
                         .text = call.text,
                         .px = px,
                         .color = call.skin.textColor,
                         .align = Align::Left,
                         .padX = pad,
                         .field = true});
        }
        if (call.focused)
          Caret(std::min(caretX, r.x + r.w - pad), r, FontAtlas::Quantize(px), call.skin.textColor);
        break;
      }
    }
  }

  // Starts from nothing on each call, since Prepare may run it up to three times for one frame.
  // The order sets what lies on top: the control tree, then the immediate-mode calls, then the
  // focus ring. view is set only in here, and the layout helpers rely on it.
  void Build(const FrameView& v) {
    view = &v;
    images.NewFrame();
    ops.clear();
    atlas->ForgetWanted();
    uiScale = v.ui ? v.ui->CanvasScale() : std::min(v.width / 1080.0f, v.height / 1920.0f);
    if (v.ui) DrawControl(v.ui->Root());
    if (v.guiCalls)
      for (const GuiCall& call : *v.guiCalls) DrawCall(call);
    if (v.keyFocus) FocusRing(ToF(*v.keyFocus));
    view = nullptr;
  }

  // Lays the frame out, baking any font sizes it needs first.
  void Prepare(const FrameView& v) {
    Build(v);
    // A new size changes measurements slightly, which may ask for another size; two rounds settle
    // it.
    for (int round = 0; round < 2 && atlas->NeedsRebuild(); ++round) {
      // The ops hold positions measured with the old atlas, so a rebake has to be followed by a
      // new build. This runs before ImGui::NewFrame, outside the frame in which the atlas must
      // stay fixed.
      atlas->Rebuild();
      Build(v);
    }
  }

  // ---- ops to ImGui to the SDL renderer -------------------------------------

  // Shapes and images do not go through ImGui's triangles: they are queued as
  // draw-list callbacks (so the order with the text is kept) and drawn with
  // SDL's own fills and copies, which the software renderer does at memory
  // speed, where triangles cost dearly. Round corners are small cached
  // sprites tinted to the colour. ImGui draws the text.
  struct Native {
    // Lets the static callback find the SDL renderer; filled in by QueueNative.
    Impl* impl = nullptr;
    SDL_Rect dst{};
    SDL_Color color{};
    SDL_Texture* texture = nullptr;  // null: a fill
    SDL_Rect src{};                  // the part of the texture drawn (w 0: all of it)
    // Copied from the image cache. Corner sprites leave it false, so they are always blended and
    // do not hide anything.
    bool opaque = false;
    bool clipped = false;
    SDL_Rect clip{};
    bool hidden = false;  // wholly covered by a later opaque rect
    SDL_Rect rest{};      // a fill cut in two by a later opaque band: the second part
  };
  // The draw list holds pointers to these elements until the backend has run, so the vector must
  // not reallocate while a frame is being queued.
  std::vector<Native> natives;
  // The open clips, innermost last. Each has already been intersected with the ones around it, so
  // the last one alone is enough.
  std::vector<SDL_Rect> clips;
  // Everything drawn, in order: a native by index, or text (-1) by its bounds.
  struct Drawn {
    SDL_Rect rect;
    int native;
  };
  std::vector<Drawn> drawn;
  // Quarter discs (thickness 0) and quarter rings, white with soft edges, by
  // radius, thickness and corner (top-left, top-right, bottom-right, bottom-left).
  std::map<std::tuple<int, int, int>, SDL_Texture*> corners;

  SDL_Texture* CornerSprite(int r, int thickness, int corner) {
    const auto key = std::make_tuple(r, thickness, corner);
    if (auto it = corners.find(key); it != corners.end()) return it->second;
    SDL_Texture* texture = nullptr;
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, r, r, 32, SDL_PIXELFORMAT_RGBA32)) {
      // A negative inner radius lets all distances pass, which makes a full quarter disc. A ring
      // thicker than its radius comes out the same way.
      const float outer = static_cast<float>(r),
                  inner = thickness > 0 ? static_cast<float>(r - thickness) : -1.0f;
      constexpr int kSub = 4;  // 4x4 samples per pixel
      for (int y = 0; y < r; ++y) {
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < r; ++x) {
          int covered = 0;
          for (int sy = 0; sy < kSub; ++sy)
            for (int sx = 0; sx < kSub; ++sx) {
              // Distance from the centre of the disc, which sits at the inner corner of the square.
              float px = x + (sx + 0.5f) / kSub, py = y + (sy + 0.5f) / kSub;
              // The top-left sprite has its centre at its bottom-right point, so both axes are
              // mirrored; the other corners mirror one axis or none.
              const float dx = (corner == 0 || corner == 3) ? r - px : px;
              const float dy = (corner == 0 || corner == 1) ? r - py : py;
              const float d = std::sqrt(dx * dx + dy * dy);
              if (d <= outer && d >= inner) ++covered;
            }
          uint8_t* q = row + x * 4;
          q[0] = q[1] = q[2] = 255;
          // Alpha is the share of the 16 samples that were hit: 8 of them give 127.
          q[3] = static_cast<uint8_t>(covered * 255 / (kSub * kSub));
        }
      }
      texture = SDL_CreateTextureFromSurface(renderer, s);
      if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
      SDL_FreeSurface(s);
    }
    // A failure is stored as null too, so it is not tried again for each frame.
    corners[key] = texture;
    return texture;
  }

  // Called by the backend while it plays the draw list, after Flatten and Occlude have edited the
  // natives. Clip, tint and blend mode are set each time, because one sprite serves many colours
  // and SDL keeps the state of the draw before.
  static void RunNative(const ImDrawList*, const ImDrawCmd* cmd) {
    const Native& n = *static_cast<const Native*>(cmd->UserCallbackData);
    if (n.hidden) return;
    SDL_Renderer* r = n.impl->renderer;
    SDL_RenderSetClipRect(r, n.clipped ? &n.clip : nullptr);
    if (n.texture) {
      SDL_SetTextureColorMod(n.texture, n.color.r, n.color.g, n.color.b);
      SDL_SetTextureAlphaMod(n.texture, n.color.a);
      // Copying without blending is right only when both the texture and the tint are opaque;
      // otherwise transparent pixels would overwrite what is below.
      SDL_SetTextureBlendMode(
          n.texture, n.opaque && n.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_RenderCopy(r, n.texture, n.src.w > 0 ? &n.src : nullptr, &n.dst);
    } else {
      SDL_SetRenderDrawBlendMode(r, n.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r, n.color.r, n.color.g, n.color.b, n.color.a);
      SDL_RenderFillRect(r, &n.dst);
      if (n.rest.w > 0 && n.rest.h > 0) SDL_RenderFillRect(r, &n.rest);
    }
  }

  static SDL_Rect Intersection(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect r{};
    if (!SDL_IntersectRect(&a, &b, &r)) return {};
    return r;
  }
  // Shared edges count as inside.
  static bool Inside(const SDL_Rect& inner, const SDL_Rect& outer) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
  }

  // A translucent fill that lands wholly on one flat opaque fill gives a flat
  // colour: it is drawn as that colour, without blending (three times cheaper
  // in software), and can then hide what lies under it.
  void Flatten() {
    // Goes in drawing order, so a fill that has just become opaque can serve as the flat ground
    // for the next one on top of it.
    for (size_t k = 0; k < drawn.size(); ++k) {
      if (drawn[k].native < 0) continue;
      Native& n = natives[drawn[k].native];
      if (n.texture || n.clipped || n.color.a == 255 || n.color.a == 0) continue;
      // Looks back for the nearest earlier thing that touches the fill and judges by that alone.
      // If it is text, an image or a fill that does not reach all the way under, the result would
      // not be one flat colour and the fill stays translucent.
      for (size_t j = k; j-- > 0;) {
        if (!SDL_HasIntersection(&drawn[j].rect, &n.dst)) continue;
        if (drawn[j].native >= 0) {
          const Native& under = natives[drawn[j].native];
          if (!under.texture && !under.clipped && under.color.a == 255 &&
              Inside(n.dst, under.dst)) {
            const int a = n.color.a;
            // Ordinary source-over blending, with 127 added to round to the nearest value: white
            // at alpha 16 over 58 gives (4080 + 13862 + 127) / 255 = 70.
            auto mix = [a](int src, int dst) {
              return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
            };
            n.color = {mix(n.color.r, under.color.r), mix(n.color.g, under.color.g),
                       mix(n.color.b, under.color.b), 255};
          }
        }
        break;
      }
    }
  }

  // Pixels painted over by a later opaque fill or opaque image are not
  // painted at all: the target is cleared only around the board, and a panel
  // under the board is skipped. Each pixel costs in software, so this pays.
  void Occlude() {
    // Equal to a 200x200 rect. Smaller ones hide little and would lengthen the list that each
    // native is tested against.
    constexpr long kMinArea = 40000;
    std::vector<SDL_Rect> occluders;  // of the natives after the one looked at
    auto covered = [&](const SDL_Rect& r) {
      // An empty rect counts as covered, which lets the leftovers of a cut fill drop out below.
      if (r.w <= 0 || r.h <= 0) return true;
      for (const SDL_Rect& o : occluders)
        if (Inside(r, o)) return true;
      return false;
    };
    // Walks from the last drawn to the first, so the list holds only what is painted later than
    // the native in hand.
    for (size_t i = natives.size(); i-- > 0;) {
      Native& n = natives[i];
      if (covered(n.dst)) {
        n.hidden = true;
        continue;
      }
      // A fill crossed by an opaque band as wide as it: keep what lies above and below.
      if (!n.texture && !n.clipped) {
        for (const SDL_Rect& o : occluders) {
          const int ny1 = n.dst.y + n.dst.h, oy1 = o.y + o.h;
          if (o.x <= n.dst.x && o.x + o.w >= n.dst.x + n.dst.w && o.y > n.dst.y && oy1 < ny1) {
            // A fill from y 0 to 1000 crossed by a band from 300 to 700 keeps 0 to 300 in dst and
            // 700 to 1000 in rest. It is cut once at most, as there is room for one second part.
            n.rest = {n.dst.x, oy1, n.dst.w, ny1 - oy1};
            n.dst.h = o.y - n.dst.y;
            break;
          }
        }
        if (n.rest.w > 0 && covered(n.rest)) n.rest = {};
        // Another rect may cover either part after the cut. If the upper one is covered, the lower
        // one takes its place, so dst holds the part to draw whenever the fill is not hidden.
        if (covered(n.dst)) {
          n.dst = n.rest;
          n.rest = {};
          if (n.dst.w <= 0 || n.dst.h <= 0) {
            n.hidden = true;
            continue;
          }
        }
      }
      const bool opaque =
          n.color.a == 255 &&
          (!n.texture || (n.opaque && n.color.r == 255 && n.color.g == 255 && n.color.b == 255));
      // A clipped native paints only part of its dst and so cannot vouch for all of it. The limit
      // bounds the work per native; as it is tested before up to two additions, the list can reach
      // 13.
      if (!opaque || n.clipped || occluders.size() >= 12) continue;
      for (const SDL_Rect* r : {&n.dst, &n.rest})
        if (static_cast<long>(r->w) * r->h >= kMinArea) occluders.push_back(*r);
    }
  }

  void QueueNative(ImDrawList* dl, Native n) {
    // Empty pieces are normal: an 80x80 circle has radius 40, which leaves no width for the strips
    // between its corners.
    if (n.dst.w <= 0 || n.dst.h <= 0) return;
    n.impl = this;
    if (!clips.empty()) {
      n.clipped = true;
      n.clip = clips.back();
    }
    natives.push_back(n);  // capacity reserved up front: the pointer stays valid
    drawn.push_back(
        {n.clipped ? Intersection(n.dst, n.clip) : n.dst, static_cast<int>(natives.size() - 1)});
    // The list gets a pointer, not a copy, so what Flatten and Occlude change later is what gets
    // drawn.
    dl->AddCallback(&Impl::RunNative, &natives.back());
  }

  static SDL_Color ToSdl(ImU32 c) {
    return {
        static_cast<uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
        static_cast<uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<uint8_t>(c >> IM_COL32_A_SHIFT)};
  }

  void NativeFill(ImDrawList* dl, int x0, int y0, int x1, int y1, ImU32 color) {
    Native n;
    n.dst = {x0, y0, x1 - x0, y1 - y0};
    n.color = ToSdl(color);
    QueueNative(dl, n);
  }

  void NativeCorner(ImDrawList* dl, int x, int y, int r, int thickness, int corner, ImU32 color) {
    Native n;
    n.dst = {x, y, r, r};
    n.color = ToSdl(color);
    n.texture = CornerSprite(r, thickness, corner);
    // Without a sprite the corner is left out and the rest of the shape is still drawn.
    if (n.texture) QueueNative(dl, n);
  }

  struct Box {
    int x0, y0, x1, y1, r;
  };
  // Rounds each edge by itself instead of rounding a width. A rect from 10.4 to 15.6 becomes 10 to
  // 16 and a neighbour starting at 15.6 starts at 16, so no gap opens. The radius is cut to whole
  // pixels and held to half of each side and to the op's limit.
  static Box Snap(const Op& op) {
    Box b{static_cast<int>(std::lround(op.x0)), static_cast<int>(std::lround(op.y0)),
          static_cast<int>(std::lround(op.x1)), static_cast<int>(std::lround(op.y1)), 0};
    b.r = std::max(0, std::min({static_cast<int>(op.rounding), (b.x1 - b.x0) / 2, (b.y1 - b.y0) / 2,
                                op.maxRounding}));
    return b;
  }
  // Corners are numbered clockwise from the top left, the same order that CornerSprite and the cx
  // and cy tables use.
  static bool Rounds(const Op& op, int corner) {
    static constexpr ImDrawFlags kFlags[] = {
        ImDrawFlags_RoundCornersTopLeft, ImDrawFlags_RoundCornersTopRight,
        ImDrawFlags_RoundCornersBottomRight, ImDrawFlags_RoundCornersBottomLeft};
    const ImDrawFlags set = op.corners & ImDrawFlags_RoundCornersMask_;
    return set == 0 || (set & kFlags[corner]) != 0;
  }

  // Splits the shape into a full-height middle, two side strips and four corner squares that do
  // not overlap, as a translucent colour would be blended twice where they did. A 100x60 rect with
  // radius 10 has its middle at x 10 to 90 and its side strips at y 10 to 50.
  void RoundedFill(ImDrawList* dl, const Op& op) {
    const Box b = Snap(op);
    const int r = b.r;
    if (r < 1) {
      NativeFill(dl, b.x0, b.y0, b.x1, b.y1, op.color);
      return;
    }
    NativeFill(dl, b.x0 + r, b.y0, b.x1 - r, b.y1, op.color);
    NativeFill(dl, b.x0, b.y0 + r, b.x0 + r, b.y1 - r, op.color);
    NativeFill(dl, b.x1 - r, b.y0 + r, b.x1, b.y1 - r, op.color);
    const int cx[] = {b.x0, b.x1 - r, b.x1 - r, b.x0}, cy[] = {b.y0, b.y0, b.y1 - r, b.y1 - r};
    for (int k = 0; k < 4; ++k) {
      if (Rounds(op, k))
        NativeCorner(dl, cx[k], cy[k], r, 0, k, op.color);
      else
        NativeFill(dl, cx[k], cy[k], cx[k] + r, cy[k] + r, op.color);
    }
  }

  void RoundedStroke(ImDrawList* dl, const Op& op) {
    const Box b = Snap(op);
    // At least one pixel, so a thin outline does not vanish on a small screen.
    const int t = std::max(1, static_cast<int>(std::lround(op.thickness)));
    const int r = std::max(b.r, 0);
    // With radius 10 and thickness 3 the sides start 10 below the top, where the corner sprite
    // ends; with radius 2 and thickness 5 they start at 5, just under the top line.
    const int e = std::max(r, t);  // where the straight parts start
    NativeFill(dl, b.x0 + r, b.y0, b.x1 - r, b.y0 + t, op.color);
    NativeFill(dl, b.x0 + r, b.y1 - t, b.x1 - r, b.y1, op.color);
    NativeFill(dl, b.x0, b.y0 + e, b.x0 + t, b.y1 - e, op.color);
    NativeFill(dl, b.x1 - t, b.y0 + e, b.x1, b.y1 - e, op.color);
    if (r < 1) {
      NativeFill(dl, b.x0, b.y0, b.x0 + t, b.y0 + t, op.color);
      NativeFill(dl, b.x1 - t, b.y0, b.x1, b.y0 + t, op.color);
      NativeFill(dl, b.x0, b.y1 - t, b.x0 + t, b.y1, op.color);
      NativeFill(dl, b.x1 - t, b.y1 - t, b.x1, b.y1, op.color);
      return;
    }
    const int cx[] = {b.x0, b.x1 - r, b.x1 - r, b.x0}, cy[] = {b.y0, b.y0, b.y1 - r, b.y1 - r};
    for (int k = 0; k < 4; ++k) {
      NativeCorner(dl, cx[k], cy[k], r, t, k, op.color);
      // A line thicker than the radius also fills the rest of the corner square's edges.
      if (t > r) {
        const int sx = (k == 0 || k == 3) ? b.x0 : b.x1 - t,
                  sy = (k == 0 || k == 1) ? b.y0 + r : b.y1 - t;
        NativeFill(dl, sx, sy, sx + t, sy + (t - r), op.color);
      }
    }
  }

  void NativeImage(ImDrawList* dl, const Op& op) {
    const int x0 = static_cast<int>(std::lround(op.x0)), y0 = static_cast<int>(std::lround(op.y0));
    const int w = static_cast<int>(std::lround(op.x1)) - x0,
              h = static_cast<int>(std::lround(op.y1)) - y0;
    if (w <= 0 || h <= 0) return;
    const ImageCache::Sized sized = images.At(*op.image, w, h);
    const ImageCache::Box& c = sized.content;
    if (!sized.texture || c.w <= 0 || c.h <= 0 || sized.w <= 0 || sized.h <= 0) return;
    Native n;
    n.texture = sized.texture;
    n.opaque = sized.opaque;
    n.color = ToSdl(op.color);
    // Transparent margins are left out; the copy is 1:1 unless the cache fell back to the source
    // size.
    n.src = {c.x, c.y, c.w, c.h};
    // Maps a position in the cached picture to the screen. Both edges of the content box are
    // mapped and then subtracted: for a picture 100 wide drawn 200 wide, content from 10 to 60
    // lands at 20 to 120 from the left edge.
    const auto mapX = [&](int v) {
      return x0 + static_cast<int>(static_cast<long>(v) * w / sized.w);
    };
    const auto mapY = [&](int v) {
      return y0 + static_cast<int>(static_cast<long>(v) * h / sized.h);
    };
    n.dst.x = mapX(c.x);
    n.dst.y = mapY(c.y);
    n.dst.w = mapX(c.x + c.w) - n.dst.x;
    n.dst.h = mapY(c.y + c.h) - n.dst.y;
    QueueNative(dl, n);
  }

  void Render(int width, int height) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize =
        ImVec2(static_cast<float>(std::max(width, 1)), static_cast<float>(std::max(height, 1)));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // ImGui wants a positive time step. Nothing drawn here is animated by ImGui, so a constant
    // will do; the caret takes its time from the view.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    natives.clear();
    drawn.clear();
    natives.reserve(ops.size() * 8 + 1);  // an op queues at most 8, plus the clear
    clips.clear();
    // The clear is a fill like the others, so that what covers it spares it.
    NativeFill(dl, 0, 0, width, height, ToU32(kClearColor));
    for (const Op& op : ops) {
      const ImVec2 a(op.x0, op.y0), b(op.x1, op.y1);
      switch (op.kind) {
        case Op::Kind::Fill:
          RoundedFill(dl, op);
          break;
        case Op::Kind::Stroke:
          RoundedStroke(dl, op);
          break;
        case Op::Kind::Image:
          NativeImage(dl, op);
          break;
        case Op::Kind::Text:
          if (ImFont* font = atlas->Font(op.font)) {
            dl->AddText(font, static_cast<float>(op.font.px), a, op.color, op.text.data(),
                        op.text.data() + op.text.size());
            // Recorded so that Flatten does not treat a fill lying over text as lying on a flat
            // colour. Bounds a little too large only cost a missed saving.
            const int x = static_cast<int>(op.x0) - 2, y = static_cast<int>(op.y0) - 1;
            drawn.push_back({{x, y, static_cast<int>(op.x1) - x, static_cast<int>(op.y1) - y}, -1});
          }
          break;
        case Op::Kind::PushClip: {
          // The last argument intersects the rect with the clip around it. Reading the result back
          // gives the natives the same clip as the text.
          dl->PushClipRect(a, b, true);
          const ImVec2 lo = dl->GetClipRectMin(), hi = dl->GetClipRectMax();
          const int cx = static_cast<int>(lo.x), cy = static_cast<int>(lo.y);
          clips.push_back({cx, cy, static_cast<int>(hi.x) - cx, static_cast<int>(hi.y) - cy});
          break;
        }
        case Op::Kind::PopClip:
          dl->PopClipRect();
          if (!clips.empty()) clips.pop_back();
          break;
      }
    }
    // The order matters: Flatten makes fills opaque that Occlude can then use to hide others, and
    // needs the rects before Occlude cuts them. Both must finish before the backend runs the
    // callbacks.
    Flatten();
    Occlude();
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  }

  // Returns whether anything was painted; presenting is left to the caller. The layout is done
  // even for an unchanged frame, because it is what the comparison needs, so only the painting is
  // saved.
  bool Draw(const FrameView& v, bool onlyIfChanged) {
    if (v.width <= 0 || v.height <= 0) return false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    Prepare(v);
    const bool same = !invalid && v.width == lastW && v.height == lastH && ops == lastOps;
    const bool draw = !(onlyIfChanged && same);
    if (draw) {
      Render(v.width, v.height);
      // Done only after painting: lastOps must describe what is on the target, not merely what was
      // laid out last.
      std::swap(ops, lastOps);
      lastW = v.width;
      lastH = v.height;
      invalid = images.FellBack();
    }
    ImGui::SetCurrentContext(previous);
    return draw;
  }
};

SdlRenderer::SdlRenderer(SDL_Window* window, SDL_Renderer* renderer, const std::string& assetsDir)
    : impl_(std::make_unique<Impl>(window, renderer, assetsDir)) {}

// Defined here, where Impl is complete, because the unique_ptr has to be able to delete it.
SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::Draw(const FrameView& view) { impl_->Draw(view, false); }

bool SdlRenderer::DrawIfChanged(const FrameView& view) { return impl_->Draw(view, true); }

// Paints nothing itself; the next DrawIfChanged paints even if its ops are the same as before.
void SdlRenderer::Invalidate() { impl_->invalid = true; }

// True when the cache has a texture for the path, the same lookup that drawing uses, so a file
// that yields no texture counts as absent.
bool SdlRenderer::ImageExists(const std::string& path) {
  return impl_->images.Get(path).texture != nullptr;
}

SDL_Texture* SdlRenderer::Image(const std::string& path) { return impl_->images.Get(path).texture; }

// The window and the renderer must outlive the result, whose destructor still destroys textures
// that belong to that SDL renderer.
std::unique_ptr<plat::Renderer> MakeSdlRenderer(SDL_Window* window, SDL_Renderer* renderer,
                                                const std::string& assetsDir) {
  return std::make_unique<SdlRenderer>(window, renderer, assetsDir);
}

}  // namespace plat::sdl
