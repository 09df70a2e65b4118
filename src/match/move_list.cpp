#include "match/move_list.h"

#include <algorithm>

#include "rules/notation.h"

const char* MoveList::PlayerName(int turn) {
  static constexpr const char* kNames[4] = {"White-blue", "Black-blue", "White-red", "Black-red"};
  return kNames[((turn % 4) + 4) % 4];
}

void MoveList::Clear() {
  moves_.clear();
  shown_ = -1;
}

void MoveList::Push(std::string text) { moves_.push_back(std::move(text)); }

void MoveList::Pop() {
  if (moves_.empty()) return;
  moves_.pop_back();
  if (shown_ > Size()) shown_ = Size();
}

void MoveList::ReplaceLast(std::string text) {
  if (!moves_.empty()) moves_.back() = std::move(text);
}

void MoveList::Show(int n) { shown_ = n >= Size() ? -1 : std::max(n, 0); }

std::string MoveList::RoundLine(int r) const {
  std::string line = std::to_string(r + 1) + ".";
  const int end = std::min(Size(), 4 * r + 4);
  for (int k = 4 * r; k < end; ++k) line += " " + Text(k);
  return line;
}

std::string MoveList::ClipboardText() const {
  std::string text;
  for (int r = 0; r < Rounds(); ++r) text += RoundLine(r) + "\n";
  return text;
}

std::string MoveList::MarkedText() const {
  const int k = Marked();
  if (k < 0) return "Start position";
  return std::to_string(RoundOf(k) + 1) + ". " + Text(k);
}

void MoveListFollower::Reset(std::string_view formazioneBianchi, std::string_view formazioneNeri) {
  started_ = true;
  bianchi_ = formazioneBianchi;
  neri_ = formazioneNeri;
  position_ = Partita(formazioneBianchi, formazioneNeri);
  list_.Clear();
}

void MoveListFollower::Sync(std::string_view formazioneBianchi, std::string_view formazioneNeri,
                            std::string_view history) {
  if (!started_ || formazioneBianchi != bianchi_ || formazioneNeri != neri_)
    Reset(formazioneBianchi, formazioneNeri);
  list_.Show(list_.Size());
  const std::string& known = position_.Cronologia();
  if (history == known) return;
  // Whole entries both histories share: the rest of the list was taken back
  // (or its promotion chosen since), the rest of the history is new.
  const size_t upTo = std::min(known.size(), history.size());
  const size_t same = static_cast<size_t>(
      std::mismatch(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(upTo),
                    history.begin())
          .first -
      known.begin());
  const int keep = static_cast<int>(same / 5);
  while (position_.MoveCount() > keep) {
    if (!position_.TakeBack().Ok()) {
      // Not undoable here (cannot happen for moves this list played): start over.
      Reset(formazioneBianchi, formazioneNeri);
      break;
    }
    list_.Pop();
  }
  for (size_t at = static_cast<size_t>(position_.MoveCount()) * 5; at + 5 <= history.size();
       at += 5) {
    const std::string_view entry = history.substr(at, 5);
    std::string text = Notation::SanOfEntry(position_, entry);
    if (!position_.PlayEntry(entry).Ok()) break;
    // A promotion left open passes the turn with the pawn on its last rank,
    // as the match does when the piece is chosen later.
    if (position_.PromotionPending()) (void)position_.LeavePromotionOpen();
    list_.Push(std::move(text));
  }
  list_.Show(list_.Size());
}
