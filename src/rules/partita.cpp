/*
 * Carries a match through its moves, keeping position, history text, undo steps, clocks and
 * verdict in step. A move enters through Play, which checks it, charges measured time, hands it to
 * Execute and then passes the turn or waits for CompletePromotion or LeavePromotionOpen. Build
 * replays a history through Execute alone, while Check sends the entries through PlayEntry and so
 * through the legality tests. TakeBack reverses a move using its one step and its five characters
 * of history. The mover's clock is picked by the low bit of turn_, so charge, bonus and record
 * come before the turn advances.
 */
#include "rules/partita.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "rules/history.h"
#include "rules/utili.h"

namespace {

constexpr bool IsSquare(int s) { return s >= 0 && s < 64; }

Casella CasellaOf(uint8_t code) {
  if (code == 0) return Casella();
  return Casella(static_cast<Pezzi>(code), static_cast<Squadra>(rules::TeamOf(code)));
}

// Pezzi::None fails this test, so Play looks for None first, while CompletePromotion simply
// refuses it.
bool IsGenericPiece(Pezzi p) {
  return p == Pezzi::Regina || p == Pezzi::Torre || p == Pezzi::Alfiere || p == Pezzi::Cavallo;
}

// A pawn of the player of `turn` arriving on its last rank.
bool Promotes(uint8_t moved, int turn, int to) {
  // Even turns promote on rank 7 and odd turns on rank 0: for turn 2, 2 & 1 is 0, so the pawn must
  // arrive on rank 7.
  return rules::KindOf(moved) == rules::kPawn && rules::RankOf(to) == ((turn & 1) ? 0 : 7);
}

// Entries at the start of h whose four coordinates are digits 0..7.
int ReadableEntries(std::string_view h) {
  // Integer division drops an incomplete tail: seven characters count as one entry, and the
  // callers notice the two left over by comparing sizes. The fifth character of an entry is not
  // looked at here.
  const int entries = static_cast<int>(h.size() / 5);
  for (int k = 0; k < entries; ++k)
    for (int i = 0; i < 4; ++i) {
      const char c = h[static_cast<std::size_t>(k) * 5 + i];
      if (c < '0' || c > '7') return k;
    }
  return entries;
}

}  // namespace

