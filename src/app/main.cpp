// sarnivel: the game. A desktop window by default; --headless runs an input
// script without a window (tests, screenshots).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <any>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/match_setup.h"
#include "app/online_server.h"
#include "app/screens.h"
#include "gamestate/replay_file.h"
#include "gamestate/replay_result.h"
#include "gamestate/replay_store.h"
#include "gamestate/settings.h"
#include "online/online_config.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "platform/ads_builtin.h"
#include "platform/file_storage.h"
#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "protocol/fields.h"

#ifdef SARNIVEL_HAVE_SDL
#include "platform/sdl/desktop.h"
#endif

namespace {

namespace fs = std::filesystem;

// The values of one parse. A member's initial value is what holds when its option is not given, so
// a default changed here must also change in the help text of Describe.
struct Options {
  bool headless = false;
  std::string script;
  std::string size;
  bool fullscreen = false;
  std::string dataDir;
  bool freshData = false;
  std::string seedData;
  std::string assets;
  std::string screen = "Menu";
  std::vector<std::string> formations;
  // Optional, so that main can tell an empty history given on purpose from no history at all.
  std::optional<std::string> history;
  std::vector<int32_t> clock;
  std::string seats;  // one letter a turn: P a person, C a computer
  int level = 8;
  uint64_t computerNodes = 0;
  std::string date;
  double fps = 60;
  std::optional<std::string> directory;
  std::optional<uint16_t> gamePort;
  bool debugNet = false;
};

// Leaves out as it was when the text is not a number, so a caller's default survives a failed
// read.
bool ParseInt(std::string_view s, int& out) {
  const std::optional<int32_t> n = Protocol::ParseNumber(s);
  if (n) out = *n;
  return n.has_value();
}

// A CLI11 check: an empty string accepts the value, any other text is the error shown. main splits
// the size again without looking for errors, so whatever passes here must parse there.
std::string CheckSize(const std::string& text) {
  const size_t x = text.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !ParseInt(std::string_view(text).substr(0, x), w) ||
      !ParseInt(std::string_view(text).substr(x + 1), h) || w < 64 || h < 64 || w > 8192 ||
      h > 8192)
    return "a size is WIDTHxHEIGHT, each from 64 to 8192, e.g. 540x960";
  return {};
}

std::optional<plat::LocalDate> ReadDate(const std::string& text) {
  int d = 0, m = 0, y = 0;
  const std::vector<std::string_view> f = Protocol::SplitFields(text);
  if (f.size() != 3 || !ParseInt(f[0], d) || !ParseInt(f[1], m) || !ParseInt(f[2], y))
    return std::nullopt;
  // February has 29 days here and the leap test takes the 29th away in other years: 29/2/2000
  // passes, since 2000 divides by 400, while 29/2/2100 is refused. The month's range is tested
  // before kDays[m - 1] is read, and that order must stay.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] ||
      (m == 2 && d == 29 && !leap))
    return std::nullopt;
  return plat::LocalDate{d, m, y};
}

// Binds every option to a field of o by reference, so o must outlive the app's parse. main calls
// this for up to three parses, which is how a script's '# args:' line takes the same options and
// checks as the command line.
void Describe(CLI::App& app, Options& o) {
  // An option given twice keeps its last value instead of being an error, which the merge of
  // script and command line in main depends on. It must stand before the options are added,
  // because each one copies the defaults as it is created.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("--headless", o.headless, "Run without a window, driven by --script");
  app.add_option("--script", o.script, "Input script for --headless (commands below)");
  app.add_option("--size", o.size, "Screen size WIDTHxHEIGHT (default 540x960)")
      ->check([](const std::string& s) { return CheckSize(s); });
  app.add_flag("--fullscreen", o.fullscreen, "Desktop: fill the screen");
  app.add_option("--data-dir", o.dataDir, "Data folder (default $XDG_DATA_HOME/sarnivel)");
  app.add_flag(
      "--fresh-data", o.freshData,
      "Delete the game's own files from the --data-dir folder first (for tests); refuses a folder "
      "holding anything else. Only on the real command line, as is --data-dir then");
  app.add_option("--seed-data", o.seedData,
                 "Copy the files of this folder into the data folder first (for tests; a relative "
                 "path counts from the script's folder). Only on the real command line");
  app.add_option("--assets", o.assets,
                 "Assets folder with layouts/ and images/ (default: next to the program)");
  app.add_option("--screen", o.screen, "Screen to start on (default Menu)");
  app.add_option("--formations", o.formations, "The match's formations FW FB (default 0123 0123)")
      ->expected(2);
  app.add_option("--history", o.history, "The match's move history");
  app.add_option("--clock", o.clock,
                 "Clocks START_MS ADDED_MS: each army's time and the bonus per move")
      ->expected(2)
      ->check(CLI::Range(0, INT32_MAX));
  app.add_option("--seats", o.seats,
                 "Who plays turns 0..3 of the match, P a person or C a computer (default PPPP)")
      ->check([](const std::string& t) {
        return t.size() == 4 && t.find_first_not_of("PC") == std::string::npos
                   ? std::string{}
                   : std::string("seats are four letters P or C, e.g. PCCC");
      });
  app.add_option("--level", o.level, "Strength 1..8 of the computer seats (default 8)")
      ->check(CLI::Range(1, 8));
  app.add_option("--computer-nodes", o.computerNodes,
                 "A node budget per computer move instead of time: the same moves every run");
  app.add_option("--date", o.date, "Fixed local date D/M/Y (for tests)")
      ->check([](const std::string& s) {
        return ReadDate(s) ? std::string{}
                           : std::string("a date is DAY/MONTH/YEAR, e.g. 23/12/2026");
      });
  app.add_option("--fps", o.fps, "Headless frames per second (default 60)")
      ->check(CLI::Range(1.0, 10000.0));
  app.add_option(
      "--directory", o.directory,
      "Online: the full URL of the game server's directory request, e.g. "
      "http://203.0.113.5:8080/Sarnivel/GetIPServer.php (default: config.json's online.directory, "
      "else a server of the game's own on this machine)");
  app.add_option("--game-port", o.gamePort,
                 "Online: the game server's TCP and UDP port (default 9340)")
      ->check(CLI::Range(1, 65535));
  app.add_flag("--debug-net", o.debugNet, "Show the raw network messages over the online match");
  app.footer(plat::headless::ScriptHelp());
}

