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
  SharedPlayOfflineState& s = SharedPlayOffline;
  if (input.KeyPressed(plat::Key::F) && graphics_) graphics_->FlipBoard();
  // The view of this screen's last pass knows which way up the board was drawn.
  const BoardView board = graphics_ ? graphics_->Drawn().value_or(BoardView{}) : BoardView{};
  const BoardPlay::Outcome outcome =
      s.pointer.Update(input, plat::GetEngine().ScreenHeight(), board, s, authority_);
  if (outcome.why.empty() || !graphics_) return;
  // Another player's turn is named as such, even for this player's own pieces.
  const int32_t turn = s.turn();
  graphics_->AddMessaggio(turn == SettingsOnline.myTurn
                              ? outcome.why
                              : std::string("It is ") + PlayerName(turn) + "'s turn");
}

GraphicsPlayOnline& AddPlayOnlineComponents(plat::Screen& screen) {
  ManagerPlayOnline& manager = screen.Add<ManagerPlayOnline>();
  GraphicsPlayOnline& graphics = screen.Add<GraphicsPlayOnline>();
  manager.ShowDatagramsOn(&graphics);
  graphics.ShowEndingsOf(&manager.Authority());
  return graphics;
}
