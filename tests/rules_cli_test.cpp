// sarnivel-cli run as a program: its outputs, its errors and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rules/engine.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result RunCli(const std::vector<std::string>& args) {
  char errPath[] = "/tmp/sarnivel-cli-test-XXXXXX";
  const int fd = mkstemp(errPath);
  if (fd < 0) return {};
  close(fd);
  std::string cmd = Quote(SARNIVEL_CLI);
  for (const std::string& a : args) cmd += ' ' + Quote(a);
  cmd += " 2>" + Quote(errPath);
  Result r;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    const int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  std::remove(errPath);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

TEST(RulesCli, MovesListsEveryLegalEntryInScanOrder) {
  const Result r = RunCli({"moves", "0123", "0123", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {"0102 ", "0103 ", "1002 ", "1022 ", "1112 ", "1113 ",
                                             "2122 ", "2123 ", "3132 ", "3133 ", "4142 ", "4143 ",
                                             "5152 ", "5153 ", "6162 ", "6163 ", "7172 ", "7173 "};
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_TRUE(r.err.empty());
}

TEST(RulesCli, MovesWritesPromotionsFourTimes) {
  const std::string h = "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  const Result r = RunCli({"moves", "0123", "0123", h});
  ASSERT_EQ(r.status, 0) << r.err;
  Board b{};
  const int turn = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", h)->turno;
  const CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, (turn + 3) & 3, h, CheckState::None);
  EXPECT_EQ(Lines(r.out), RulesTest::LegalEntries(b, turn, h, v));
  const std::string out = r.out;
  EXPECT_NE(out.find("1607R\n1607T\n1607A\n1607C\n"), std::string::npos) << out;
}

TEST(RulesCli, PerftVerdictAndRebuild) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"perft", "0123", "0123", "", "0"}, "1\n"},
      {{"perft", "0123", "0123", "", "1"}, "18\n"},
      {{"perft", "0123", "0123", "", "2"}, "324\n"},
      {{"perft", "0123", "0123", "", "3"}, "5596\n"},
      {{"perft", "", "", "", "2"}, "324\n"},
      {{"verdict", "0123", "0123", ""}, "None\n"},
      // White-blue's queen reaches h5 after f7-f6: Black-blue can still block with g7-g6.
      {{"verdict", "0123", "0123", "4143 5655 0102 7675 3074 "}, "ScaccoNero\n"},
      {{"rebuild", "0123", "0123", "4143 3634 4334 "},
       "TorreNeraBlu CavalloNeroBlu AlfiereNeroBlu ReginaNeraBlu ReNero AlfiereNeroRosso CavalloNeroRosso "
       "TorreNeraRossa\n"
       "PedoneNero PedoneNero PedoneNero . PedoneNero PedoneNero PedoneNero PedoneNero\n"
       ". . . . . . . .\n"
       ". . . PedoneBiancoBlu . . . .\n"
       ". . . . . . . .\n"
       ". . . . . . . .\n"
       "PedoneBianco PedoneBianco PedoneBianco PedoneBianco . PedoneBianco PedoneBianco PedoneBianco\n"
       "TorreBiancaBlu CavalloBiancoBlu AlfiereBiancoBlu ReginaBiancaBlu ReBianco AlfiereBiancoRosso "
       "CavalloBiancoRosso TorreBiancaRossa\n"
       "turn 3\n"
       "captured PedoneNeroBlu\n"},
      {{"rebuild", "", "", ""},
       "TorreNeraRossa CavalloNeroRosso AlfiereNeroRosso ReginaNeraRossa ReNero AlfiereNeroBlu CavalloNeroBlu "
       "TorreNeraBlu\n"
       "PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero\n"
       ". . . . . . . .\n. . . . . . . .\n. . . . . . . .\n. . . . . . . .\n"
       "PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco\n"
       "TorreBiancaRossa CavalloBiancoRosso AlfiereBiancoRosso ReginaBiancaRossa ReBianco AlfiereBiancoBlu "
       "CavalloBiancoBlu TorreBiancaBlu\n"
       "turn 0\n"
       "captured\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
  }
}

TEST(RulesCli, PerftMatchesTheEngineOnPlayedPositions) {
  const std::string h = "4143 3634 6052 2625 3041 2736 7172 ";
  const Result r = RunCli({"perft", "0123", "0123", h, "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  Board b{};
  const int turn = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", h)->turno;
  const CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, (turn + 3) & 3, h, CheckState::None);
  Engine::Pos p = Engine::Pos::FromBoard(b);
  EXPECT_EQ(r.out, std::to_string(Engine::Perft(p, Engine::Ctx::FromHistory(h), turn, v, 3)) + "\n");
}

TEST(RulesCli, BadInputGivesOneLineOnStderrAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {{"moves", "0123", "0123", "1113"}, "multiple of 5"},
      {{"verdict", "0123", "0123", "1113 6694 "}, "'9'"},
      {{"rebuild", "0123", "0123", "1x13 "}, "'x'"},
      {{"perft", "0123", "0123", "1113 66", "2"}, "multiple of 5"},
      {{"perft", "0123", "0123", "", "-1"}, "DEPTH"},
      {{"perft", "0123", "0123", "", "two"}, "DEPTH"},
      {{"perft", "0123", "0123", ""}, "DEPTH"},
      {{"moves", "0123"}, "FB"},
      {{"dance", "0123", "0123", ""}, "dance"},
      {{}, "command is required"},
  };
  for (const Case& c : cases) {
    const Result r = RunCli(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += " '" + a + "'";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown << ": " << r.out;
    EXPECT_EQ(Lines(r.err).size(), 1u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << shown << ": " << r.err;
  }
}

TEST(RulesCli, HelpDescribesTheCommands) {
  const Result r = RunCli({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"moves", "perft", "verdict", "rebuild", "FW", "HIST", "DEPTH", "Stallo", "status 2"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
