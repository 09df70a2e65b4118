#pragma once
// The move list of a match: its moves in algebraic notation, numbered by
// rounds of four (White-blue, Black-blue, White-red, Black-red), one move
// marked. MoveListFollower keeps one in step with a history a move at a time,
// so a step costs the same at move 200,000 as at move 2.
#include <string>
#include <string_view>
#include <vector>

#include "rules/partita.h"

class MoveList {
 public:
  // The player who made move k: 0 White-blue, 1 Black-blue, 2 White-red, 3 Black-red.
  static int TurnOf(int k) { return k % 4; }
  // The round (from 0) of move k; round r is numbered r + 1.
  static int RoundOf(int k) { return k / 4; }
  static const char* PlayerName(int turn);

  void Clear();
  // The next move; a list that marked its last move marks the new one.
  void Push(std::string text);
  // Drops the last move; a mark beyond the end comes back to it.
  void Pop();
  // Rewrites the last move (a promotion whose piece was chosen later).
  void ReplaceLast(std::string text);

  int Size() const { return static_cast<int>(moves_.size()); }
  int Rounds() const { return (Size() + 3) / 4; }
  const std::string& Text(int k) const { return moves_[static_cast<size_t>(k)]; }

  // The position shown is the one after this many moves (Size() unless the
  // viewer steps back); the move marked is the one that led to it, -1 at the start.
  int Shown() const { return shown_ < 0 ? Size() : shown_; }
  int Marked() const { return Shown() - 1; }
  // Shows the position after n moves, clamped to the list; Size() or more
  // follows the end from then on.
  void Show(int n);

  // "12. Nf3 Nc6 Bb5 a6": round r's number and its moves (fewer in the last round).
  std::string RoundLine(int r) const;
  // Every round's line, each ending with a line break; empty without moves.
  std::string ClipboardText() const;
  // The marked move with its round, "12. Nf3", or "Start position".
  std::string MarkedText() const;

 private:
  std::vector<std::string> moves_;
  int shown_ = -1;  // -1: the end
};

class MoveListFollower {
 public:
  // Brings the list to this history of these formations: the entries it
  // already holds stay, those taken back are dropped and the new ones are
  // written from the position before each. The list stops before an entry
  // that is no legal move. The mark follows the end.
  void Sync(std::string_view formazioneBianchi, std::string_view formazioneNeri,
            std::string_view history);
  const MoveList& List() const { return list_; }
  MoveList& List() { return list_; }
  // The history the list was written from.
  const std::string& History() const { return position_.Cronologia(); }

 private:
  void Reset(std::string_view formazioneBianchi, std::string_view formazioneNeri);
  bool started_ = false;
  std::string bianchi_, neri_;
  Partita position_;  // after the list's moves
  MoveList list_;
};
