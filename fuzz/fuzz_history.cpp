// Move histories as the replay file, the command line and a server hand them
// over: Partita::Build executes them, Partita::Check plays them as legal moves,
// and a legal one written in notation reads back move by move.
// Input: "FW|FB\nHIST" (or HIST alone, default formations); or '!' then a
// formation byte and one byte per move choosing among the legal moves, so the
// fuzzer also reaches deep legal games.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/notation.h"
#include "rules/partita.h"

namespace {

constexpr const char* kFormations[] = {"0123", "1236", "456", "3456", "012", "", "06", "3210"};

bool SameMatch(const Partita& a, const Partita& b) {
  return a.ToBoard() == b.ToBoard() && a.Turn() == b.Turn() && a.Captured() == b.Captured();
}

void CheckHistory(const std::string& fw, const std::string& fb, const std::string& h,
                  bool legalByMaking) {
  MatchStart start;
  start.formazioneBianchi = fw;
  start.formazioneNeri = fb;
  start.cronologiaMovimenti = h;

  BuildReport report;
  const Partita built = Partita::Build(start, &report);
  FUZZ_REQUIRE(report.keptMoves >= 0 && static_cast<size_t>(report.keptMoves) * 5 <= h.size());
  FUZZ_REQUIRE(report.damaged == !History::Validate(h).Ok());
  FUZZ_REQUIRE(built.MoveCount() == report.keptMoves);

  Partita played;
  const HistoryCheck check = Partita::Check(start, &played);
  FUZZ_REQUIRE(check.goodMoves >= 0 && check.goodMoves <= report.keptMoves);
  FUZZ_REQUIRE(played.MoveCount() == check.goodMoves);
  FUZZ_REQUIRE(!played.PromotionPending());
  // A history made of legal moves is one the check accepts.
  if (legalByMaking) FUZZ_REQUIRE(check.problem.empty());
  if (check.problem.empty()) {
    FUZZ_REQUIRE(played.Cronologia() == h);
    // Playing and executing a legal history give the same match.
    FUZZ_REQUIRE(SameMatch(played, built));
  } else {
    // The accepted part alone is accepted.
    MatchStart prefix = start;
    prefix.cronologiaMovimenti = History::Prefix(h, check.goodMoves);
    FUZZ_REQUIRE(Partita::Check(prefix).problem.empty());
  }

  // A legal history written in notation reads back to the same entries; any
  // text read as notation is refused or one legal entry, never a crash.
  const Result<std::vector<std::string>> san = Notation::HistorySan(fw, fb, h);
  if (san) {
    FUZZ_REQUIRE(check.problem.empty());
    FUZZ_REQUIRE(static_cast<int>(san->size()) == check.goodMoves);
    Partita q(fw, fb);
    for (int k = 0; k < static_cast<int>(san->size()); ++k) {
      const std::string entry = h.substr(static_cast<size_t>(k) * 5, 5);
      const Result<std::string> read = Notation::EntryOfSan(q, (*san)[static_cast<size_t>(k)]);
      FUZZ_REQUIRE(read.Ok() && *read == entry);
      FUZZ_REQUIRE(q.PlayEntry(entry).Ok());
      if (q.PromotionPending()) FUZZ_REQUIRE(q.LeavePromotionOpen().Ok());
    }
  } else if (check.problem.empty()) {
    FUZZ_REQUIRE(!History::FormationProblem(fw).empty() || !History::FormationProblem(fb).empty());
  }
  if (const Result<std::string> read =
          Notation::EntryOfSan(played, std::string_view(h).substr(0, 12)))
    FUZZ_REQUIRE(played.Destinations(rules::Sq((*read)[0] - '0', (*read)[1] - '0'))
                     .Contains(rules::Sq((*read)[2] - '0', (*read)[3] - '0')));

  // Taking every move back leads to the start position.
  Partita back = played;
  while (back.MoveCount() > 0) FUZZ_REQUIRE(back.TakeBack().Ok());
  FUZZ_REQUIRE(back.ToBoard() == Partita(fw, fb).ToBoard());
  FUZZ_REQUIRE(back.Captured().empty() && back.Turn() == 0);
}

// Plays one legal move per byte: the byte picks the move, and for a promotion
// also the letter (the space leaves it open).
std::string Walk(const std::string& fw, const std::string& fb, std::string_view picks) {
  Partita p(fw, fb);
  for (const char pick : picks) {
    struct Choice {
      int from, to;
    } choices[256];
    int n = 0;
    for (int s = 0; s < 64 && n < 256; ++s)
      for (const uint8_t to : p.Destinations(s))
        if (n < 256) choices[n++] = {s, to};
    if (n == 0) break;
    const unsigned byte = static_cast<unsigned char>(pick);
    const Choice c = choices[byte % static_cast<unsigned>(n)];
    const bool promotes = rules::KindOf(p.Position().pc[c.from]) == rules::kPawn &&
                          rules::RankOf(c.to) == ((p.Turn() & 1) ? 0 : 7);
    static constexpr Pezzi kLetters[] = {Pezzi::None, Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere,
                                         Pezzi::Cavallo};
    const Pezzi promotion =
        promotes ? kLetters[(byte / static_cast<unsigned>(n)) % 5] : Pezzi::None;
    FUZZ_REQUIRE(p.Play(c.from, c.to, promotion).Ok());
    if (p.PromotionPending()) FUZZ_REQUIRE(p.LeavePromotionOpen().Ok());
  }
  return p.Cronologia();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (!in.empty() && in[0] == '!') {
    if (in.size() < 2) return 0;
    const std::string fw = kFormations[static_cast<unsigned char>(in[1]) % 8];
    const std::string fb = kFormations[(static_cast<unsigned char>(in[1]) / 8) % 8];
    CheckHistory(fw, fb, Walk(fw, fb, in.substr(2)), true);
    return 0;
  }
  std::string fw = "0123", fb = "0123";
  std::string_view h = in;
  if (const size_t nl = in.find('\n'); nl != std::string_view::npos) {
    const std::string_view head = in.substr(0, nl);
    const size_t bar = head.find('|');
    if (bar == std::string_view::npos) return 0;
    fw = head.substr(0, bar);
    fb = head.substr(bar + 1);
    h = in.substr(nl + 1);
  }
  CheckHistory(fw, fb, std::string(h), false);
  return 0;
}
