// The computer player's answers: always one of the legal entries the board
// operations list (promotions included), the same answer for the same seed and
// node budget, refusals where no move can be made, and a clock that never runs
// out under its own time use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bot/bot.h"
#include "bot_helpers.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using Bot::Choose;
using Bot::Limits;

// The legal entries by the plain board operations, not by the bot's own list.
std::vector<std::string> ReferenceEntries(const Partita& m) {
  return RulesTest::LegalEntries(m.ToBoard(), m.Turn(), m.Cronologia(), m.Verdict());
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

bool HasPromotion(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const std::string& e) { return e[4] != ' '; });
}

TEST(BotChoose, TheBotsListIsTheListOfTheBoardOperations) {
  for (const Partita& m : BotTest::RandomPositions(11, 120, 0, 3, true)) {
    std::vector<std::string> ours = Bot::LegalEntries(m), reference = ReferenceEntries(m);
    EXPECT_EQ(ours, reference) << m.Cronologia();
  }
}

TEST(BotChoose, EveryAnswerIsALegalEntryAtEveryLevel) {
  std::vector<Partita> positions = BotTest::RandomPositions(5, 48, 2, 7, false);
  const std::vector<Partita> promoting = [] {
    std::vector<Partita> out;
    for (const Partita& m : BotTest::RandomPositions(9, 400, 20, 1, true))
      if (out.size() < 16 && HasPromotion(ReferenceEntries(m))) out.push_back(m);
    return out;
  }();
  ASSERT_GE(promoting.size(), 8u);
  positions.insert(positions.end(), promoting.begin(), promoting.end());
  int promotionsChosen = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Partita& m = positions[i];
    const std::vector<std::string> legal = ReferenceEntries(m);
    if (legal.empty()) continue;
    for (int level = Bot::kMinLevel; level <= Bot::kMaxLevel; ++level) {
      Limits limits;
      limits.level = level;
      limits.nodes = 400 + 37 * i;
      limits.seed = i * 8 + static_cast<uint64_t>(level);
      const Result<Bot::Choice> r = Choose(m, limits);
      ASSERT_TRUE(r.Ok()) << r.Reason() << " in " << m.Cronologia();
      EXPECT_TRUE(Contains(legal, r->entry))
          << "level " << level << " chose '" << r->entry << "' in " << m.Cronologia();
      promotionsChosen += r->entry[4] != ' ';
      // The match takes it as it is.
      Partita copy = m;
      EXPECT_TRUE(copy.PlayEntry(r->entry).Ok());
    }
  }
  EXPECT_GT(promotionsChosen, 0);
}

TEST(BotChoose, TheSameSeedAndBudgetGiveTheSameAnswer) {
  for (const Partita& m : BotTest::RandomPositions(21, 12, 10, 9, false)) {
    for (int level : {1, 4, 8}) {
      Limits limits;
      limits.level = level;
      limits.nodes = 3000;
      limits.seed = 77;
      const Result<Bot::Choice> a = Choose(m, limits), b = Choose(m, limits);
      ASSERT_TRUE(a.Ok() && b.Ok());
      EXPECT_EQ(a->entry, b->entry);
      EXPECT_EQ(a->score, b->score);
      EXPECT_EQ(a->nodes, b->nodes);
      EXPECT_EQ(a->pv, b->pv);
    }
  }
}

TEST(BotChoose, TheLowestLevelVariesWithTheSeedTheTopLevelDoesNot) {
  const Partita m = BotTest::Match("0123", "0123", "4143 4644 6052 6665 ");
  std::set<std::string> low, top;
  for (uint64_t seed = 0; seed < 12; ++seed) {
    Limits limits;
    limits.nodes = 2000;
    limits.seed = seed;
    limits.level = 1;
    low.insert(Choose(m, limits)->entry);
    limits.level = 8;
    top.insert(Choose(m, limits)->entry);
  }
  EXPECT_GE(low.size(), 3u);
  EXPECT_EQ(top.size(), 1u);
}

TEST(BotChoose, ARequestAnswersAsItsMatchDoes) {
  const std::string h = "4143 4644 6052 6665 3133 ";
  Bot::Request q;
  q.formazioneBianchi = "146";
  q.formazioneNeri = "0123";
  q.cronologia = h;
  q.limits.nodes = 4000;
  q.limits.seed = 3;
  const Result<Bot::Choice> a = Choose(q);
  const Result<Bot::Choice> b = Choose(BotTest::Match("146", "0123", h), q.limits);
  ASSERT_TRUE(a.Ok() && b.Ok());
  EXPECT_EQ(a->entry, b->entry);
  EXPECT_EQ(a->nodes, b->nodes);
}

