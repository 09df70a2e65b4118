#include "online/manager_play_online.h"

#include <optional>

#include "match/board_view.h"
#include "match/shared_play_offline.h"
#include "online/graphics_play_online.h"
#include "online/settings_online.h"

ManagerPlayOnline::ManagerPlayOnline() : authority_(SharedPlayOffline, SettingsOnline) {
  SharedPlayOffline.authority = &authority_;
}

ManagerPlayOnline::~ManagerPlayOnline() {
  if (SharedPlayOffline.authority == &authority_) SharedPlayOffline.authority = nullptr;
}

void ManagerPlayOnline::ShowDatagramsOn(GraphicsPlayOnline* graphics) {
  graphics_ = graphics;
  authority_.onDatagram = [this](const std::string& text) {
    if (graphics_) graphics_->AddMessaggio(text);
  };
}

void ManagerPlayOnline::Start() {
  plat::GetEngine().KeepDisplayAwake();
  SharedPlayOffline.authority = &authority_;
  authority_.Begin();
}

void ManagerPlayOnline::Update() {
  HandleBoardPress();
  authority_.Update(plat::GetInput().FrameDuration());
  sounds_.Observe(authority_.Match());
}

void ManagerPlayOnline::HandleBoardPress() {
  const plat::Input& input = plat::GetInput();
  if (!input.PointerPressedThisFrame()) return;
  // The view of the last pass knows which way up the board was drawn.
  const plat::Vec2 gui = GuiPointFromPointer(input.PointerPosition(), plat::GetEngine().ScreenHeight());
  const std::optional<BoardView::Square> square = SharedPlayOffline.vista.SquareAt(gui);
  if (square) authority_.SquarePressed(Engine::Sq(square->x, square->y));
}

void AddPlayOnlineComponents(plat::Screen& screen) {
  ManagerPlayOnline& manager = screen.Add<ManagerPlayOnline>();
  manager.ShowDatagramsOn(&screen.Add<GraphicsPlayOnline>());
}
