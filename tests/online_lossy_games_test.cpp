// Four copies of the game's match, each in a process of its own (the match
// state is the process's), play one online match on the real server with the
// protocol extension on, every copy's datagrams through a proxy that drops
// one in ten either way. White's seats think, Black's play at random, so a
// mate comes; every copy must end on the server's history and its ending.
#ifdef SARNIVEL_SERVER_BIN

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bot/bot.h"
#include "lossy_proxy.h"
#include "match/shared_play_offline.h"
#include "online/graphics_play_online.h"
#include "online/online_authority.h"
#include "online/settings_online.h"
#include "online_match_support.h"
#include "server/store.h"
#include "server_test_support.h"

extern char** environ;

using namespace ServerTest;

namespace {

// What the parent tells a seat's process, in its environment.
constexpr const char* kGamePortVar = "SARNIVEL_LOSSY_GAME_PORT";
constexpr const char* kUdpPortVar = "SARNIVEL_LOSSY_UDP_PORT";
constexpr const char* kUserVar = "SARNIVEL_LOSSY_USER";
constexpr const char* kReportVar = "SARNIVEL_LOSSY_REPORT";
constexpr const char* kSeatTest = "OnlineLossyGamesSeat.PlaysItsSeatToTheEnd";

// The signed-in test client as the match's link, its TCP messages included:
// the server speaks the extension with it.
class SeatLink : public Online::Link {
 public:
  explicit SeatLink(Client& client) : client_(client) {}
  void SendDatagram(std::string_view text) override { client_.SendDatagram(text); }
  std::vector<std::string> TakeDatagrams() override {
    std::vector<std::string> out;
    while (auto d = client_.ReceiveDatagram(0ms)) out.push_back(std::move(*d));
    return out;
  }
  bool SpeaksExtension() const override { return true; }
  void SendMessage(std::string_view text) override { client_.Send(text); }
  std::vector<std::string> TakeMessages() override {
    std::vector<std::string> out;
    // A wait under a millisecond would not look at the socket at all; this
    // one also paces the frames.
    while (auto m = client_.Receive(3ms)) out.push_back(std::move(*m));
    return out;
  }

 private:
  Client& client_;
};

std::optional<int> NumberVar(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  return Protocol::ParseNumber(text);
}

// "key=value" lines; a value runs to the line's end, spaces and all.
std::map<std::string, std::string> ReadReport(const std::filesystem::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find('=');
    if (at != std::string::npos) out[line.substr(0, at)] = line.substr(at + 1);
  }
  return out;
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One seat's process: this test binary run on the seat's test alone, with
// the seat's variables added to the environment, its output to `log`.
pid_t SpawnSeat(const std::vector<std::string>& vars, const std::filesystem::path& log) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + kSeatTest;
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                             nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), vars.begin(), vars.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The seats' processes; any still running when the test leaves are killed.
struct Seats {
  struct Seat {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
    std::filesystem::path report, log;
  };
  std::vector<Seat> seats;

  // Reaps the ended; true once every one has ended.
  bool AllEnded() {
    bool all = true;
    for (Seat& s : seats) {
      if (!s.ended && s.pid > 0 && ::waitpid(s.pid, &s.status, WNOHANG) == s.pid) s.ended = true;
      all = all && s.ended;
    }
    return all;
  }
  ~Seats() {
    for (Seat& s : seats) {
      if (s.ended || s.pid <= 0) continue;
      ::kill(s.pid, SIGKILL);
      ::waitpid(s.pid, &s.status, 0);
    }
  }
};

}  // namespace