struct RefusalCase {
  std::string name;
  Bot::Request request;
};

Bot::Request RequestOf(std::string fw, std::string fb, std::string h) {
  Bot::Request q;
  q.formazioneBianchi = std::move(fw);
  q.formazioneNeri = std::move(fb);
  q.cronologia = std::move(h);
  q.limits.nodes = 1000;
  return q;
}

TEST(BotChoose, RefusesWhereNoMoveCanBeMade) {
  // Fool's mate in this game: White-blue and White-red open the king's
  // diagonal, Black-red's queen mates.
  const std::string mate = "5152 4644 6163 3773 ";
  std::vector<RefusalCase> cases = {
      {"checkmate", RequestOf("0123", "012", mate)},
      {"malformed history", RequestOf("0123", "0123", "4143")},
      {"illegal entry", RequestOf("0123", "0123", "4145 ")},
      {"level 0", RequestOf("0123", "0123", "")},
      {"level 9", RequestOf("0123", "0123", "")},
  };
  cases[3].request.limits.level = 0;
  cases[4].request.limits.level = 9;
  ASSERT_EQ(BotTest::Match("0123", "012", mate).Verdict(), CheckState::ScaccoMattoBianco);
  for (const RefusalCase& c : cases) {
    const Result<Bot::Choice> r = Choose(c.request);
    EXPECT_FALSE(r.Ok()) << c.name << " gave " << (r.Ok() ? r->entry : "");
    EXPECT_FALSE(r.Reason().empty()) << c.name;
  }
  // An illegal history executed as written is a position like any other.
  Bot::Request trusted = RequestOf("0123", "0123", "4145 ");
  trusted.trustHistory = true;
  EXPECT_TRUE(Choose(trusted).Ok());
}

TEST(BotChoose, RefusesStalemateAndBareKingsAndAPendingPromotion) {
  using RulesTest::MakeBoard;
  using P = Pezzi;
  // Black-blue to move, its king in the corner without a square and not in
  // check; Black-red's knight could move, but only Black-blue counts. The
  // knight also closes the queen's side, whose castling right a board set up by
  // hand still holds.
  const Board stalemate = MakeBoard({{P::ReNero, 7, 7},
                                     {P::ReginaBiancaBlu, 5, 6},
                                     {P::ReBianco, 0, 0},
                                     {P::CavalloNeroRosso, 1, 7}});
  const Board bare =
      MakeBoard({{P::ReNero, 7, 7}, {P::AlfiereBiancoBlu, 5, 5}, {P::ReBianco, 0, 0}});
  auto standing = [](const Board& b, int turn) {
    rules::Pos p = rules::Pos::FromBoard(b);
    return Partita::FromBoard(b, turn,
                              rules::Verdict(p, rules::Ctx{}, (turn + 3) & 3, CheckState::None));
  };
  struct Case {
    std::string name;
    Partita match;
  };
  std::vector<Case> cases = {{"stalemate", standing(stalemate, 1)},
                             {"bare kings", standing(bare, 1)}};
  {
    Partita promoting = BotTest::Match("0123", "0123", "");
    for (const Partita& m : BotTest::RandomPositions(9, 400, 20, 1, true)) {
      const std::vector<std::string> entries = ReferenceEntries(m);
      const auto it = std::find_if(entries.begin(), entries.end(),
                                   [](const std::string& e) { return e[4] == 'R'; });
      if (it == entries.end()) continue;
      promoting = m;
      ASSERT_TRUE(promoting.PlayEntry(it->substr(0, 4) + " ").Ok());
      break;
    }
    ASSERT_TRUE(promoting.PromotionPending());
    cases.push_back({"pending promotion", promoting});
  }
  EXPECT_EQ(cases[0].match.Verdict(), CheckState::Stallo);
  EXPECT_EQ(cases[1].match.Verdict(), CheckState::Stallo);
  for (const Case& c : cases) {
    Limits limits;
    limits.nodes = 500;
    const Result<Bot::Choice> r = Choose(c.match, limits);
    EXPECT_FALSE(r.Ok()) << c.name;
    EXPECT_FALSE(Bot::RandomEntry(c.match, 1).Ok()) << c.name;
  }
}