// What --fresh-data may delete: the game's own files in the data folder and
// the temporaries their atomic writes leave behind (FileStorage::WriteAtomic
// writes NAME.tmp and renames it).
bool IsGameFile(const std::string& name) {
  static const std::vector<std::string> kOwn = {kReplayFileName,
                                                kDamagedReplayFileName,
                                                kReplayResultsFileName,
                                                plat::kPrefsFileName,
                                                std::string(plat::kPrefsFileName) + ".bad",
                                                plat::kConfigFileName};
  for (const std::string& own : kOwn)
    if (name == own || name == own + ".tmp") return true;
  // The folder of the game's own online server.
  return name == "server";
}

// Empties a data folder of the game's own files. Refuses, deleting nothing, a
// folder that holds anything else: the option must never empty a home folder
// or a document folder given by mistake. A missing folder is already empty.
std::string EmptyDataFolder(const fs::path& dir) {
  // Works in two passes: the whole folder is listed and sorted into own and foreign names first,
  // and deleting starts only when nothing foreign was found, so a foreign file listed last still
  // protects the files listed before it.
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  // Tested before ec, because a library may set ec for a missing path as well, and a missing
  // folder is no error here.
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) return "cannot read " + dir.string() + ": " + ec.message();
  if (!fs::is_directory(status)) return dir.string() + " is not a folder";
  std::vector<fs::path> own;
  std::vector<std::string> foreign;
  // increment(ec) reports a read error through ec instead of throwing. The loop then ends, and the
  // check after it keeps a half-read listing from being taken for the whole folder.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsGameFile(name))
      own.push_back(it->path());
    else
      foreign.push_back(name);
  }
  if (ec) return "cannot list " + dir.string() + ": " + ec.message() + "; nothing was deleted";
  if (!foreign.empty()) {
    // A folder is listed in no set order; sorting makes the message the same every time. With five
    // foreign names it shows three and "and 2 more".
    std::sort(foreign.begin(), foreign.end());
    std::string shown;
    for (size_t i = 0; i < foreign.size() && i < 3; ++i)
      shown += (i ? ", '" : "'") + foreign[i] + "'";
    if (foreign.size() > 3) shown += " and " + std::to_string(foreign.size() - 3) + " more";
    return "--fresh-data will not empty " + dir.string() + ": it holds " + shown +
           ", which the game did not write (it deletes only Replay.txt, ReplayResults.txt, "
           "prefs.json, config.json, their .bad "
           "and .tmp files, and its server folder); nothing was deleted";
  }
  for (const fs::path& p : own) {
    // Takes the server folder with all it holds; a symbolic link is removed itself, not what it
    // points to. A failure stops the loop, and the entries deleted before it stay deleted.
    fs::remove_all(p, ec);
    if (ec)
      return "cannot empty " + dir.string() + ": " + p.filename().string() + ": " + ec.message();
  }
  return {};
}

