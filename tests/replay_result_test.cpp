// Results of saved matches: kept in a file beside the replay file, which
// stays exactly what a reader of the ten-field format reads, matched back to
// the replays by key however that file was changed, and worded for the list.
#include "gamestate/replay_result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "gamestate/replay_file.h"
#include "gamestate/settings.h"
#include "platform/frame_loop.h"
#include "replay_test_support.h"
#include "rules/partita.h"

namespace fs = std::filesystem;

namespace {

Replay Saved(const char* name, const char* history, StoredEnding ending = StoredEnding::None) {
  Replay r;
  r.nome = name;
  r.data = {23, 12, 2026};
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "0123";
  r.cronologiaMovimenti = history;
  r.timeStart = "300000";
  r.timeAddedInATurn = "2000";
  r.cronologiaTempi = "";
  for (size_t k = 0; k < r.cronologiaMovimenti.size() / 5; ++k)
    r.cronologiaTempi += (k ? "&" : "") + std::to_string(299000 - 1000 * static_cast<int>(k));
  r.ending = ending;
  return r;
}

std::vector<StoredEnding> Endings(const std::vector<Replay>& replays) {
  std::vector<StoredEnding> out;
  for (const Replay& r : replays) out.push_back(r.ending);
  return out;
}

std::vector<Replay> WithoutEndings(std::vector<Replay> replays) {
  for (Replay& r : replays) r.ending = StoredEnding::None;
  return replays;
}

using E = StoredEnding;

}  // namespace

TEST(ReplayResult, EveryEndingHasACodeAndUnknownCodesReadAsNone) {
  for (E e :
       {E::None, E::WhiteResigned, E::BlackResigned, E::DrawAgreed, E::WhiteTimeUp, E::BlackTimeUp})
    EXPECT_EQ(StoredEndingFromCode(StoredEndingCode(e)), e) << StoredEndingCode(e);
  for (const char* code : {"", "resigned", "Resigned-white", "draw", "?"})
    EXPECT_EQ(StoredEndingFromCode(code), E::None) << code;
  EXPECT_EQ(ResultLine(Saved("Match1", "4143 ", E::BlackResigned)),
            "resigned-black/Match1/23/12/2026/0123/0123/4143 /300000/2000/299000");
}

TEST(ReplayResult, TheEndingOfAMatchIsKeptOnlyWhenItsMovesCannotTellIt) {
  const auto built = [](const char* history) {
    MatchStart s;
    s.cronologiaMovimenti = history;
    return Partita::Build(s);
  };
  Partita resigned = built("4143 ");
  ASSERT_TRUE(resigned.Resign(Army::Black));
  EXPECT_EQ(StoredEndingOf(resigned), E::BlackResigned);
  Partita draw = built("4143 4644 ");
  ASSERT_TRUE(draw.AgreeDraw());
  EXPECT_EQ(StoredEndingOf(draw), E::DrawAgreed);
  Partita flag = built("4143 ");
  flag.FlagFall(Army::White);
  EXPECT_EQ(StoredEndingOf(flag), E::WhiteTimeUp);
  // A mate is in the moves; a match going on has no ending.
  EXPECT_EQ(StoredEndingOf(built("5152 4644 6163 0605 0102 3773 ")), E::None);
  EXPECT_EQ(StoredEndingOf(built("4143 ")), E::None);
}

