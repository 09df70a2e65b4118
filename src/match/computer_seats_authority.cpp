#include "match/computer_seats_authority.h"

#include <utility>

#include "bot/bot.h"
#include "bot/eval.h"
#include "match/shared_play_offline.h"
#include "platform/engine.h"
#include "rules/history.h"

ComputerSeatsAuthority::ComputerSeatsAuthority(SharedPlayOfflineState& state)
    : LocalAuthority(state), state_(state) {}

// The worker writes answer_ and holds a pointer to cancel_, and destroying a joinable std::thread
// ends the program, so it is joined before the members go.
ComputerSeatsAuthority::~ComputerSeatsAuthority() { Cancel(); }

void ComputerSeatsAuthority::SetSeats(const SeatTable& seats) {
  Cancel();
  seats_ = seats;
}

bool ComputerSeatsAuthority::AnyComputer() const {
  for (const SeatPlan& s : seats_)
    if (s.seat == Seat::Computer) return true;
  return false;
}

Seat ComputerSeatsAuthority::SeatOf(int turn) const {
  return seats_[static_cast<std::size_t>(turn & 3)].seat;
}

bool ComputerSeatsAuthority::SquarePressed(int square) {
  // PlayEntry calls the LocalAuthority version directly, so this guard holds back people's presses
  // without blocking the computer's own.
  if (SeatOf(Match().Turn()) == Seat::Computer) return false;
  return LocalAuthority::SquarePressed(square);
}

bool ComputerSeatsAuthority::PromotionChosen(Pezzi generic) {
  if (SeatOf(Match().Turn()) == Seat::Computer) return false;
  return LocalAuthority::PromotionChosen(generic);
}

bool ComputerSeatsAuthority::TakeBackRequested() {
  Cancel();
  if (!AnyComputer()) return LocalAuthority::TakeBackRequested();
  // With a person only at turn 0 and turn 2 now thinking, the loop undoes the moves of turns 1 and
  // 0 and stops there. If the history runs out first, the match stays at its start.
  bool any = false;
  const bool allComputer = SeatOf(0) == Seat::Computer && SeatOf(1) == Seat::Computer &&
                           SeatOf(2) == Seat::Computer && SeatOf(3) == Seat::Computer;
  // Each take-back leaves the turn with the mover of the move taken back.
  while (!state_.CronologiaMovimenti().empty() && LocalAuthority::TakeBackRequested()) {
    any = true;
    if (allComputer || SeatOf(Match().Turn()) == Seat::Person) break;
  }
  return any;
}

void ComputerSeatsAuthority::Cancel() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  // Lowered only after the join, or the next thought would start out cancelled. The new generation
  // then voids an entry the worker had already posted.
  cancel_ = false;
  ++inbox_->generation;
  inbox_->entry.reset();
  pauseFrames_ = 0;
}

void ComputerSeatsAuthority::Update(float frameSeconds) {
  LocalAuthority::Update(frameSeconds);
  const Partita& m = Match();
  if (m.Over() || state_.selezionePromozionePedoni() || SeatOf(m.Turn()) != Seat::Computer) {
    // Play went on without the thought (a flag fell, the match ended).
    if (worker_.joinable() || inbox_->entry) Cancel();
    return;
  }
  if (inbox_->entry) {
    if (++pauseFrames_ < kPauseFrames) return;
    std::string entry = std::move(*inbox_->entry);
    // The thread stays joinable after it has posted, and StartThinking may assign a new one to
    // worker_ only once this one is joined.
    if (worker_.joinable()) worker_.join();
    inbox_->entry.reset();
    pauseFrames_ = 0;
    PlayEntry(entry);
    return;
  }
  if (!worker_.joinable()) {
    StartThinking();
    if (!waitForAnswer_) return;
    // A node budget ends soon: the answer lands on a frame fixed by the match alone.
    worker_.join();
    // The posted copy of this answer is dropped.
    ++inbox_->generation;
    if (!answer_.empty()) inbox_->entry = answer_;
  }
}

