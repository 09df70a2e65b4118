#pragma once
// The match as a value: formations, move history and clock record, turn,
// verdict, army clocks, pending promotion, captured pieces and how it ended,
// kept on the fast position. Every seat of a match uses it (the local match,
// the replay viewer, the tutorial's hand-over, the command line, computer
// players, a server), and none of them plays the turn cycle itself: play,
// promote, verdict, increment and next turn, taking back, flag fall, building
// from a history and checking one live here once. So does time: the clocks
// run here by the frame (Spend) or by time measured elsewhere (ChargeMeasured,
// FlagDue), and the clock record is kept here.
//
// Squares are 0..63 as rules::Sq(x, y) = x * 8 + y. Copying is cheap: the
// position is a few hundred bytes, plus the history and one undo record a move.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/clock_record.h"
#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/result.h"

// a + b limited to the 32-bit range, for clocks and bonuses.
int32_t SaturatingAdd(int32_t a, int64_t b);

// How a match ended, beyond its verdict.
enum class Ending : int32_t {
  None = 0,        // still on, or decided by its verdict alone
  FlagFall = 1,    // an army's clock ran out
  Left = 2,        // the players left it
  Resigned = 3,    // the army to move gave up
  DrawAgreed = 4,  // the two armies agreed a draw
  MoveCap = 5,     // the moves reached a limit set outside the rules (a server's): a draw
  Abandoned = 6,   // an army's players abandoned it: that army loses
};

// Why play is over, as a player reads it. A draw by insufficient material
// carries the verdict Stallo like a stalemate; this tells the two apart.
enum class Outcome : int32_t {
  None = 0,       // play goes on
  Checkmate = 1,  // the army to move is in check and its player to move has no legal move
  Stalemate = 2,  // the player to move has no legal move and is not in check
  InsufficientMaterial = 3,  // kings and at most one bishop or knight per army
  FlagFall = 4,              // an army's clock ran out
  Left = 5,                  // the players left it
  Resigned = 6,              // an army gave up; the other wins
  DrawAgreed = 7,            // the armies agreed a draw
  MoveCap = 8,               // the moves reached a limit set outside the rules: a draw
  Abandoned = 9,             // an army abandoned the match; the other wins
};

// The destinations of one piece, in the order the rules list them.
struct SquareList {
  std::array<uint8_t, 32> squares{};
  int size = 0;
  const uint8_t* begin() const { return squares.data(); }
  const uint8_t* end() const { return squares.data() + size; }
  bool empty() const { return size == 0; }
  bool Contains(int s) const;
};

// What a match is built from: a new match, a replay continued, the tutorial's
// first move, a command line.
struct MatchStart {
  std::string formazioneBianchi = "0123";
  std::string formazioneNeri = "0123";
  std::string cronologiaMovimenti;
  // One clock entry per move is kept (a replay's timeStart other than "0").
  bool clockRecord = false;
  // When a move's entry is taken. False: as the move is made, before its
  // bonus and never below 0 (the local game's record). True: once the move is
  // complete, bonus included (a server's record, which the online game
  // continues).
  bool recordAfterBonus = false;
  ClockRecord cronologiaTempi;
  bool withTime = false;  // the clocks run
  int32_t white = 0;      // milliseconds left to each army
  int32_t black = 0;
  int32_t increment = 0;  // added to the mover's army after each move
};

// What a build kept of its history.
struct BuildReport {
  bool damaged = false;  // the history could not be read as given
  std::string reason;    // why, when damaged
  int keptMoves = 0;     // entries kept; the rest was cut off
};

// What a played entry did.
struct Played {
  Casella captured;               // pezzo None when nothing was taken
  bool promotionPending = false;  // the mover must now choose the piece
  CheckState verdict = CheckState::None;
};

// How far a history is what the game itself would have written.
struct HistoryCheck {
  int goodMoves = 0;    // entries before the first bad one
  std::string problem;  // what is wrong with the next one; empty when all are good
};

class Partita {
 public:
  // The start position of the two formations, no moves, no clocks.
  Partita() : Partita("0123", "0123") {}
  explicit Partita(std::string_view formazioneBianchi, std::string_view formazioneNeri);

  // A position set up by hand (tests, studies): no history, every castling
  // right the history allows, `turn` to move with `verdict` standing.
  static Partita FromBoard(const Board& board, int turn, CheckState verdict = CheckState::None);

