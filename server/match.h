#pragma once
// The running matches: one authoritative Partita each, checking every move
// of the seat on turn, its two clocks and the flag that falls when the side
// to move runs out, the ending and the finished match handed to storage.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/protocol.h"
#include "rules/partita.h"
#include "server/accounts.h"
#include "server/bots.h"
#include "server/context.h"
#include "server/random.h"
#include "server/store.h"
#include "server/user.h"

namespace Server {

struct Match {
  int32_t id = 0;
  int timeControl = 0;
  bool rated = false;
  std::array<std::shared_ptr<User>, 4> seats;  // wire order
  // The match, its clocks and their record, charged by the server's clock.
  Partita partita;
  // When the turn on the clock began: when the position was handed to the
  // kernel for the seats, so that a stall of the server is not the mover's.
  SteadyClock::time_point lastMove;
  int64_t startedAtMs = 0;
  int32_t boardSkin = 0;  // of gameInfo, sent again to a returner
  bool over = false;      // ended and handed to storage, once
  Clock::TimerId flagTimer = 0;
  std::shared_ptr<std::atomic<bool>> botCancel = std::make_shared<std::atomic<bool>>(false);
  int botThinkingAt = -1;  // the move count a computer seat is thinking on
  SeedStream botSeeds;     // drawn when the match has computer seats
  // A draw offered by one army, waiting for the other army's two players.
  struct DrawOffer {
    Army by = Army::White;
    int seat = 0;     // who offered
    int atMoves = 0;  // the move count when it was offered
    bool byArmyToMove = false;
    std::array<bool, 2> accepted{};  // the other army's seats, in wire order
    Clock::TimerId lapse = 0;
  };
  std::optional<DrawOffer> drawOffer;
  // Aborted by this army: the match ends unrated.
  std::optional<Army> abortedBy;
  // The latest state goes again to each seat that has not shown it has it:
  // resends left per seat (kUntilProven for the next mover, 0 once shown).
  std::array<int, 4> unconfirmed{};
  Clock::TimerId resendTimer = 0;
  // Corrections sent to each seat in the current second, and when it began.
  std::array<int, 4> correctionsSent{};
  std::array<SteadyClock::time_point, 4> correctionSecond{};
  // Seats whose player's connection closed while the match ran; each keeps
  // its person for the record. Until the grace is over the player's moves
  // still count (a game may play on over UDP); then a computer plays the
  // seat at this level (0: not yet).
  std::array<bool, 4> left{};
  std::array<int, 4> computerLevel{};
  std::array<Clock::TimerId, 4> graceTimer{};
  std::array<SteadyClock::time_point, 4> graceEnds{};
  // A computer played the seat at some point: its player counts as a leaver
  // for the rating even after coming back.
  std::array<bool, 4> replaced{};
  // Away only because the server restarted: nobody's fault, so no leaver.
  std::array<bool, 4> leftInOutage{};
  // Restored after a restart: the turn's clock waits until its mover is
  // back (or a computer plays it), having already run this long.
  bool clockHeld = false;
  int64_t heldElapsedMs = 0;
  // Ends without moving any rating (aborted, or nobody came back after a restart).
  bool unrated = false;
  // Its seats changed since its state was last taken for the store.
  bool seatsChanged = true;
};

// The mover can play: not away for a restart, and not a computer seat
// while no person is there.
bool MoverMayPlay(const Match& match);

// Some seat is played by a person who is there (signed in, or not yet away
// for long enough to be told): computers do not play on alone.
bool PersonPresent(const Match& match);

class Matches {
 public:
  Matches(Context& ctx, Users& users, Accounts& accounts, Thinker& thinker)
      : ctx_(ctx), users_(users), accounts_(accounts), bots_(ctx, thinker, *this) {}