TEST(OnlineLossyGames, FourGameSeatsPlayAMatchToMateEachThroughALossyLink) {
  const std::filesystem::path dir = FreshDir("online-lossy");
  auto started = Server::GameServer::Start(TestOptions(dir));
  ASSERT_TRUE(started) << started.Reason();
  std::unique_ptr<Server::GameServer> server = std::move(*started);
  std::vector<std::unique_ptr<LossyProxy>> proxies;
  Seats seats;
  // Seeds whose first loss comes within a seat's first few datagrams each
  // way (std::mt19937 draws the same everywhere): however short the match,
  // it loses moves and states.
  constexpr std::array<std::array<uint32_t, 2>, 4> kSeeds = {
      {{3, 2}, {19, 11}, {20, 18}, {31, 22}}};
  for (size_t i = 0; i < 4; ++i) {
    proxies.push_back(std::make_unique<LossyProxy>(server->GamePort(), kSeeds[i][0], kSeeds[i][1]));
    Seats::Seat seat;
    const std::string name = "Seat" + std::to_string(i);
    seat.report = dir / (name + ".report");
    seat.log = dir / (name + ".log");
    seat.pid = SpawnSeat(
        {std::string(kGamePortVar) + "=" + std::to_string(server->GamePort()),
         std::string(kUdpPortVar) + "=" + std::to_string(proxies.back()->Port()),
         std::string(kUserVar) + "=" + name, std::string(kReportVar) + "=" + seat.report.string()},
        seat.log);
    ASSERT_GT(seat.pid, 0) << "could not start " << name;
    seats.seats.push_back(seat);
  }
  // Each seat gives itself 100 s; these 20 more are for the starts.
  const bool ended = Eventually([&] { return seats.AllEnded(); }, 120s, 20ms);
  ASSERT_TRUE(ended) << "a seat's process still runs after 120 s";

  std::vector<std::map<std::string, std::string>> reports;
  for (const Seats::Seat& s : seats.seats) {
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log << ":\n"
                                                                   << FileText(s.log);
    reports.push_back(ReadReport(s.report));
  }
  ASSERT_TRUE(Eventually([&] { return Metric(*server, "sarnivel_matches_stored_total") >= 1; }));
  int droppedOut = 0, droppedIn = 0;
  for (const auto& proxy : proxies) {
    droppedOut += proxy->DroppedOut();
    droppedIn += proxy->DroppedIn();
  }
  server->Stop();
  auto db = Server::Store::Open(dir);
  ASSERT_TRUE(db);
  auto record = (*db)->LoadMatch(1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->reason, "mate");
  EXPECT_FALSE(record->history.empty());
  for (size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    SCOPED_TRACE("seat " + std::to_string(i));
    ASSERT_TRUE(r.count("history")) << "no report from seat " << i;
    EXPECT_EQ(r.at("history"), record->history);
    EXPECT_EQ(r.at("winner"), record->result);
    EXPECT_EQ(r.at("reason"), "mate");
    EXPECT_EQ(r.at("shown"), reports[0].at("shown"));
    EXPECT_EQ(r.at("word"), r.at("army") == record->result ? "VICTORY" : "DEFEAT");
    // The last mover hears the ending by TCP, and stops sending its move; the
    // final state, the one place the server's clock for that move comes
    // from, may be the datagram it lost: its own entry then stands.
    const std::string& clocks = r.at("clocks");
    if (r.at("lastMover") == "1") {
      const size_t cut = clocks.rfind('&');
      ASSERT_NE(cut, std::string::npos) << clocks;
      EXPECT_EQ(clocks.substr(0, cut), record->clockHistory.substr(0, cut));
      EXPECT_EQ(std::count(clocks.begin(), clocks.end(), '&'),
                std::count(record->clockHistory.begin(), record->clockHistory.end(), '&'));
    } else {
      EXPECT_EQ(clocks, record->clockHistory);
    }
  }
  // The link was lossy both ways.
  EXPECT_GT(droppedOut, 0);
  EXPECT_GT(droppedIn, 0);
  test_folders::RemoveWhenPassed(dir);
}