void ComputerSeatsAuthority::StartThinking() {
  Bot::Limits limits;
  limits.level = seats_[static_cast<std::size_t>(Match().Turn() & 3)].level;
  const SeatPlan& plan = seats_[static_cast<std::size_t>(Match().Turn() & 3)];
  limits.nodes = nodes_ ? nodes_ : plan.nodes;
  // Only a seat's own budget makes the frame loop wait; a budget from SetNodeBudget overrides it
  // and lets the thought run alongside.
  waitForAnswer_ = plan.nodes > 0 && !nodes_;
  answer_.clear();
  limits.seed = static_cast<uint64_t>(state_.CronologiaMovimenti().size());
  // The pause is spent on the clock too.
  limits.overheadMs = 50 + kPauseFrames * 1000 / 60;
  limits.cancel = &cancel_;
  const uint64_t generation = inbox_->generation;
  // The posted task holds no `this`, so it may run after this object is gone: the lock then fails
  // and the entry is dropped.
  std::weak_ptr<Inbox> inbox = inbox_;
  plat::TaskPoster poster = plat::GetEngine().Poster();
  worker_ = std::thread([this, match = Match(), limits, generation, inbox, poster]() mutable {
    Result<Bot::Choice> choice = Bot::Choose(match, limits);
    if (!choice) return;
    answer_ = choice->entry;
    poster.Post([inbox, generation, entry = choice->entry] {
      const std::shared_ptr<Inbox> box = inbox.lock();
      // A result for a match since cancelled, undone or left is dropped.
      if (!box || box->generation != generation) return;
      box->entry = entry;
    });
  });
}

void ComputerSeatsAuthority::PlayEntry(const std::string& entry) {
  const Result<History::Entry> e = History::ReadEntry(entry);
  if (!e) return;
  const int from = e->From(), to = e->To();
  // The same presses a tap makes: select the piece, then its destination.
  state_.casellaSelezionata.reset();
  state_.ClearMarkers();
  LocalAuthority::SquarePressed(from);
  LocalAuthority::SquarePressed(to);
  if (state_.selezionePromozionePedoni()) {
    // An entry that names no piece promotes to a queen.
    LocalAuthority::PromotionChosen(e->promozione == Pezzi::None ? Pezzi::Regina : e->promozione);
  }
}

bool ComputerSeatsAuthority::ArmyHasPerson(Army army) const {
  for (int turn = 0; turn < 4; ++turn)
    if (ArmyOfTurn(turn) == army && SeatOf(turn) == Seat::Person) return true;
  return false;
}

std::optional<Army> ComputerSeatsAuthority::ActingArmy() const {
  const Partita& m = Match();
  if (m.Over()) return std::nullopt;
  if (SeatOf(m.Turn()) == Seat::Person) return ArmyOfTurn(m.Turn());
  const bool white = ArmyHasPerson(Army::White), black = ArmyHasPerson(Army::Black);
  // Equal means people on both armies or none at all, so no single army can be named.
  if (white == black) return std::nullopt;
  return white ? Army::White : Army::Black;
}

bool ComputerSeatsAuthority::ComputerAcceptsDraw(Army army) const {
  const Partita& m = Match();
  // Seen from the army's own next turn, so the side to move is the one asked.
  const int turn = ArmyOfTurn(m.Turn()) == army ? m.Turn() : (m.Turn() + 1) & 3;
  // A score of -150 accepts and -149 refuses.
  return Bot::Evaluate(m.Position(), turn) <= -kDrawAcceptMargin;
}

bool ComputerSeatsAuthority::Resign(Army army) {
  Cancel();
  if (!state_.partita.Resign(army)) return false;
  state_.ClearIfOver();
  return true;
}

bool ComputerSeatsAuthority::AgreeDraw() {
  Cancel();
  if (!state_.partita.AgreeDraw()) return false;
  state_.ClearIfOver();
  return true;
}