  // Seats the four (strongest with weakest against the middle two), draws
  // the formations and the board skin, and sends every seat its gameInfo.
  void Start(std::array<std::shared_ptr<User>, 4> players, int timeControl, bool ranked);
  // Nothing when no match has the id (or it was finished long enough ago).
  std::shared_ptr<Match> Find(int32_t id) const;
  // A history sent by the match's seat `seat` from `from`: a repeat of the
  // match's is answered to the sender, a history one move longer is checked
  // and played, anything else is refused and the sender is answered with the
  // match's state (a few times a second at most), so that its board follows.
  void Receive(const std::shared_ptr<Match>& match, int seat, std::string_view history,
               const Endpoint& from, SteadyClock::time_point arrived);
  // A move of the seat on turn, already known to be theirs; checked here.
  // False when it was refused as not a legal move of the position.
  bool Play(const std::shared_ptr<Match>& match, std::string_view entry,
            SteadyClock::time_point arrived);
  // The user's connection closed: each running match holding a seat of theirs
  // notes it as left and tells the other seats; a computer plays it after the
  // grace. A match with no person left in it ends as abandoned.
  void Leave(const std::shared_ptr<User>& user);
  // The user signed in again while a running match holds a seat they left:
  // their connection is sent into it as into a match just found (gameInfo,
  // the "4", then the state over UDP), and the seat is theirs again at once.
  // False when no such seat waits for them.
  bool Rejoin(const std::shared_ptr<User>& user);
  // The server stops: no flag falls and no computer seat thinks any more;
  // what changed goes to the store.
  void Stop();
  // The running matches the store kept, taken back after a restart, with
  // the time the server was last known alive. Their people are away until
  // they sign in again (each has at least kRestoredGrace to); each turn's
  // clock waits for its mover, having run until the server was last alive.
  // A match that does not read as one this server played is left out (logged).
  void Restore(const std::vector<RunningMatch>& running, int64_t aliveAtMs);
  static constexpr auto kRestoredGrace = std::chrono::seconds(60);

  // The extension's endings, each from a signed-in user who announced it;
  // anything the match's state does not allow is refused (counted).
  // The user's army gives up and loses.
  void Resign(const std::shared_ptr<User>& user, int32_t id);
  // A draw offer, or the other army's answer to it: both of its players
  // accepting make the match a draw, one declining ends the offer.
  void Draw(const std::shared_ptr<User>& user, int32_t id, Protocol::DrawStep step);
  // The user's army ends the match unrated, while no move of its own is on the board.
  void Abort(const std::shared_ptr<User>& user, int32_t id);

 private:
  std::string RandomFormation();
  // A new match of the time control and formations, on the server's clocks.
  MatchStart StartOf(const Protocol::TimeControl& tc, const std::string& white,
                     const std::string& black) const;
  void ArmFlag(const std::shared_ptr<Match>& match);
  // The match's state to one seat that sent what the match refused.
  void Correct(const std::shared_ptr<Match>& match, int seat, const Endpoint& to);
  // Sends the state to every seat that has not shown it has it, a second
  // from now, and again while any such seat is left.
  void ArmResend(const std::shared_ptr<Match>& match);
  // Ends the match as its Partita ended, if it did.
  void EndIfOver(const std::shared_ptr<Match>& match);
  void EndMatch(const std::shared_ptr<Match>& match, double whiteScore, Protocol::EndReason reason,
                Army army);
  // The running match `id` and the seat `user` holds in it; nothing (counted) otherwise.
  std::shared_ptr<Match> SeatedIn(const std::shared_ptr<User>& user, int32_t id, int* seat);
  // Sends `message` to each seat but `except` whose player announced the extension.
  void TellExtension(const Match& match, const std::string& message, int except = -1);
  void LeaveSeat(const std::shared_ptr<Match>& match, int seat);
  // The seat's player has `grace` to come back before TakeOver.
  void ArmGrace(const std::shared_ptr<Match>& match, int seat, SteadyClock::duration grace);
  // The grace is over: a computer plays the seat from now on.
  void TakeOver(const std::shared_ptr<Match>& match, int seat);
  // The seat's player is back in the match.
  void HandBack(const std::shared_ptr<Match>& match, int seat);
  // The gameInfo of the match as its seats were first sent it.
  static Protocol::GameInfo InfoOf(const Match& match);
  // The turn's clock starts again, if it was held and its mover can play.
  void ReleaseClock(const std::shared_ptr<Match>& match);
  // One stored match, or why it cannot be taken back.
  Result<std::shared_ptr<Match>> Restored(const RunningMatch& r, int64_t aliveAtMs);
  // The match's state for the store, and its handing over: changes are
  // batched, and the time alive is written every so often while matches run.
  RunningMatch Snapshot(const Match& match, bool withSeats);
  // `soon`: in the next batch; else with the next time alive.
  void MarkChanged(const std::shared_ptr<Match>& match, bool soon = true);
  void SaveChanged();
  void ArmAlive();
  // The offer ends unanswered: told to every seat.
  void LapseDrawOffer(Match& match);
  // The offering army moved since its offer, which so lapsed.
  static bool DrawOfferOutlived(const Match& match);

  Context& ctx_;
  Users& users_;
  Accounts& accounts_;
  Bots bots_;
  std::unordered_map<int32_t, std::shared_ptr<Match>> matches_;
  int32_t nextMatch_ = 0;
  Clock::TimerId saveTimer_ = 0, aliveTimer_ = 0;
  bool stopped_ = false;
};

}  // namespace Server