  // Executes the history entry by entry as it stands, without asking whether
  // each move was legal, as a match set-up does. A history that cannot be read
  // is cut back to its longest readable part (its clock record with it) and the
  // report says why. The verdict is the one after the last kept move; no
  // promotion is pending even when the last move left one open.
  static Partita Build(const MatchStart& start, BuildReport* report = nullptr);

  // Plays the history entry by entry as legal moves of the player on turn,
  // promotion letters only where a pawn reaches its last rank (a promotion left
  // open is no fault). `*played` receives the match after the good moves.
  static HistoryCheck Check(const MatchStart& start, Partita* played = nullptr);

  // ---- the turn cycle ----

  // Where the piece on `square` may go, when the player to move may move it;
  // empty otherwise, and while no move can be made.
  SquareList Destinations(int square) const;
  // Plays from..to for the player to move. A pawn reaching its last rank with
  // a generic `promotion` (Regina, Torre, Alfiere, Cavallo) is promoted at
  // once; without one the choice is pending, the turn stays and the verdict
  // waits. Refused: no move possible now, not the mover's piece, not legal, a
  // promotion piece on a move that does not promote.
  Result<Played> Play(int from, int to, Pezzi promotion = Pezzi::None);
  // One history entry of five characters ("4143 ", "6676R").
  Result<Played> PlayEntry(std::string_view entry);
  // Chooses the piece of a pending promotion and passes the turn. After a
  // fallen flag the verdict and the clocks stay as the flag fall left them.
  Result<CheckState> CompletePromotion(Pezzi generic);
  // Passes the turn with the pawn left unpromoted on its last rank, as a match
  // left during the choice and continued later does.
  Status LeavePromotionOpen();
  // Takes back the last move: its history entry and clock entry, its capture
  // and the time bonus it earned. The time spent (measured or not) is not
  // given back. Refused while a promotion is pending, once the match has an
  // ending (a fallen flag, left, resigned, ...) and before the first move.
  Status TakeBack();

  // ---- clocks and endings ----

  // The clock of the army to move runs: clocks on, no fallen flag, no mate or stalemate.
  bool ClockRuns() const;
  // Takes time off the clock of the army to move; it may go below zero.
  void Spend(int64_t milliseconds);
  // The army's flag falls: its clock reads 0 and it loses as if mated.
  void FlagFall(Army army);
  // The players left the match; nothing can be played any more.
  void Leave();
  // The army gives up: it loses as if mated, and nothing can be played or
  // taken back any more. Refused while a promotion is pending and once play
  // is over. Who may resign when is the screen's to decide.
  Status Resign(Army army);
  // The armies agree a draw: the verdict reads Stallo, and nothing can be
  // played or taken back any more. Refused as Resign is.
  Status AgreeDraw();
  // The army that resigned, when the match ended so.
  Army Resigned() const { return resigned_; }
  // Sets an army's clock, e.g. from a clock that runs elsewhere.
  void SetClock(Army army, int32_t milliseconds);
  // Ends the match for a reason decided outside it: MoveCap (a draw), or
  // Abandoned by `army` (it loses); the endings above are given the same way
  // (FlagFall and Resigned for `army`). Refused for None, once play is over,
  // and for all but FlagFall and Left while a promotion is pending.
  Status EndFor(Ending reason, Army army = Army::White);

  // ---- time measured elsewhere (a server's clock) ----

  // What a turn that took `measuredMs` costs its army: less the `allowanceMs`
  // the network may have taken, never below nothing.
  static int64_t Charge(int64_t measuredMs, int64_t allowanceMs);
  // The turn running took `measuredMs`, by a clock elsewhere, up to the move
  // that ends it. That move is charged Charge(measuredMs, allowanceMs) as it
  // is made (by Play, or by CompletePromotion when it waits for its piece),
  // before its bonus; when that empties the clock the move is not played and
  // the flag falls instead. Until then the latest call counts; taking back
  // forgets it. Nothing is charged while the clock does not run.
  void ChargeMeasured(int64_t measuredMs, int64_t allowanceMs);
  // The mover's flag is down `measuredMs` after its turn began: that charge
  // leaves its clock at 0 or below. False while the clock does not run.
  bool FlagDue(int64_t measuredMs, int64_t allowanceMs) const;
  // How long after its turn began the mover's flag falls (its clock plus the
  // allowance), for a timer; nothing while the clock does not run.
  std::optional<int64_t> FlagFallsAfter(int64_t allowanceMs) const;
  // The mover's flag falls when it is due `measuredMs` after its turn began;
  // true when it fell.
  bool FallFlagAt(int64_t measuredMs, int64_t allowanceMs);