std::string ExecutableDir() {
  std::error_code ec;
  // The link is Linux's name for the running program. Where it cannot be read, the assets are
  // looked for from the working directory.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

// Runs in a fixed order: parse the command line, merge in the script's own options, check the
// combination, prepare the data folder, fill the loop and match settings, then run headless or in
// a window. Wrong usage or a folder that cannot be prepared ends with 2 before any screen is
// started.
int main(int argc, char** argv) try {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  {
    CLI::App app{"Sarnivel: team chess for four players"};
    Describe(app, o);
    try {
      // CLI11 takes a vector of arguments last first, hence the reversed copy here and in the two
      // parses below.
      std::vector<std::string> reversed(args.rbegin(), args.rend());
      app.parse(std::move(reversed));
    } catch (const CLI::ParseError& e) {
      // exit prints the help or the error. Asking for --help comes here too and gives 0; every
      // real error becomes 2, whatever CLI11's own code.
      const int status = app.exit(e);
      return status == 0 ? 0 : 2;
    }
  }

  // The folder that --fresh-data and --seed-data act on must be named by the caller too.
  const bool dataDirGiven = !o.dataDir.empty();
  std::string scriptText;
  if (!o.script.empty()) {
    std::ifstream in(o.script, std::ios::binary);
    if (!in.is_open()) {
      std::cerr << o.script << ": cannot read the script\n";
      return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    scriptText = text.str();
    // The script's own options come first, so the real command line wins.
    std::string argsError;
    std::vector<std::string> own = plat::headless::ScriptArgs(scriptText, &argsError);
    if (!argsError.empty()) {
      std::cerr << o.script << ": " << argsError << "\n";
      return 2;
    }
    if (!own.empty()) {
      // Kept apart because o is reset before the merged parse, and the error message there still
      // needs the path.
      const std::string scriptPath = o.script;
      {
        // Deleting and filling the data folder are the caller's decisions, never a script's.
        Options scriptOnly;
        // The script's line is parsed alone first: once it is merged with the command line,
        // nothing tells which of the two asked for an option. This also pins an error in the line
        // on the script.
        CLI::App app{"Sarnivel: team chess for four players"};
        Describe(app, scriptOnly);
        try {
          app.parse(std::vector<std::string>(own.rbegin(), own.rend()));
        } catch (const CLI::ParseError& e) {
          std::cerr << scriptPath << ": in its '# args:' line: ";
          const int status = app.exit(e);
          return status == 0 ? 0 : 2;
        }
        for (const char* option : {"--fresh-data", "--seed-data"})
          if (app.count(option) > 0) {
            std::cerr << scriptPath << ": line 1: the '# args:' line may not ask for " << option
                      << ": it counts only on the real command line\n";
            return 2;
          }
      }
      // With --level 3 in the script and --level 6 on the command line, the last one wins and the
      // level is 6. The command line has named a --script to get here, so one named inside the
      // script's line has no effect.
      own.insert(own.end(), args.begin(), args.end());
      o = Options{};
      CLI::App app{"Sarnivel: team chess for four players"};
      Describe(app, o);
      try {
        std::vector<std::string> reversed(own.rbegin(), own.rend());
        app.parse(std::move(reversed));
      } catch (const CLI::ParseError& e) {
        std::cerr << scriptPath << ": in its '# args:' line or the command line: ";
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
      }
    }
  }

  // Checked only after the merge, so a script's own line may supply --headless.
  if (o.headless && o.script.empty()) {
    std::cerr << "--headless needs --script FILE (see --help)\n";
    return 2;
  }
  if (!o.headless && !o.script.empty()) {
    std::cerr << "--script runs only with --headless\n";
    return 2;
  }
  if (o.freshData) {
    if (!dataDirGiven) {
      std::cerr << "--fresh-data empties the folder given with --data-dir on the command line, and "
                   "needs one\n";
      return 2;
    }
    // o.dataDir is the caller's folder even if the script's line names another, since the command
    // line came last in the merge. Emptying must come before seeding, or it would delete seeded
    // files.
    if (const std::string error = EmptyDataFolder(o.dataDir); !error.empty()) {
      std::cerr << error << "\n";
      return 2;
    }
  }

  if (!o.seedData.empty()) {
    if (!dataDirGiven) {
      std::cerr << "--seed-data fills the folder given with --data-dir on the command line, and "
                   "needs one\n";
      return 2;
    }
    fs::path from = o.seedData;
    // A script at tests/a.txt with --seed-data seed copies from tests/seed; without a script, a
    // relative path counts from the working directory.
    if (from.is_relative() && !o.script.empty()) from = fs::path(o.script).parent_path() / from;
    std::error_code ec;
    fs::create_directories(o.dataDir, ec);
    // Copies what is inside the source folder, with its subfolders, into the data folder. Files of
    // the same name are overwritten and others stay, so only --fresh-data before it gives a folder
    // holding the seed alone.
    if (!ec)
      fs::copy(from, o.dataDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
               ec);
    if (ec) {
      std::cerr << "cannot seed " << o.dataDir << " from " << from.string() << ": " << ec.message()
                << "\n";
      return 2;
    }
  }

  plat::LoopOptions loop;
  loop.assetsDir = o.assets.empty() ? ExecutableDir() + "/assets" : o.assets;
#ifdef SARNIVEL_SOURCE_ASSETS
  // A program run from a build folder that has no layouts copied yet still finds them.
  if (o.assets.empty()) loop.fallbackAssetsDir = SARNIVEL_SOURCE_ASSETS;
#endif
  loop.dataDir = o.dataDir;
  if (!o.size.empty()) {
    // The results need no test: CheckSize has passed this text, whether it came from the script or
    // the command line. 540x960 gives width 540 and height 960.
    const size_t x = o.size.find('x');
    ParseInt(std::string_view(o.size).substr(0, x), loop.width);
    ParseInt(std::string_view(o.size).substr(x + 1), loop.height);
    loop.sizeChosen = true;
  }
  if (!o.date.empty()) loop.today = ReadDate(o.date);

  const bool matchGiven = o.screen != "Menu" || !o.formations.empty() || o.history ||
                          !o.clock.empty() || !o.seats.empty();
  MatchSetup setup;
  if (o.formations.size() == 2) {
    setup.formazioneBianchi = o.formations[0];
    setup.formazioneNeri = o.formations[1];
  }
  setup.history = o.history.value_or("");
  if (o.clock.size() == 2) {
    // The option's range admits 0 for both numbers because the bonus may be 0: "60000 0" is a
    // clock without a bonus, while "0 5000" is refused here.
    if (o.clock[0] <= 0) {
      std::cerr << "--clock: the starting time must be above 0 milliseconds\n";
      return 2;
    }
    setup.startMs = o.clock[0];
    setup.addedMs = o.clock[1];
  }
  Settings.computerNodes = o.computerNodes;
  // Stays empty unless the first screen is PlayOffline; both ways of running below pass it on as
  // it is.
  std::any firstArguments;
  if (matchGiven && o.screen == "PlayOffline") {
    PlayOfflineStart start = MatchFromCommandLine(setup);
    // PCCC makes turn 0 a person and turns 1 to 3 computers of the level of --level. Without
    // --seats the loop does nothing and the seats stay as MatchFromCommandLine made them.
    for (std::size_t i = 0; i < o.seats.size() && i < start.seats.size(); ++i)
      start.seats[i] = {o.seats[i] == 'C' ? Seat::Computer : Seat::Person, o.level,
                        o.computerNodes};
    firstArguments = start;
  }

  Online::SetCommandLine(o.directory, o.gamePort);
  SettingsOnlineState::debugNet = o.debugNet;
  InstallEmbeddedServer();
  // Stopped on every way out of the run below.
  struct StopServer {
    // Runs on each return below and also when an exception leaves main's body, before the handler
    // at the end prints its reason.
    ~StopServer() { StopEmbeddedServer(); }
  } stopServer;
  // The network too, before the server and before static destruction.
  struct StopNetwork {
    // Locals are destroyed in reverse order, so this one, declared after stopServer, runs first.
    // Swapping the two would stop the server while the network still runs.
    ~StopNetwork() { User::ShutdownNetwork(); }
  } stopNetwork;

  if (o.headless) {
    plat::headless::HeadlessOptions h;
    h.loop = loop;
    h.scriptPath = o.script;
    h.fps = o.fps;
    h.firstScreen = o.screen;
    h.firstArguments = firstArguments;
    // The text read at the start is handed over, so the run gets the same text whose '# args:'
    // line was applied.
    return plat::headless::RunHeadlessText(h, scriptText, o.script, RegisterGameScreens);
  }
#ifdef SARNIVEL_HAVE_SDL
  plat::sdl::DesktopOptions d;
  d.assetsDir = loop.assetsDir;
  d.dataDir = loop.dataDir;
  d.width = loop.width;
  d.height = loop.height;
  d.sizeChosen = loop.sizeChosen;
  d.fullscreen = o.fullscreen;
  d.today = loop.today;
  d.firstArguments = firstArguments;
  try {
    return plat::sdl::RunDesktop(d, RegisterGameScreens, o.screen);
  } catch (const std::exception& e) {
    // Printed while the network and the server still stand, since both stoppers run only when main
    // is left; the handler at the end of main prints after they have run.
    std::cerr << "sarnivel: " << e.what() << "\n";
    return 1;
  }
#else
  std::cerr << "this build has no desktop window; use --headless\n";
  return 2;
#endif
} catch (const std::exception& e) {
  // What nothing below handled (a full disk, a lost device): its reason, not an abort.
  std::fprintf(stderr, "sarnivel: %s\n", e.what());
  // 1 means a failure while preparing or running, as for the desktop window above; 2 is kept for
  // wrong usage, a refused folder or a missing window.
  return 1;
}