// What another program may have done to the replay file since the results
// were written, and what each replay must get back.
TEST(ReplayResult, ResultsFollowTheirReplaysThroughChangesTheyDidNotSee) {
  const std::vector<Replay> written = {Saved("A", "4143 ", E::WhiteResigned),
                                       Saved("B", "4143 4644 "), Saved("C", "3133 ", E::DrawAgreed),
                                       Saved("D", "3133 3634 ", E::BlackTimeUp)};
  const std::string results = ResultsToText(written);
  struct Case {
    const char* what;
    std::vector<Replay> file;  // the replay file as read now
    std::vector<E> endings;
  };
  std::vector<Replay> renamed = WithoutEndings(written);
  renamed[2].nome = "Best game";
  std::vector<Replay> deleted = WithoutEndings(written);
  deleted.erase(deleted.begin() + 1);
  std::vector<Replay> added = WithoutEndings(written);
  added.push_back(Saved("E", "1022 "));
  std::vector<Replay> changed = WithoutEndings(written);
  changed[0].cronologiaMovimenti = "4243 ";  // edited by hand: not the replay the result was for
  const Case cases[] = {
      {"unchanged",
       WithoutEndings(written),
       {E::WhiteResigned, E::None, E::DrawAgreed, E::BlackTimeUp}},
      {"renamed", renamed, {E::WhiteResigned, E::None, E::DrawAgreed, E::BlackTimeUp}},
      {"a line deleted", deleted, {E::WhiteResigned, E::DrawAgreed, E::BlackTimeUp}},
      {"a line added", added, {E::WhiteResigned, E::None, E::DrawAgreed, E::BlackTimeUp, E::None}},
      {"a history edited", changed, {E::None, E::None, E::DrawAgreed, E::BlackTimeUp}},
      {"all deleted", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Replay> replays = c.file;
    AttachResults(replays, results);
    EXPECT_EQ(Endings(replays), c.endings) << c.what;
  }
  // No results file, or one of garbage: nothing is stored.
  for (const char* text : {"", "garbage\n\n/\nresigned-white\n"}) {
    std::vector<Replay> replays = WithoutEndings(written);
    AttachResults(replays, text);
    EXPECT_EQ(Endings(replays), std::vector<E>(4, E::None)) << text;
  }
}

TEST(ReplayResult, EqualReplaysKeepTheirOwnResultsInOrder) {
  // The same moves saved twice the same day (a replay continued and left at once).
  const std::vector<Replay> written = {Saved("A", "4143 "), Saved("B", "4143 ", E::WhiteResigned),
                                       Saved("C", "4143 ")};
  std::vector<Replay> replays = WithoutEndings(written);
  AttachResults(replays, ResultsToText(written));
  EXPECT_EQ(Endings(replays), (std::vector<E>{E::None, E::WhiteResigned, E::None}));
  // The first deleted elsewhere: the two left still read in order.
  replays = WithoutEndings(written);
  replays.erase(replays.begin());
  AttachResults(replays, ResultsToText(written));
  EXPECT_EQ(Endings(replays), (std::vector<E>{E::WhiteResigned, E::None}));
}

TEST(ReplayResult, TheListSaysTheStoredResultElseWhatTheMovesReach) {
  // Black-blue's queen mates White on h4; a long game that ends in stalemate.
  const char* mate = "5152 4644 6163 0605 0102 3773 ";
  const char* material =
      "7173 7674 0102 6755 6162 1615 5061 6665 6263 7463 3133 7773 2053 4644 7073 2625 5344 0604 "
      "4143 6564 3063 "
      "2716 4030 3634 4417 1627 4334 2534 6364 0717 6134 5702 1002 0403 3456 4756 6420 3733 3040 "
      "5667 2075 3311 "
      "7333 5547 7515 1102 3353 4755 0002 1715 5355 6777 0203 1555 2123 7776 0300 5551 4051 7666 "
      "0005 2705 5140 "
      "6657 4031 0523 ";
  struct Case {
    Replay replay;
    const char* result;
    const char* moves;
  } const cases[] = {
      {Saved("r", "4143 ", E::BlackResigned), "White wins: Black resigned", "1 move"},
      {Saved("r", "4143 4644 ", E::WhiteResigned), "Black wins: White resigned", "2 moves"},
      {Saved("d", "4143 4644 ", E::DrawAgreed), "Draw by agreement", "2 moves"},
      {Saved("t", "4143 ", E::WhiteTimeUp), "Black wins on time", "1 move"},
      {Saved("t", "4143 4644 ", E::BlackTimeUp), "White wins on time", "2 moves"},
      {Saved("m", mate), "Black wins by checkmate", "6 moves"},
      {Saved("i", material), "Draw: insufficient material", "66 moves"},
      {Saved("u", "4143 4644 3133 "), "Unfinished", "3 moves"},
      // Edited by hand past its first move: what can be read of it.
      {Saved("x", "4143 4699 "), "Unfinished", "2 moves"},
  };
  for (const Case& c : cases) {
    const ReplaySummary s = SummarizeReplay(c.replay);
    EXPECT_EQ(s.result, c.result) << c.replay.cronologiaMovimenti;
    EXPECT_EQ(s.moves, c.moves) << c.replay.cronologiaMovimenti;
  }
}

TEST(ReplayResult, AStoredEndingEndsTheFinalPositionAsTheMatchDid) {
  MatchStart s;
  s.cronologiaMovimenti = "4143 4644 ";
  const struct {
    E ending;
    Outcome outcome;
    CheckState verdict;
  } cases[] = {{E::WhiteResigned, Outcome::Resigned, CheckState::ScaccoMattoBianco},
               {E::BlackResigned, Outcome::Resigned, CheckState::ScaccoMattoNero},
               {E::DrawAgreed, Outcome::DrawAgreed, CheckState::Stallo},
               {E::BlackTimeUp, Outcome::FlagFall, CheckState::ScaccoMattoNero},
               {E::None, Outcome::None, CheckState::None}};
  for (const auto& c : cases) {
    Partita p = Partita::Build(s);
    ApplyStoredEnding(p, c.ending);
    EXPECT_EQ(p.WhyOver(), c.outcome) << StoredEndingCode(c.ending);
    EXPECT_EQ(p.Verdict(), c.verdict) << StoredEndingCode(c.ending);
  }
}

// The files themselves, in a data folder of their own.
class ReplayResultFiles : public replay_test::DataFolder {
 protected:
  ReplayResultFiles() : DataFolder("sarnivel-results-") {}
};

TEST_F(ReplayResultFiles, TheReplayFileStaysWhatTheTenFieldReaderReads) {
  const std::vector<Replay> replays = {Saved("Match1", "4143 ", E::BlackResigned),
                                       Saved("Match2", "4143 4644 "),
                                       Saved("Match3", "3133 ", E::DrawAgreed)};
  Settings.replays = replays;
  ASSERT_FALSE(gamestate::SalvaReplay());
  ASSERT_FALSE(gamestate::AppendReplay(Saved("Match4", "1022 ", E::WhiteTimeUp)));
  const std::vector<Replay> all = {replays[0], replays[1], replays[2],
                                   Saved("Match4", "1022 ", E::WhiteTimeUp)};

  // The replay file holds the ten fields of each replay and nothing more,
  // and the format's own reader gets every replay with its clocks.
  const std::string text = FileText(kReplayFileName);
  EXPECT_EQ(text, ReplaysToText(WithoutEndings(all)));
  for (std::string_view line : SplitLines(text)) {
    if (line.empty()) continue;
    EXPECT_EQ(std::count(line.begin(), line.end(), '/'), 9) << line;
  }
  const ReplayFileContent old = ReplaysFromText(text);
  EXPECT_EQ(old.skippedLines, 0);
  EXPECT_EQ(old.replays, WithoutEndings(all));

  // The game's own reading gets the results back.
  Settings = {};
  ASSERT_FALSE(LoadReplays().error);
  EXPECT_EQ(Settings.replays, all);

  // A replay file rewritten by a reader of the old format (one replay
  // deleted, one renamed) keeps the others' results.
  std::vector<Replay> edited = WithoutEndings(all);
  edited.erase(edited.begin() + 1);
  edited[1].nome = "Agreed";
  std::ofstream(dir / kReplayFileName) << ReplaysToText(edited);
  Settings = {};
  ASSERT_FALSE(LoadReplays().error);
  ASSERT_EQ(Settings.replays.size(), 3u);
  EXPECT_EQ(Endings(Settings.replays),
            (std::vector<E>{E::BlackResigned, E::DrawAgreed, E::WhiteTimeUp}));
  EXPECT_EQ(Settings.replays[1].nome, "Agreed");

  // Without the results file every replay is still there, without results.
  fs::remove(dir / kReplayResultsFileName);
  Settings = {};
  ASSERT_FALSE(LoadReplays().error);
  EXPECT_EQ(Settings.replays, edited);
}

TEST_F(ReplayResultFiles, AResultsFileThatCannotBeWrittenCostsOnlyTheResults) {
  fs::create_directories(dir / kReplayResultsFileName);
  Settings.replays = {Saved("Match1", "4143 ", E::BlackResigned)};
  EXPECT_FALSE(gamestate::SalvaReplay());
  EXPECT_FALSE(gamestate::AppendReplay(Saved("Match2", "4143 4644 ")));
  Settings = {};
  ASSERT_FALSE(LoadReplays().error);
  EXPECT_EQ(Settings.replays,
            WithoutEndings({Saved("Match1", "4143 "), Saved("Match2", "4143 4644 ")}));
}