int32_t SaturatingAdd(int32_t a, int64_t b) {
  // Beyond this any sum saturates, and a + b itself could overflow.
  constexpr int64_t kFar = int64_t{1} << 33;
  // The clamp keeps the 64-bit sum from overflowing without changing the result, since 2^33 is out
  // of reach for any 32-bit a to bring back into range. With a = 2147483000 and b = 1000 the sum
  // is 2147484000, which comes back as 2147483647.
  const int64_t sum = static_cast<int64_t>(a) + std::clamp(b, -kFar, kFar);
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

bool SquareList::Contains(int s) const {
  for (uint8_t q : *this)
    if (q == s) return true;
  return false;
}

Partita::Partita(std::string_view formazioneBianchi, std::string_view formazioneNeri)
    : formazioneBianchi_(formazioneBianchi), formazioneNeri_(formazioneNeri) {
  Board b;
  Utili::PosizioneIniziale(b, formazioneBianchi_, formazioneNeri_);
  pos_ = rules::Pos::FromBoard(b);
  // Verdict is given the turn of the player who moved last, so the start position is judged as if
  // the turn before 0 had just ended. Play passes turn_ itself because it asks before the turn
  // advances.
  verdict_ = rules::Verdict(pos_, ctx_, PreviousTurn(0), CheckState::None);
}

// The given verdict is taken as it is, not computed from the board. The formations are cleared
// because the default constructor filled them in and this position does not come from them.
Partita Partita::FromBoard(const Board& board, int turn, CheckState verdict) {
  Partita p;
  p.formazioneBianchi_.clear();
  p.formazioneNeri_.clear();
  p.pos_ = rules::Pos::FromBoard(board);
  p.turn_ = turn & 3;
  p.verdict_ = verdict;
  return p;
}

Partita Partita::Build(const MatchStart& start, BuildReport* report) {
  Partita p(start.formazioneBianchi, start.formazioneNeri);
  p.clockRecord_ = start.clockRecord;
  p.recordAfterBonus_ = start.recordAfterBonus;
  p.record_ = start.cronologiaTempi;
  p.withTime_ = start.withTime;
  // White comes first because the clocks are indexed both by the Army value and by turn & 1.
  p.clocks_ = {start.white, start.black};
  p.increment_ = start.increment;

  const std::string& h = start.cronologiaMovimenti;
  BuildReport r;
  r.keptMoves = ReadableEntries(h);
  // Any leftover counts as damage, whether an incomplete tail or an entry with a bad coordinate.
  // The clock record is cut to the same number of moves, so that TakeBack still removes matching
  // entries from both.
  if (h.size() != static_cast<std::size_t>(r.keptMoves) * 5) {
    r.damaged = true;
    Status valid = History::Validate(h);
    r.reason = valid.Reason();
    if (p.clockRecord_) p.record_.Truncate(r.keptMoves);
  }
  p.steps_.reserve(static_cast<std::size_t>(r.keptMoves));
  p.cronologia_.reserve(static_cast<std::size_t>(r.keptMoves) * 5);
  for (int k = 0; k < r.keptMoves; ++k) {
    const History::Entry e = History::ParseEntry(h, k);
    const int to = e.To();
    // Going through Execute rather than Play leaves the clocks and the record as the start gave
    // them. Each step keeps a bonus of 0, so taking back a rebuilt move takes nothing off a clock.
    p.Execute(e.From(), to);
    if (e.promozione != Pezzi::None) rules::Promote(p.pos_, to, e.promozione);
    // The text is kept as written, whatever its letter did.
    p.cronologia_.back() = h[static_cast<std::size_t>(k) * 5 + 4];
    p.turn_ = (p.turn_ + 1) & 3;
  }
  p.verdict_ = rules::Verdict(p.pos_, p.ctx_, PreviousTurn(p.turn_), CheckState::None);
  if (report) *report = std::move(r);
  return p;
}

HistoryCheck Partita::Check(const MatchStart& start, Partita* played) {
  // The copy loses its history and clock record so that Build yields just the start position. With
  // clockRecord off, the moves played below append no entries either, and the match handed out in
  // played keeps no record.
  MatchStart bare = start;
  bare.cronologiaMovimenti.clear();
  bare.cronologiaTempi = ClockRecord();
  bare.clockRecord = false;
  Partita p = Build(bare);

  const std::string& h = start.cronologiaMovimenti;
  const int readable = ReadableEntries(h);
  HistoryCheck c;
  for (int k = 0; k < readable && c.problem.empty(); ++k) {
    // An entry without a letter on the last rank leaves Play waiting for a piece, and Closed would
    // then refuse the next entry. Settling the choice first lets the history go on.
    if (p.PromotionPending()) (void)p.LeavePromotionOpen();
    Result<Played> r = p.PlayEntry(std::string_view(h).substr(static_cast<std::size_t>(k) * 5, 5));
    if (r) {
      c.goodMoves = k + 1;
    } else {
      c.problem = "move " + std::to_string(k + 1) + ": " + r.Reason();
    }
  }
  if (p.PromotionPending()) (void)p.LeavePromotionOpen();
  // The unreadable rest is reported only when every readable entry was legal, so the problem named
  // is the earliest one.
  if (c.problem.empty() && readable * 5 != static_cast<int>(h.size()))
    c.problem = History::Validate(h).Reason();
  if (played) *played = std::move(p);
  return c;
}

// The endings are tested before the verdict because several of them set it too: an agreed draw and
// a move cap both read Stallo and would otherwise be called stalemate. A mate standing by verdict
// alone gives no text here; Play then refuses because no destination is left.
std::string Partita::Closed() const {
  if (promotionPending_) return "a promotion is waiting for its piece";
  if (ending_ == Ending::FlagFall) return "the match is over: time ran out";
  if (ending_ == Ending::Left) return "the match was left";
  if (ending_ == Ending::Resigned) return "the match is over: an army resigned";
  if (ending_ == Ending::DrawAgreed) return "the match is over: a draw was agreed";
  if (ending_ == Ending::MoveCap) return "the match is over: the move limit was reached";
  if (ending_ == Ending::Abandoned) return "the match is over: an army abandoned it";
  if (verdict_ == CheckState::Stallo) return "the match is over: stalemate";
  return {};
}

bool Partita::Over() const {
  return ending_ != Ending::None || verdict_ == CheckState::Stallo ||
         verdict_ == CheckState::ScaccoMattoBianco || verdict_ == CheckState::ScaccoMattoNero;
}

// The ending is asked before the verdict for the same reason as in Closed: a resignation also
// carries a mate verdict and would otherwise be reported as Checkmate.
Outcome Partita::WhyOver() const {
  if (ending_ == Ending::FlagFall) return Outcome::FlagFall;
  if (ending_ == Ending::Left) return Outcome::Left;
  if (ending_ == Ending::Resigned) return Outcome::Resigned;
  if (ending_ == Ending::DrawAgreed) return Outcome::DrawAgreed;
  if (ending_ == Ending::MoveCap) return Outcome::MoveCap;
  if (ending_ == Ending::Abandoned) return Outcome::Abandoned;
  switch (verdict_) {
    case CheckState::ScaccoMattoBianco:
    case CheckState::ScaccoMattoNero:
      return Outcome::Checkmate;
    case CheckState::Stallo:
      // The material rule gives Stallo whatever the moves say.
      return rules::InsufficientMaterial(pos_) ? Outcome::InsufficientMaterial : Outcome::Stalemate;
    default:
      return Outcome::None;
  }
}

std::optional<Army> Partita::Loser() const {
  switch (WhyOver()) {
    case Outcome::Checkmate:
    case Outcome::FlagFall:
    case Outcome::Resigned:
    case Outcome::Abandoned:
      // Each of them stands as a mate of the army that lost.
      return verdict_ == CheckState::ScaccoMattoBianco ? Army::White : Army::Black;
    case Outcome::None:
    case Outcome::Stalemate:
    case Outcome::InsufficientMaterial:
    case Outcome::Left:
    case Outcome::DrawAgreed:
    case Outcome::MoveCap:
      break;
  }
  return std::nullopt;
}

bool Partita::PartnerHasLegalMove() const {
  rules::Pos scratch = pos_;
  // Partners sit two turns apart, so turn 3 gives (3 + 2) & 3 = 1, the other player of the same
  // army. The count runs on a copy, leaving the match untouched.
  return rules::CountLegal(scratch, ctx_, (turn_ + 2) & 3, verdict_) > 0;
}

SquareList Partita::Destinations(int square) const {
  SquareList out;
  // Closed matters even when the piece has moves: a draw by material, a resignation or a pending
  // promotion leaves the rules able to list squares that may not be played.
  if (!IsSquare(square) || !Closed().empty()) return out;
  const uint8_t code = pos_.pc[square];
  if (code == 0 || !TurnMayMove(turn_, static_cast<Squadra>(rules::TeamOf(code)))) return out;
  rules::Pos scratch = pos_;
  out.size = rules::LegalDestinations(scratch, ctx_, turn_, verdict_, square, out.squares.data());
  return out;
}

Casella Partita::Execute(int from, int to) {
  Step step{};
  // The context is saved before After changes it, since TakeBack restores this copy instead of
  // working it out backwards.
  step.before = ctx_;
  rules::Make(pos_, turn_, from, to, step.undo);
  // A capSq of 64 lies off the board and means nothing was taken. The captured flag tells TakeBack
  // whether to drop the last entry of captured_, which grows only here.
  const Casella taken = step.undo.capSq != 64 ? CasellaOf(step.undo.capPc) : Casella();
  step.captured = taken.pezzo != Pezzi::None;
  if (step.captured) captured_.push_back(taken);
  steps_.push_back(step);
  ctx_.After(from, to);
  cronologia_ += History::EntryText(from, to);
  return taken;
}

void Partita::RecordAtMove() {
  if (!clockRecord_ || recordAfterBonus_) return;
  // A clock can read below zero for the one frame before its flag falls; the
  // record holds no negative numbers.
  const int32_t left = clocks_[turn_ & 1];
  record_.Append(left < 0 ? 0 : left);
}

// For a completed move either this or RecordAtMove appends, depending on recordAfterBonus_, never
// both. The record so gains one entry a move, which is what TakeBack removes.
void Partita::RecordAtCompletion() {
  if (clockRecord_ && recordAfterBonus_) record_.Append(clocks_[turn_ & 1]);
}

bool Partita::ChargeFellFlag() {
  // A charge equal to the clock already fells the flag: 3000 against a clock of 3000 ends the
  // match, 2999 leaves 1.
  if (charge_ < 0 || !ClockRuns() || charge_ < clocks_[turn_ & 1]) return false;
  FlagFall(ArmyOfTurn(turn_));
  return true;
}

void Partita::SpendCharge() {
  if (charge_ < 0) return;
  // A charge that arrives while the clock is stopped is dropped without being spent.
  if (ClockRuns()) Spend(charge_);
  charge_ = -1;
}

void Partita::AddBonus() {
  int32_t& clock = clocks_[turn_ & 1];
  const int32_t before = clock;
  clock = SaturatingAdd(clock, increment_);
  // The difference is stored rather than the increment because saturation may cut it: a clock of
  // 2147483000 with an increment of 1000 gains only 647, and TakeBack must remove just that.
  if (!steps_.empty()) steps_.back().bonus = clock - before;
}

// The bonus goes in before the record entry, so a clock of 60000 with an increment of 2000 is
// recorded as 62000 when the record is taken after the bonus. Both need turn_ to still be the
// mover's.
void Partita::PassTurn() {
  AddBonus();
  RecordAtCompletion();
  turn_ = (turn_ + 1) & 3;
}

Result<Played> Partita::Play(int from, int to, Pezzi promotion) {
  if (std::string closed = Closed(); !closed.empty()) return Refuse(std::move(closed));
  // A move that comes after its army's time ran out is not looked at.
  if (ChargeFellFlag()) return Refuse(Closed());
  if (!IsSquare(from) || !IsSquare(to)) return Refuse("no such square");
  const uint8_t moved = pos_.pc[from];
  if (moved == 0 || !TurnMayMove(turn_, static_cast<Squadra>(rules::TeamOf(moved))))
    return Refuse("no piece of the player to move stands there");
  if (!Destinations(from).Contains(to)) return Refuse("not a legal move");
  const bool promotes = Promotes(moved, turn_, to);
  if (promotion != Pezzi::None && !promotes) return Refuse("this move promotes no pawn");
  if (promotion != Pezzi::None && !IsGenericPiece(promotion))
    return Refuse("a pawn cannot become that piece");

  // Only a move played is charged; a refused one leaves its charge waiting.
  SpendCharge();
  Played played;
  played.captured = Execute(from, to);
  RecordAtMove();
  if (promotes) {
    // The promotion is marked as pending even when the piece is already given, because
    // CompletePromotion refuses to act otherwise. It then finds no charge left, as SpendCharge has
    // cleared it.
    promotionPending_ = true;
    promotionSquare_ = to;
  }
  if (promotes && promotion != Pezzi::None) {
    Result<CheckState> v = CompletePromotion(promotion);
    played.verdict = v.Ok() ? v.Value() : verdict_;
    return played;
  }
  // With the pawn still unpromoted on the last rank the verdict would be wrong
  // (it attacks nothing there and may read as stalemate), so the previous
  // verdict stands until the piece is chosen.
  if (promotionPending_) {
    played.promotionPending = true;
    played.verdict = verdict_;
    return played;
  }
  verdict_ = rules::Verdict(pos_, ctx_, turn_, verdict_);
  played.verdict = verdict_;
  PassTurn();
  return played;
}

Result<Played> Partita::PlayEntry(std::string_view entry) {
  const Result<History::Entry> e = History::ReadEntry(entry);
  if (!e) return Refuse(e.Reason());
  return Play(e->From(), e->To(), e->promozione);
}

Result<CheckState> Partita::CompletePromotion(Pezzi generic) {
  if (!promotionPending_) return Refuse("no promotion is waiting");
  if (!IsGenericPiece(generic)) return Refuse("a pawn cannot become that piece");
  // If the flag falls here the piece is still placed and the turn still passes; only the new
  // verdict and the bonus are skipped. The fall itself clears the charge.
  if (!ChargeFellFlag()) SpendCharge();
  // A record taken as the move is made has the move's entry already; the
  // letter is written without another.
  cronologia_.back() = rules::Promote(pos_, promotionSquare_, generic);
  promotionPending_ = false;
  // A flag that fell while the choice was open has ended the match: its
  // verdict and the fallen clock stay as they are.
  if (ending_ != Ending::FlagFall) {
    verdict_ = rules::Verdict(pos_, ctx_, turn_, verdict_);
    AddBonus();
  }
  RecordAtCompletion();
  turn_ = (turn_ + 1) & 3;
  return verdict_;
}

Status Partita::LeavePromotionOpen() {
  if (!promotionPending_) return Refuse("no promotion is waiting");
  promotionPending_ = false;
  // The waiting charge is forgotten rather than spent, and no bonus is added, so the step's bonus
  // stays 0 for TakeBack.
  charge_ = -1;
  verdict_ = rules::Verdict(pos_, ctx_, turn_, verdict_);
  RecordAtCompletion();
  turn_ = (turn_ + 1) & 3;
  return Ok();
}

Status Partita::TakeBack() {
  // The result of a fallen flag stands, and an agreed end is the players' own
  // word: undo takes back no ending.
  if (promotionPending_ || ending_ != Ending::None) return Refuse(Closed());
  if (steps_.empty()) return Refuse("no move to take back");
  const Step step = steps_.back();
  steps_.pop_back();
  rules::Unmake(pos_, step.undo);
  ctx_ = step.before;
  if (step.captured) captured_.pop_back();
  cronologia_.resize(cronologia_.size() - 5);
  if (clockRecord_) record_.RemoveLast();
  charge_ = -1;
  // The turn steps back first so that the clock corrected next is that of the player whose move is
  // undone.
  turn_ = PreviousTurn(turn_);
  // Undo and replay must not grow a clock.
  clocks_[turn_ & 1] = SaturatingAdd(clocks_[turn_ & 1], -static_cast<int64_t>(step.bonus));
  // Recomputed for the position now standing, as a rebuild would.
  verdict_ = rules::Verdict(pos_, ctx_, PreviousTurn(turn_), verdict_);
  return Ok();
}

bool Partita::ClockRuns() const {
  return withTime_ && ending_ == Ending::None && verdict_ != CheckState::Stallo &&
         verdict_ != CheckState::ScaccoMattoBianco && verdict_ != CheckState::ScaccoMattoNero;
}

void Partita::Spend(int64_t milliseconds) {
  clocks_[turn_ & 1] = SaturatingAdd(clocks_[turn_ & 1], -milliseconds);
}

void Partita::FlagFall(Army army) {
  charge_ = -1;
  clocks_[static_cast<int>(army)] = 0;
  ending_ = Ending::FlagFall;
  // The verdict names the army that lost, which is how Loser later tells the two apart.
  verdict_ = army == Army::White ? CheckState::ScaccoMattoBianco : CheckState::ScaccoMattoNero;
}

void Partita::Leave() {
  // An ending already set is kept. The verdict is left alone, so the match counts as over through
  // ending_.
  if (ending_ == Ending::None) ending_ = Ending::Left;
}

Status Partita::Resign(Army army) {
  if (promotionPending_) return Refuse("a promotion is waiting for its piece");
  if (Over()) return Refuse("the match is over");
  resigned_ = army;
  ending_ = Ending::Resigned;
  // Shown and stopped like a mate of that army, as a fallen flag is.
  verdict_ = resigned_ == Army::White ? CheckState::ScaccoMattoBianco : CheckState::ScaccoMattoNero;
  return Ok();
}

Status Partita::AgreeDraw() {
  if (promotionPending_) return Refuse("a promotion is waiting for its piece");
  if (Over()) return Refuse("the match is over");
  ending_ = Ending::DrawAgreed;
  // Stallo also stops the clock through ClockRuns, while ending_ keeps WhyOver from calling the
  // draw a stalemate.
  verdict_ = CheckState::Stallo;
  return Ok();
}

void Partita::SetClock(Army army, int32_t milliseconds) {
  clocks_[static_cast<int>(army)] = milliseconds;
}

Status Partita::EndFor(Ending reason, Army army) {
  switch (reason) {
    case Ending::None:
      return Refuse("no ending given");
    case Ending::Resigned:
      return Resign(army);
    case Ending::DrawAgreed:
      return AgreeDraw();
    case Ending::FlagFall:
    case Ending::Left:
      // Unlike the other endings, these two do not ask about a pending promotion, since time can
      // run out or players can leave while the piece is being chosen.
      if (Over()) return Refuse("the match is over");
      if (reason == Ending::FlagFall)
        FlagFall(army);
      else
        Leave();
      return Ok();
    case Ending::MoveCap:
    case Ending::Abandoned:
      if (promotionPending_) return Refuse("a promotion is waiting for its piece");
      if (Over()) return Refuse("the match is over");
      ending_ = reason;
      // Shown and stopped like a stalemate, or like a mate of the army that left.
      verdict_ = reason == Ending::MoveCap ? CheckState::Stallo
                 : army == Army::White     ? CheckState::ScaccoMattoBianco
                                           : CheckState::ScaccoMattoNero;
      return Ok();
  }
  // Every named ending returns above, so only a value outside the enum gets here.
  return Refuse("no such ending");
}

int64_t Partita::Charge(int64_t measuredMs, int64_t allowanceMs) {
  // A negative allowance counts as none, so it cannot add to the cost. With 2500 measured and 300
  // allowed the charge is 2200; with 200 measured it is 0.
  const int64_t allowance = std::max<int64_t>(allowanceMs, 0);
  return measuredMs > allowance ? measuredMs - allowance : 0;
}

void Partita::ChargeMeasured(int64_t measuredMs, int64_t allowanceMs) {
  charge_ = Charge(measuredMs, allowanceMs);
}

bool Partita::FlagDue(int64_t measuredMs, int64_t allowanceMs) const {
  return ClockRuns() && Charge(measuredMs, allowanceMs) >= clocks_[turn_ & 1];
}

std::optional<int64_t> Partita::FlagFallsAfter(int64_t allowanceMs) const {
  if (!ClockRuns()) return std::nullopt;
  const int64_t clock = clocks_[turn_ & 1];
  const int64_t allowance = std::max<int64_t>(allowanceMs, 0);
  // Only a positive clock can push the sum past the 64-bit limit, so the test is needed for that
  // case alone. A clock of 5000 with 300 allowed gives 5300, the very time at which FlagDue turns
  // true.
  if (clock > 0 && allowance > std::numeric_limits<int64_t>::max() - clock)
    return std::numeric_limits<int64_t>::max();
  return clock + allowance;
}

bool Partita::FallFlagAt(int64_t measuredMs, int64_t allowanceMs) {
  if (!FlagDue(measuredMs, allowanceMs)) return false;
  FlagFall(ArmyOfTurn(turn_));
  return true;
}

void Partita::KeepClockRecord(ClockRecord record, bool recordAfterBonus) {
  clockRecord_ = true;
  recordAfterBonus_ = recordAfterBonus;
  record_ = std::move(record);
}

void Partita::ClocksFromRecord() {
  const int n = record_.Size();
  if (n < 1) return;
  const Army movedLast = ArmyOfTurn(PreviousTurn(turn_));
  clocks_[static_cast<int>(movedLast)] = record_[n - 1];
  // Flipping the low bit turns one army's index into the other's. With turn 2 standing, turn 1
  // moved last, so the last entry sets Black's clock and the one before it White's.
  if (n >= 2) clocks_[static_cast<int>(movedLast) ^ 1] = record_[n - 2];
}

Casella Partita::At(int square) const {
  return IsSquare(square) ? CasellaOf(pos_.pc[square]) : Casella();
}

Board Partita::ToBoard() const {
  Board b;
  for (int s = 0; s < 64; ++s) b[rules::FileOf(s)][rules::RankOf(s)] = CasellaOf(pos_.pc[s]);
  return b;
}
