#pragma once
// Drawing of the online match screen, seen from the local player's side:
// the board turned for a player of Black, every piece in the skin of the
// player it belongs to, the names and clocks of both armies (each clock
// captioned with its army), the line naming the player to move, the promotion
// chooser, the result with its Continue back to the lobby, and the newest
// notices of the last five seconds (with --debug-net the received datagrams'
// raw texts among them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "match/board_drawing.h"
#include "match/board_play.h"
#include "match/board_view.h"
#include "platform/engine.h"
#include "protocol/protocol.h"
#include "rules/codes.h"

// What the result says to the local player of `myTurn`: "VICTORY", "DEFEAT",
// "DRAW", or nothing while play goes on.
std::string ResultWord(CheckState checkState, int32_t myTurn);
// The same for an ending the server told.
std::string ResultWord(const Protocol::MatchEnded& ended, int32_t myTurn);
// The server's ending and its reason: "Black wins: White's time ran out".
std::string EndingText(const Protocol::MatchEnded& ended);

class OnlineAuthority;

class GraphicsPlayOnline : public plat::Component {
 public:
  struct MessageGraphicsInfo {
    std::string messaggio;
    double time = 0;        // seconds since start, when it was added
    bool received = false;  // a datagram's raw text, drawn only with --debug-net
  };
  // How long a message stays on the screen.
  static constexpr double kMessageSeconds = 5.0;
  // The most boxes drawn at once, so they stay clear of the clocks and the board.
  static constexpr size_t kMessagesShown = 3;

  void Bind(plat::Binder& binder) override;
  void OnGUI() override;
  // One drawing pass on an explicit GUI and screen at time `now` (seconds
  // since start). With a layout the board, turn box and captured pieces take
  // its places, and its style for the result.
  void Draw(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight, double now,
            plat::Ui* layout = nullptr);
  // "square XY": its centre on the board of the last pass.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;
  // The board of the last pass, which presses follow; none before the first.
  const std::optional<BoardView>& Drawn() const { return drawn_; }

  void AddMessaggio(const std::string& messaggio);
  void AddMessaggio(std::string messaggio, double time);
  // A received datagram's text: listed, but drawn only for SettingsOnlineState::debugNet.
  void AddReceived(const std::string& datagram);
  void AddReceived(std::string datagram, double time);

  // The F key: the board the other way up for the rest of this match.
  void FlipBoard() { flipped_ = !flipped_; }
  bool Flipped() const { return flipped_; }
  // Whether moves slide (OnGUI reads the prefs; a bare Draw shows them at once).
  void SetAnimations(bool on) { animations_ = on; }

  // With the protocol extension on, the result is the one `authority` heard
  // from the server, with its reason, and none before it.
  void ShowEndingsOf(const OnlineAuthority* authority) { endings_ = authority; }

  // The result's Continue; by default it loads the lobby.
  std::function<void()> onContinue;

  plat::Control* stileTextFinePartita = nullptr;  // the result's text style, hidden in the layout
  plat::Control* tempoMyTeam = nullptr;
  plat::Control* tempoEnemy = nullptr;
  plat::Control* UsernameMyTeam1Text = nullptr;
  plat::Control* UsernameMyTeam2Text = nullptr;
  plat::Control* UsernameEnemy1Text = nullptr;
  plat::Control* UsernameEnemy2Text = nullptr;
  plat::Control* turnLine = nullptr;          // who is to move
  plat::Control* resignDialog = nullptr;      // the driver's "Resign?"
  plat::Control* drawDialog = nullptr;        // the other army's draw offer
  std::vector<MessageGraphicsInfo> messaggi;  // oldest first

 private:
  void ShowNamesAndClocks();
  void DrawResult(plat::Gui& gui, int32_t w, int32_t h, float scale, plat::Ui* layout);
  void DrawMessages(plat::Gui& gui, int32_t w, int32_t h, float scale, double now);

  std::optional<BoardView> drawn_;
  const OnlineAuthority* endings_ = nullptr;
  bool flipped_ = false;
  bool animations_ = false;
  BoardAnimator animator_;
  // The two clock labels' own colours (my army's, the other's), taken at the
  // first pass: the running clock is highlighted over them, low time warns.
  std::optional<ClockColours> myClockColours_, enemyClockColours_;
};
