// The sarnivel program run as a process: what --fresh-data may delete, the
// options a script may not ask for, and headless runs that must fail loudly
// (a screenshot that cannot be written, a broken "# args:" line).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/headless/script.h"
#include "platform_support.h"

namespace {

namespace fs = std::filesystem;
using platform_test::TempDir;

struct Outcome {
  int status = -1;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the game with `args` from `cwd`; stdout is dropped, stderr kept.
Outcome RunGame(const std::vector<std::string>& args, const TempDir& cwd) {
  std::string cmd =
      "cd " + Quote(cwd.Path().string()) + " && SDL_VIDEODRIVER=offscreen " + Quote(SARNIVEL_GAME);
  for (const std::string& a : args) cmd += ' ' + Quote(a);
  cmd += " 2>" + Quote(cwd / "stderr.txt") + " >/dev/null";
  const int st = std::system(cmd.c_str());
  Outcome r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = cwd.ReadFile("stderr.txt");
  return r;
}

// Every file under `dir` with its content ("name/" for a folder).
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_directory()) {
      out[rel + "/"] = "";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

constexpr const char* kQuietScript = "# args: --screen PlayOffline --size 540x960\nframes 1\n";

// A folder with anything the game did not write is refused whole: nothing
// deleted, status 2, the reason on stderr.
TEST(ProgramFreshData, RefusesAFolderHoldingOtherFilesAndTouchesNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"a home folder",
       {{"notes.txt", "mine"},
        {"Documents/letter.odt", "dear"},
        {".bashrc", "PS1"},
        {"Replay.txt", "r"}},
       "'.bashrc'"},
      {"one foreign file beside the game's own",
       {{"Replay.txt", "r"}, {"prefs.json", "{}"}, {"photo.jpg", "x"}},
       "'photo.jpg'"},
      {"a name that only resembles the game's", {{"Replay.txt.old", "r"}}, "'Replay.txt.old'"},
      {"a temporary of no game file", {{"notes.tmp", "r"}}, "'notes.tmp'"},
      {"a folder of its own", {{"saves/Replay.txt", "r"}}, "'saves'"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, content] : c.files) dir.Write("data/" + name, content);
    dir.Write("s.txt", kQuietScript);
    const auto before = Contents(dir / "data");
    const Outcome r = RunGame(
        {"--headless", "--data-dir", dir / "data", "--fresh-data", "--script", dir / "s.txt"}, dir);
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was deleted"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(Contents(dir / "data"), before) << c.what;
  }
}

// The game's own files, the set-aside copies and the temporaries of atomic
// writes go; the run then starts on an empty folder.
TEST(ProgramFreshData, EmptiesTheGamesOwnFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"every file the game writes",
       {"Replay.txt", "Replay.txt.bad", "prefs.json", "prefs.json.bad", "config.json",
        "Replay.txt.tmp", "Replay.txt.bad.tmp", "prefs.json.tmp", "prefs.json.bad.tmp",
        "config.json.tmp"}},
      {"a replay file alone", {"Replay.txt"}},
      {"an empty folder", {}},
  };
  const std::string script =
      std::string("# args: --screen PlayOffline --size 540x960\nframes 1\n") +
      "expect no-file Replay.txt\nexpect no-file Replay.txt.bad\n"
      "expect no-file prefs.json.bad\nexpect no-file config.json\n";
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "data");
    for (const std::string& name : c.files) dir.Write("data/" + name, "old " + name + "\n");
    dir.Write("s.txt", script);
    const Outcome r = RunGame(
        {"--headless", "--data-dir", dir / "data", "--fresh-data", "--script", dir / "s.txt"}, dir);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    for (const auto& [name, content] : Contents(dir / "data"))
      EXPECT_NE(content, "old " + name + "\n") << c.what << ": " << name << " survived";
  }
  // A folder that does not exist yet is fine as well.
  TempDir dir;
  dir.Write("s.txt", script);
  const Outcome r = RunGame(
      {"--headless", "--data-dir", dir / "missing/data", "--fresh-data", "--script", dir / "s.txt"},
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Deleting and filling the data folder are decisions of whoever runs the
// program: a script asking for them is refused before anything happens.
TEST(ProgramScriptArgs, MayNotAskForFreshOrSeedData) {
  struct Case {
    std::string argsLine;
    std::vector<std::string> commandLine;  // besides --headless --script
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"# args: --fresh-data --data-dir DATA", {}, "--fresh-data"},
      {"# args: --size 540x960 --fresh-data", {"--data-dir", "DATA"}, "--fresh-data"},
      {"# args: --seed-data SEED --data-dir DATA", {}, "--seed-data"},
      {"# args: --seed-data=SEED", {"--data-dir", "DATA"}, "--seed-data"},
      // The real command line's --fresh-data must not act on a folder the script chose.
      {"# args: --data-dir DATA", {"--fresh-data"}, "--data-dir on the command line"},
      {"# args: --data-dir DATA", {"--seed-data", "SEED"}, "--data-dir on the command line"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("data/notes.txt", "mine");
    dir.Write("data/Replay.txt", "keep");
    dir.Write("seed/Replay.txt", "seeded");
    auto fill = [&](std::string s) {
      for (const auto& [from, to] :
           {std::pair{"DATA", dir / "data"}, std::pair{"SEED", dir / "seed"}})
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, 4, to);
      return s;
    };
    dir.Write("s.txt", fill(c.argsLine) + "\nframes 1\n");
    std::vector<std::string> args = {"--headless", "--script", dir / "s.txt"};
    for (const std::string& a : c.commandLine) args.push_back(fill(a));
    const auto before = Contents(dir / "data");
    const Outcome r = RunGame(args, dir);
    EXPECT_EQ(r.status, 2) << c.argsLine << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.argsLine << ": " << r.err;
    EXPECT_EQ(Contents(dir / "data"), before) << c.argsLine;
  }
}