  // ---- a clock record kept elsewhere (a server's) ----

  // Keeps `record` as the clock record from now on; later moves add their
  // entries as MatchStart::recordAfterBonus says.
  void KeepClockRecord(ClockRecord record, bool recordAfterBonus);
  // Sets the army clocks from the record: its last entry is the clock of the
  // army that moved last, the entry before it the other army's. An empty
  // record sets nothing, one entry one clock.
  void ClocksFromRecord();

  // ---- reading ----

  const std::string& FormazioneBianchi() const { return formazioneBianchi_; }
  const std::string& FormazioneNeri() const { return formazioneNeri_; }
  const std::string& Cronologia() const { return cronologia_; }
  // The clock record, and its text as stored and sent.
  const ClockRecord& Record() const { return record_; }
  std::string CronologiaTempi() const { return record_.Text(); }
  bool KeepsClockRecord() const { return clockRecord_; }
  bool RecordsAfterBonus() const { return recordAfterBonus_; }
  int MoveCount() const { return static_cast<int>(cronologia_.size() / 5); }
  int Turn() const { return turn_; }
  CheckState Verdict() const { return verdict_; }
  bool WithTime() const { return withTime_; }
  int32_t Clock(Army army) const { return clocks_[static_cast<int>(army)]; }
  int32_t Increment() const { return increment_; }
  bool PromotionPending() const { return promotionPending_; }
  int PromotionSquare() const { return promotionSquare_; }
  const ListaCaselle& Captured() const { return captured_; }
  Ending HowEnded() const { return ending_; }
  // Play is over: a fallen flag, the players left, a resignation, a draw
  // agreed, stalemate or a mate.
  bool Over() const;
  // Why play is over; None while it goes on.
  Outcome WhyOver() const;
  // The army that lost: mated, out of time, resigned or abandoned; nothing
  // for a draw, a match left, and while play goes on.
  std::optional<Army> Loser() const;
  // The partner of the player to move has a legal move in the standing
  // position. Only the player to move counts for mate and stalemate, so a
  // mate can stand while the partner could still have moved.
  bool PartnerHasLegalMove() const;
  // The piece on a square, with its team code.
  Casella At(int square) const;
  Board ToBoard() const;
  const rules::Pos& Position() const { return pos_; }
  const rules::Ctx& Context() const { return ctx_; }

 private:
  struct Step {
    rules::Undo undo;
    rules::Ctx before;
    bool captured;
    int32_t bonus;  // added to the mover's clock, as saturation let it
  };
  // Executes an entry on the position and the history, trusting it.
  Casella Execute(int from, int to);
  // The mover's entry as the move is made, or once it is complete.
  void RecordAtMove();
  void RecordAtCompletion();
  // Adds the increment to the mover's army and notes it in the move's step.
  void AddBonus();
  void PassTurn();
  // The measured time waiting for the move being made: the flag falls when
  // it empties the clock (true then), or it is taken off the clock.
  bool ChargeFellFlag();
  void SpendCharge();
  // Why no move can be made now, or empty.
  std::string Closed() const;

  std::string formazioneBianchi_, formazioneNeri_;
  std::string cronologia_;
  bool clockRecord_ = false;
  bool recordAfterBonus_ = false;
  ClockRecord record_;
  int64_t charge_ = -1;  // measured time for the move being made; below 0 none
  int turn_ = 0;
  CheckState verdict_ = CheckState::None;
  bool withTime_ = false;
  std::array<int32_t, 2> clocks_{};
  int32_t increment_ = 0;
  bool promotionPending_ = false;
  int promotionSquare_ = 0;
  ListaCaselle captured_;
  Ending ending_ = Ending::None;
  Army resigned_ = Army::White;
  rules::Pos pos_;
  rules::Ctx ctx_;
  std::vector<Step> steps_;
};