// One seat of the match above, in a process of its own: signs up, announces
// the extension, queues, and plays as the game's match code plays until the
// server ends the match; then reports what its game shows.
TEST(OnlineLossyGamesSeat, PlaysItsSeatToTheEnd) {
  const std::optional<int> gamePort = NumberVar(kGamePortVar);
  const std::optional<int> udpPort = NumberVar(kUdpPortVar);
  const char* user = std::getenv(kUserVar);
  const char* reportFile = std::getenv(kReportVar);
  if (!gamePort || !udpPort || !user || !reportFile)
    GTEST_SKIP() << "a seat of OnlineLossyGames, run by it in a process of its own";
  online_match_test::Reset();

  Client client(static_cast<uint16_t>(*gamePort), "127.0.0.1", nullptr,
                static_cast<uint16_t>(*udpPort));
  const std::optional<std::string> profile = client.Enter(user, "pw", true);
  ASSERT_TRUE(profile && Protocol::ParseProfile(*profile)) << profile.value_or("no reply");
  client.Send(Protocol::WriteExtension({}));
  ASSERT_TRUE(client.ReceiveStarting("ext/"));
  // 15 minutes and 15 seconds a move: no flag falls.
  client.Queue(5, false, Protocol::ParseProfile(*profile)->trofei);
  // The other seats start at their own pace.
  const std::optional<std::string> infoText = client.ReceiveStarting("gameInfo/", 30000ms);
  ASSERT_TRUE(infoText);
  const std::optional<Protocol::GameInfo> info = Protocol::ParseGameInfo(*infoText);
  ASSERT_TRUE(info);
  ASSERT_TRUE(ApplyGameInfo(*info, user));

  SeatLink link(client);
  Online::SetCurrentLink(&link);
  SharedPlayOfflineState& s = SharedPlayOffline;
  OnlineAuthority authority(SharedPlayOffline, SettingsOnline);
  s.authority = &authority;
  authority.Begin();

  const int myTurn = SettingsOnline.myTurn;
  const bool thinks = ArmyOfTurn(myTurn) == Army::White;
  // Ended by the server, with its last state on the board.
  auto done = [&] { return authority.ServerEnding() && s.partita.Over(); };
  auto last = std::chrono::steady_clock::now();
  const auto until = last + 100s;
  while (!done() && std::chrono::steady_clock::now() < until) {
    if (!authority.ServerEnding() && !s.partita.Over() && s.turn() == myTurn &&
        !s.selezionePromozionePedoni()) {
      std::string entry;
      if (thinks) {
        Bot::Limits limits;
        limits.nodes = 3000;
        auto choice = Bot::Choose(s.partita, limits);
        ASSERT_TRUE(choice) << choice.Reason();
        entry = choice->entry;
      } else {
        auto random =
            Bot::RandomEntry(s.partita, static_cast<uint64_t>(s.partita.MoveCount() * 4 + myTurn));
        ASSERT_TRUE(random) << random.Reason();
        entry = *random;
      }
      const int before = s.partita.MoveCount();
      ASSERT_TRUE(authority.SquarePressed(rules::Sq(entry[0] - '0', entry[1] - '0')));
      ASSERT_TRUE(authority.SquarePressed(rules::Sq(entry[2] - '0', entry[3] - '0')));
      if (s.selezionePromozionePedoni()) {
        ASSERT_TRUE(authority.PromotionChosen(Pezzi::Regina));
      }
      // Two presses play every legal move on the game's board.
      ASSERT_EQ(s.partita.MoveCount(), before + 1)
          << "\"" << entry << "\" not played after " << s.partita.Cronologia();
    }
    const auto now = std::chrono::steady_clock::now();
    authority.Update(std::chrono::duration<float>(now - last).count());
    last = now;
  }
  ASSERT_TRUE(authority.ServerEnding())
      << "no ending from the server; the board " << (s.partita.Over() ? "is over" : "goes on")
      << " after " << s.partita.MoveCount() << " moves: " << s.partita.Cronologia();
  ASSERT_TRUE(s.partita.Over()) << "ended, but the board is at " << s.partita.MoveCount()
                                << " moves: " << s.partita.Cronologia();
  EXPECT_EQ(s.partita.WhyOver(), Outcome::Checkmate);

  const Protocol::MatchEnded& ending = *authority.ServerEnding();
  const std::filesystem::path file(reportFile);
  const std::filesystem::path partial = file.string() + ".part";
  {
    std::ofstream out(partial);
    out << "history=" << s.partita.Cronologia() << "\n"
        << "clocks=" << s.partita.CronologiaTempi() << "\n"
        << "winner=" << Protocol::WireText(ending.result) << "\n"
        << "reason=" << Protocol::WireText(ending.reason) << "\n"
        << "shown=" << EndingText(ending) << "\n"
        << "army=" << (thinks ? "white" : "black") << "\n"
        << "word=" << ResultWord(ending, myTurn) << "\n"
        << "lastMover=" << ((s.partita.MoveCount() - 1) % 4 == myTurn ? 1 : 0) << "\n";
  }
  // Whole or not at all, for the parent that reads it.
  std::filesystem::rename(partial, file);
  Online::SetCurrentLink(nullptr);
  online_match_test::Reset();
}

#endif  // SARNIVEL_SERVER_BIN
