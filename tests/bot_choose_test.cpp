// The computer player's answers: always one of the legal entries the board
// operations list (promotions included), the same answer for the same seed and
// node budget, refusals where no move can be made, and a clock that never runs
// out under its own time use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    Engine::Pos p = Engine::Pos::FromBoard(b);
    return Partita::FromBoard(b, turn,
                              Engine::Verdict(p, Engine::Ctx{}, (turn + 3) & 3, CheckState::None));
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

// The bot's army has little time and no increment, the other army plays at
// once; the clock runs while the bot thinks, as in a match.
TEST(BotChoose, NeverLetsItsOwnFlagFall) {
  for (int32_t increment : {0, 20}) {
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
        const auto t0 = std::chrono::steady_clock::now();
        Limits limits;
        limits.seed = static_cast<uint64_t>(ply);
        const Result<Bot::Choice> r = Choose(m, limits);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
        ASSERT_TRUE(r.Ok()) << r.Reason();
        entry = r->entry;
        m.Spend(spent.count());
        ASSERT_GT(m.Clock(Army::White), 0)
            << "flag fell at ply " << ply << " with increment " << increment;
      }
      ASSERT_TRUE(m.PlayEntry(entry).Ok());
    }
  }
}

// Another thread stops a long search: the answer is a refusal, not a move
// the caller might play after undoing or leaving.
TEST(BotChoose, ACancelledSearchAnswersWithARefusal) {
  const Partita m = BotTest::Match("0123", "0123", "4143 4644 ");
  std::atomic<bool> cancel{false};
  Limits limits;
  limits.movetimeMs = 60000;
  limits.cancel = &cancel;
  Result<Bot::Choice> r = Refuse("not run");
  std::thread thinker([&] { r = Choose(m, limits); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  cancel = true;
  thinker.join();
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Reason(), "the search was cancelled");
  // Cancelled before it starts.
  EXPECT_FALSE(Choose(m, limits).Ok());
}

}  // namespace