// A clock of the test's own for the bot's time use: every reading moves it
// on by `step`. The search reads it at its start, every 1024 nodes and at
// each iteration's end, so `step` stands for the speed of a machine, and a
// run is the same on every machine, loaded or idle.
class SteppedClock {
 public:
  explicit SteppedClock(std::chrono::microseconds step) : step_(step) {}
  std::function<std::chrono::steady_clock::time_point()> Reader() {
    return [this] {
      ++readings_;
      return now_ += step_;
    };
  }
  // The time gone by, in whole milliseconds begun.
  int64_t SpentMs() const {
    return std::chrono::ceil<std::chrono::milliseconds>(now_.time_since_epoch()).count();
  }
  int Readings() const { return readings_; }

 private:
  std::chrono::microseconds step_;
  std::chrono::steady_clock::time_point now_{};
  int readings_ = 0;
};

// The bot's army has little time, the other army plays at once; the time
// each thought took by the bot's clock comes off its army's clock, as in a
// match. On a fast machine and on a slow one the flag never falls, with no
// increment and with one.
TEST(BotChoose, NeverLetsItsOwnFlagFall) {
  using namespace std::chrono_literals;
  struct Machine {
    const char* name;
    std::chrono::microseconds perReading;  // the time of 1024 nodes
  };
  const Machine machines[] = {{"about a million nodes a second", 1ms},
                              {"a loaded machine, five times slower", 5ms}};
  for (const Machine& machine : machines) {
    for (int32_t increment : {0, 20}) {
      SCOPED_TRACE(std::string(machine.name) + ", increment " + std::to_string(increment));
      MatchStart s;
      s.withTime = true;
      s.white = 600;
      s.black = 600;
      s.increment = increment;
      Partita m = Partita::Build(s);
      for (int ply = 0; ply < 80 && !m.Over(); ++ply) {
        std::string entry;
        if (m.Turn() & 1) {
          entry = *Bot::RandomEntry(m, static_cast<uint64_t>(ply));
        } else {
          SteppedClock clock(machine.perReading);
          Limits limits;
          limits.seed = static_cast<uint64_t>(ply);
          limits.clock = clock.Reader();
          const Result<Bot::Choice> r = Choose(m, limits);
          ASSERT_TRUE(r.Ok()) << r.Reason();
          entry = r->entry;
          // A search ran on this clock, not on the machine's.
          if (Bot::LegalEntries(m).size() > 1) {
            ASSERT_GT(clock.Readings(), 1) << "at ply " << ply;
          }
          m.Spend(clock.SpentMs());
          ASSERT_GT(m.Clock(Army::White), 0) << "flag fell at ply " << ply;
        }
        ASSERT_TRUE(m.PlayEntry(entry).Ok());
      }
    }
  }
}

// A fixed move time is kept by the bot's own clock: the answer comes within
// it, also when the time runs out inside an iteration.
TEST(BotChoose, KeepsAMoveTimeByItsClock) {
  using namespace std::chrono_literals;
  for (const Partita& m : BotTest::RandomPositions(31, 8, 4, 5, false)) {
    for (int64_t movetime : {40, 100, 250}) {
      SteppedClock clock(1ms);
      Limits limits;
      limits.movetimeMs = movetime;
      limits.clock = clock.Reader();
      // Four times the nodes of the move time: the end of a search that
      // overlooked its time.
      limits.nodes = static_cast<uint64_t>(movetime) * 4 * 1024;
      const Result<Bot::Choice> r = Choose(m, limits);
      ASSERT_TRUE(r.Ok()) << r.Reason();
      // Each reading costs a step here, also the two after the stop.
      EXPECT_LE(clock.SpentMs(), movetime + 2) << m.Cronologia();
    }
  }
}

// Another thread stops a long search: the answer is a refusal, not a move
// the caller might play after undoing or leaving.
TEST(BotChoose, ACancelledSearchAnswersWithARefusal) {
  using namespace std::chrono_literals;
  const Partita m = BotTest::Match("0123", "0123", "4143 4644 ");
  std::atomic<bool> cancel{false};
  std::atomic<int> readings{0};
  Limits limits;
  limits.movetimeMs = 60000;
  limits.cancel = &cancel;
  // The real clock, counted: the second reading comes from the search itself.
  limits.clock = [&readings] {
    ++readings;
    return std::chrono::steady_clock::now();
  };
  Result<Bot::Choice> r = Refuse("not run");
  std::thread thinker([&] { r = Choose(m, limits); });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (readings < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  const bool searching = readings >= 2;
  cancel = true;
  thinker.join();
  ASSERT_TRUE(searching) << "the search never began";
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Reason(), "the search was cancelled");
  // Cancelled before it starts.
  EXPECT_FALSE(Choose(m, limits).Ok());
}

}  // namespace
