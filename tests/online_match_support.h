#pragma once
// A stand-in for the connection to the game server, and a match set up as
// the lobby sets one up, for the online match tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens.h"
#include "match/shared_play_offline.h"
#include "online/graphics_play_online.h"
#include "online/manager_play_online.h"
#include "online/online_link.h"
#include "online/settings_online.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "protocol/protocol.h"

namespace online_match_test {

// Keeps what was sent; hands out what a test queued as received.
class FakeLink : public Online::Link {
 public:
  std::vector<std::string> sent;
  std::vector<std::string> inbox;

  void SendDatagram(std::string_view text) override { sent.emplace_back(text); }
  std::vector<std::string> TakeDatagrams() override {
    std::vector<std::string> out;
    out.swap(inbox);
    return out;
  }

  // The protocol extension's TCP side: off unless a test turns it on.
  bool extension = false;
  std::vector<std::string> messagesSent;
  std::vector<std::string> messages;  // queued as received
  bool SpeaksExtension() const override { return extension; }
  void SendMessage(std::string_view text) override { messagesSent.emplace_back(text); }
  std::vector<std::string> TakeMessages() override {
    std::vector<std::string> out;
    out.swap(messages);
    return out;
  }
};

// The "gameInfo" of a match where "me" holds the seat of `myTurn`.
inline Protocol::GameInfo InfoFor(int myTurn, int timeControl = 2) {
  Protocol::GameInfo g;
  g.match = 77;
  g.users = {"wb", "wr", "bb", "br"};
  g.users[static_cast<size_t>(Protocol::SeatOfTurn(myTurn))] = "me";
  g.formazioneBianchi = "0123";
  g.formazioneNeri = "0123";
  g.pieceSkins = {0, 0, 0, 0};
  g.timeControl = timeControl;
  return g;
}

// A server state: "game/HISTORY/CLOCKS".
inline std::string State(std::string_view history, std::string_view clocks) {
  return Protocol::WriteGameState({std::string(history), std::string(clocks)});
}

// Program state back to process start, with no link.
inline void Reset() {
  ResetGameState();
  SettingsOnline = SettingsOnlineState{};
  Online::SetCurrentLink(nullptr);
}

// The online match screen in a frame loop of its own, on a fake link, with a
// stand-in lobby so that Continue needs no lobby components.
class ScreenTest : public ::testing::Test {
 protected:
  explicit ScreenTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    Reset();
    Online::SetCurrentLink(&link);
    root = platform_test::FreshScreenRoot(prefix_, "MenuOnline");
  }
  void TearDown() override {
    loop.reset();
    Reset();
    test_folders::RemoveWhenPassed(root);
  }
  // The screen opened on a match where the local player plays `myTurn`.
  void Open(int myTurn, int timeControl = 2) {
    ApplyGameInfo(InfoFor(myTurn, timeControl), "me");
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root), nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOnline",
                     [this](plat::Screen& screen) { graphics = &AddPlayOnlineComponents(screen); });
    e.RegisterScreen("MenuOnline", [](plat::Screen&) {});
    loop->Start("PlayOnline");
    Frames(2);
  }
  void Frames(int n, float seconds = 1.0f / 64) {
    plat::InputFrame f;
    f.frameDuration = seconds;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  void Tap(float x, float y) {
    loop->Step(platform_test::Down(x, y));
    loop->Step(platform_test::Up(x, y));
  }
  // The online board as the screen last drew it, which its presses follow.
  BoardView Board() const {
    return graphics && graphics->Drawn() ? *graphics->Drawn() : BoardView{};
  }
  void TapSquare(int x, int y) {
    const plat::Rect r = Board().SquareRect(x, y);
    Tap(static_cast<float>(r.x + r.w / 2), static_cast<float>(r.y + r.h / 2));
  }

  FakeLink link;
  std::filesystem::path root;
  std::unique_ptr<plat::FrameLoop> loop;
  GraphicsPlayOnline* graphics = nullptr;  // the open screen's drawing

 private:
  std::string prefix_;
};

}  // namespace online_match_test
