#pragma once
// The authority of an online match. The local player moves only on its own
// turn; its move is played at once and sent to the server as the whole
// history with the clock history. Both armies' clocks run here; every match
// state the server sends replaces the history, the board and the clocks,
// also one shorter than the history here when it refuses the move sent.
// With the protocol extension the server alone ends the match: no flag falls
// here and the result is the server's "ended", with its reason.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "match/clock.h"
#include "match/match_authority.h"
#include "protocol/protocol.h"

struct SharedPlayOfflineState;
struct SettingsOnlineState;

class OnlineAuthority : public MatchAuthority {
 public:
  // How long a sent move waits for the server's state before it goes again.
  static constexpr double kResendSeconds = 0.5;

  OnlineAuthority(SharedPlayOfflineState& match, SettingsOnlineState& online);

  // A new match from the formations and clocks the set-up left: no moves, no
  // clock history, nothing selected, nothing sent.
  void Begin();

  const Partita& Match() const override;
  Seat SeatOf(int turn) const override;
  // On the local player's turn, while no promotion waits and play goes on: a
  // marked square plays the selected piece there; any other square (the
  // selected one too) becomes the selection and shows its destinations.
  bool SquarePressed(int square) override;
  bool PromotionChosen(Pezzi generic) override;
  // Moves are never taken back online.
  bool TakeBackRequested() override { return false; }
  // The clocks, then the local player's move out, then what arrived.
  void Update(float frameSeconds) override;

  // Applies a received move history; false when it is ignored (older than
  // the local one, or not a history this match could have played).
  bool SetCronologiaMovimenti(std::string_view cronologia);
  // The server's correction: its state answers the move sent here with the
  // history before it. Only then a shorter history replaces the local one.
  bool IsCorrection(std::string_view history) const;
  // Applies a received clock history: it becomes the match's clock record and
  // sets the two army clocks. One that cannot be read is ignored whole.
  void SetCronologiaTempi(std::string_view cronologia);

  // The "game" for the local player's latest move has been sent.
  bool MexToServerMandato() const { return mexToServerMandato_; }
  // The move sent is not yet confirmed by a state from the server.
  bool AwaitingAcknowledgement() const { return !pending_.empty(); }
  // Hears every received datagram, before it is handled.
  std::function<void(const std::string&)> onDatagram;

  // ---- endings decided by the server (the protocol extension) ----
  // The server speaks the extension on this connection: it ends the match.
  bool ServerEnds() const;
  // How the server said the match ended, once it did.
  const std::optional<Protocol::MatchEnded>& ServerEnding() const { return ending_; }
  // The seat (gameInfo order) whose draw offer stands, if one does.
  std::optional<int> DrawOfferedBy() const { return drawOfferedBy_; }
  // The standing offer is the other army's, and this player has not answered it.
  bool DrawOfferToAnswer() const;
  // The local player's army may still abort: no move of its own is on the board.
  bool MayAbort() const;
  // Each sends its request to the server while it ends the match and play
  // goes on; false otherwise. The match ends when the server says so.
  bool RequestResign();
  bool RequestDraw(Protocol::DrawStep step);
  bool RequestAbort();
  // Applies one TCP message of the extension; false when it is not one for this match.
  bool HandleMessage(const std::string& text);
  // What the server told of the other seats since the last call, in words
  // ("Black-red left: computer plays in 30 s").
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

 private:
  void RunClocks(float frameSeconds);
  void SendOwnMove(float frameSeconds);
  void HandleDatagram(const std::string& text);
  void Send(const std::string& text);
  bool SendRequest(const std::string& text);
  // The server's ending also ends the local match, so nothing more is played.
  void EndAsTold(const Protocol::MatchEnded& ended);
  void TakeCorrection(const std::string& history, const std::string& clocks);
  bool Rebuild(std::string_view cronologia);

  SharedPlayOfflineState& s_;
  SettingsOnlineState& o_;
  ClockAccumulator clock_;
  bool mexToServerMandato_ = false;
  std::string pending_;       // the "game" sent and not yet confirmed
  bool doubted_ = false;      // a state before it came, and it went again
  size_t pendingLength_ = 0;  // the length of the history it carries
  double sinceSent_ = 0;      // seconds since it last went out
  std::optional<Protocol::MatchEnded> ending_;
  std::optional<int> drawOfferedBy_;
  int drawOfferMoves_ = 0;         // the move count when the standing offer was made
  bool drawOfferByMover_ = false;  // the offering army was to move then
  bool drawAnswered_ = false;
  std::vector<std::string> notices_;
  size_t confirmed_ = 0;  // the length of the longest history the server sent
};
