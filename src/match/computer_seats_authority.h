#pragma once
// A local match where some seats are computer players. A person's seat plays
// as in LocalAuthority; on a computer's turn a worker thread thinks on a copy
// of the match (the clock of its army keeps running), the entry comes back to
// the frame loop through a TaskPoster, and after a short pause counted in
// frames it is played by the same presses a tap makes.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "match/local_authority.h"

struct SeatPlan {
  Seat seat = Seat::Person;
  int level = 8;  // 1..8, for a computer seat
  // A node budget per move, 0 for none. With one the frame loop waits for the
  // thought when it is due, so a scripted run plays the same moves every time.
  uint64_t nodes = 0;
};
using SeatTable = std::array<SeatPlan, 4>;  // by turn 0..3

class ComputerSeatsAuthority : public LocalAuthority {
 public:
  // About 0.4 s at 60 frames a second, so people can follow the move.
  static constexpr int kPauseFrames = 24;

  explicit ComputerSeatsAuthority(SharedPlayOfflineState& state);
  ~ComputerSeatsAuthority() override;

  // Also drops any thinking for the match before.
  void SetSeats(const SeatTable& seats);
  const SeatTable& Seats() const { return seats_; }
  bool AnyComputer() const;
  // A node budget for every computer seat, for tests; 0: each seat's own.
  void SetNodeBudget(uint64_t nodes) { nodes_ = nodes; }

  Seat SeatOf(int turn) const override;
  // Ignored on a computer's turn.
  bool SquarePressed(int square) override;
  bool PromotionChosen(Pezzi generic) override;
  // Takes back to the last move of a person (one move when every seat is a computer).
  bool TakeBackRequested() override;
  void Update(float frameSeconds) override;

  // Stops any thinking at once; a result still on its way is dropped.
  void Cancel();

  // ---- endings by agreement ----

  // The army the people at this device act for now: the army to move when a
  // person holds the turn, otherwise the one army that all people play for.
  // None once play is over or while that is not clear (people on both
  // armies, a computer to move).
  std::optional<Army> ActingArmy() const;
  // Some turn of the army is a person's: they answer for it at the device.
  bool ArmyHasPerson(Army army) const;
  // A computer army's answer to a draw offer: yes only when its evaluation
  // of the standing position says it is worse by kDrawAcceptMargin or more.
  bool ComputerAcceptsDraw(Army army) const;
  static constexpr int kDrawAcceptMargin = 150;  // centipawns
  // The match ends so; any thinking stops first.
  bool Resign(Army army);
  bool AgreeDraw();
  bool Thinking() const { return worker_.joinable() && !inbox_->entry; }
  uint64_t Generation() const { return inbox_->generation; }

 private:
  // Touched on the frame loop only: posted tasks reach it through a weak pointer.
  struct Inbox {
    uint64_t generation = 0;
    std::optional<std::string> entry;
  };
  void StartThinking();
  void PlayEntry(const std::string& entry);

  SharedPlayOfflineState& state_;
  SeatTable seats_{};
  uint64_t nodes_ = 0;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::atomic<bool> cancel_{false};
  std::thread worker_;
  std::string answer_;  // written by the worker, read after joining it
  bool waitForAnswer_ = false;
  int pauseFrames_ = 0;
};