// A quote left open would hand the game options nobody wrote: a parse error
// naming the line, both where the program reads the line and in the parser.
TEST(ProgramScriptArgs, AnUnclosedQuoteIsAParseError) {
  struct Case {
    std::string firstLine;
    std::vector<std::string> words;  // when it parses
  };
  const std::vector<Case> cases = {
      {"# args: --history \"4143 ", {}},
      {"# args: --size 540x960 --formations '0123 0123", {}},
      {"# args: --history \"a \\\"", {}},
      {"# args: --history \"4143 \" --formations 0123 ''",
       {"--history", "4143 ", "--formations", "0123", ""}},
      {"# args: --x it's\"", {}},
  };
  for (const Case& c : cases) {
    const std::string text = c.firstLine + "\nframes 1\n";
    std::string error;
    const std::vector<std::string> words = plat::headless::ScriptArgs(text, &error);
    const plat::headless::ParsedScript parsed = plat::headless::ParseScript(text);
    if (!c.words.empty()) {
      EXPECT_EQ(words, c.words) << c.firstLine;
      EXPECT_EQ(error, "") << c.firstLine;
      EXPECT_EQ(parsed.error, "") << c.firstLine;
      continue;
    }
    EXPECT_TRUE(words.empty()) << c.firstLine;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << c.firstLine << ": " << error;
    EXPECT_NE(error.find("never closed"), std::string::npos) << error;
    EXPECT_EQ(parsed.error, error) << c.firstLine;
    EXPECT_TRUE(parsed.commands.empty());

    TempDir dir;
    dir.Write("s.txt", text);
    const Outcome r = RunGame({"--headless", "--script", dir / "s.txt"}, dir);
    EXPECT_EQ(r.status, 2) << c.firstLine << ": " << r.err;
    EXPECT_NE(r.err.find("s.txt: line 1: "), std::string::npos) << r.err;
  }
}

// A screenshot that cannot be written fails the run and says why; one into a
// folder that can be made is written whole.
TEST(ProgramScreenshot, AFileThatCannotBeWrittenFailsTheRun) {
  struct Case {
    std::string file;
    int status;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"/dev/full", 1, "No space left on device"},
      {"plain.txt/shot.png", 1, "cannot create"},
      {"plain.txt/deeper/shot.png", 1, "cannot create"},
      {"new/folder/shot.png", 0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("plain.txt", "a file, not a folder");
    dir.Write("s.txt", std::string(kQuietScript) + "screenshot " + c.file + "\n");
    const Outcome r =
        RunGame({"--headless", "--data-dir", dir / "data", "--script", dir / "s.txt"}, dir);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.file << ": " << r.err;
    if (c.status == 0) {
      const std::string png = dir.ReadFile(c.file);
      ASSERT_GT(png.size(), 8u) << c.file;
      EXPECT_EQ(png.substr(1, 3), "PNG");
      EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << "the file ends with its last chunk";
    } else if (c.file != "/dev/full") {
      EXPECT_FALSE(fs::exists(dir / c.file)) << c.file;
    }
  }
}

}  // namespace
