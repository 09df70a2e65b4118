#pragma once
// Small stand-ins for drawing and layout binding, so the match screen's
// drawing can be checked call by call without a backend.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/screens.h"
#include "gamestate/settings.h"
#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"
#include "platform/engine.h"
#include "platform/frame_loop.h"
#include "platform/gui.h"
#include "platform/ui.h"

namespace match_test {

// A tap at a GUI point: down in one frame, up in the next, 1/60 s each.
inline void Tap(plat::FrameLoop& loop, int x, int y) {
  plat::InputFrame down;
  down.frameDuration = 1.0f / 60;
  down.pointerPressed = down.pointerDown = true;
  down.pointerGui = {static_cast<float>(x), static_cast<float>(y)};
  loop.Step(down);
  plat::InputFrame up = down;
  up.pointerPressed = up.pointerDown = false;
  up.pointerReleased = true;
  loop.Step(up);
}
// A tap on the centre of square [x, y] of the match screen at 1080x1920.
inline void TapSquare(plat::FrameLoop& loop, int x, int y) {
  Tap(loop, 67 + 135 * x, 420 + 135 * (7 - y) + 67);
}

// Records every call; Button reports a press for the rectangles listed in `press`.
class RecordingGui : public plat::Gui {
 public:
  std::vector<plat::GuiCall> calls;
  std::vector<plat::Rect> press;

  void DrawTexture(plat::Rect r, std::string_view path) override {
    calls.push_back({plat::GuiCall::Kind::Texture, r, std::string(path), {}, {}, false, false});
  }
  void DrawTextureTinted(plat::Rect r, std::string_view path, plat::Color tint) override {
    calls.push_back({plat::GuiCall::Kind::Texture, r, std::string(path), {}, {}, false, false});
    calls.back().color = tint;
  }
  void Shape(plat::Rect r, plat::Color color, float roundness, int thickness,
             std::string_view name) override {
    calls.push_back({plat::GuiCall::Kind::Shape, r, std::string(name), {}, {}, false, false});
    calls.back().color = color;
    calls.back().roundness = roundness;
    calls.back().thickness = thickness;
  }
  void Box(plat::Rect r, std::string_view text) override {
    calls.push_back({plat::GuiCall::Kind::Box, r, std::string(text), {}, {}, false, false});
  }
  void Label(plat::Rect r, std::string_view text, const plat::TextStyle*) override {
    calls.push_back({plat::GuiCall::Kind::Label, r, std::string(text), {}, {}, false, false});
  }
  bool Button(plat::Rect r, std::string_view text) override {
    bool pressed = false;
    for (const plat::Rect& p : press) pressed = pressed || p == r;
    calls.push_back({plat::GuiCall::Kind::Button, r, std::string(text), {}, {}, pressed, false});
    return pressed;
  }
  bool ButtonImage(plat::Rect r, std::string_view path) override {
    calls.push_back({plat::GuiCall::Kind::ImageButton, r, std::string(path), {}, {}, false, false});
    return false;
  }
  std::string TextField(plat::Rect, std::string_view text) override { return std::string(text); }
  void PushSkin(const plat::GuiSkin&) override {}
  void PopSkin() override {}
  const std::vector<plat::GuiCall>& Calls() const override { return calls; }

  // The textures drawn with this image path, in order.
  std::vector<plat::Rect> TexturesOf(std::string_view path) const {
    std::vector<plat::Rect> out;
    for (const auto& c : calls)
      if (c.kind == plat::GuiCall::Kind::Texture && c.text == path) out.push_back(c.rect);
    return out;
  }
  // The shapes of this name, in order; `perMarker` 2 keeps the first of
  // each pair (a dot or ring draws its light edge, then its dark face inside).
  std::vector<plat::Rect> ShapesOf(std::string_view name, int perMarker = 1) const {
    std::vector<plat::Rect> out;
    int seen = 0;
    for (const auto& c : calls)
      if (c.kind == plat::GuiCall::Kind::Shape && c.text == name && seen++ % perMarker == 0)
        out.push_back(c.rect);
    return out;
  }
  std::vector<plat::Rect> Of(plat::GuiCall::Kind kind) const {
    std::vector<plat::Rect> out;
    for (const auto& c : calls)
      if (c.kind == kind) out.push_back(c.rect);
    return out;
  }
};

// Hands every requested control a fresh one of its own, and keeps handlers.
class FakeBinder : public plat::Binder {
 public:
  std::map<std::string, std::unique_ptr<plat::Control>> controls;
  std::map<std::string, std::function<void()>> handlers;

  void Handler(std::string_view name, std::function<void()> fn) override {
    handlers[std::string(name)] = std::move(fn);
  }
  void Element(std::string_view name, plat::Control*& slot) override {
    auto& c = controls[std::string(name)];
    if (!c) {
      c = std::make_unique<plat::Control>();
      c->name = std::string(name);
    }
    slot = c.get();
  }
  plat::Control& operator[](const std::string& name) { return *controls.at(name); }
};

// Every piece of static state the match touches, back to process start.
inline void ResetMatchState() { ResetGameState(); }

// An empty board with the given pieces.
struct Piece {
  int x, y;
  Pezzi pezzo;
  Squadra squadra;
};
// The local match takes over a position set up by hand, `turn` to move.
inline void PlacePieces(std::initializer_list<Piece> pieces, int turn = 0,
                        CheckState verdict = CheckState::None) {
  Board b{};
  for (const Piece& p : pieces) b[p.x][p.y] = Casella(p.pezzo, p.squadra);
  SharedPlayOffline.Begin(Partita::FromBoard(b, turn, verdict));
}

}  // namespace match_test
