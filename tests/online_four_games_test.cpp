// Four copies of the game, each a process of its own with its own User, sign
// up on the real server, queue together and are seated in one match; nobody
// moves, so White's clock runs out and every copy shows the result with its
// Continue.
#if defined(SARNIVEL_EMBEDDED_SERVER) && defined(SARNIVEL_GAME)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "server_test_support.h"

namespace {

std::string Script(const std::string& directory, uint16_t gamePort, const std::string& name) {
  return "# args: --size 540x960 --directory " + directory + " --game-port " +
         std::to_string(gamePort) +
         "\n"
         "frames 2\n"
         "press OnButtonSkipTutorial\n"
         "frames 2\n"
         "press OnButtonOnlineClick\n"
         "press OnButtonSignInOnlineMenu\n"
         "fill UsernameSignIn " +
         name +
         "\n"
         "fill PasswordSignIn pw\n"
         "fill ConfirmPasswordSignIn pw\n"
         "press OnButtonSignIn\n"
         "wait 30 screen MenuOnline\n"
         "frames 2\n"
         "press Button1e0PlayOnClick\n"
         "press ButtonPlayPlayOnClick\n"
         "wait 30 screen PlayOnline\n"
         "frames 2\n"
         "expect tidy\n"
         "screenshot " +
         name +
         "_match.png\n"
         "wait 90 gui-text Continue\n"
         "screenshot " +
         name + "_end.png\n";
}

TEST(OnlineFourGames, FourGamesMatchmakeAndAllSeeTheFlagFall) {
  const auto dir = ServerTest::FreshDir("online-four");
  // One minute each (1+0): the shortest clock the lobby offers.
  auto started = Server::GameServer::Start(ServerTest::TestOptions(dir / "server"));
  ASSERT_TRUE(started) << started.Reason();
  auto& server = *started;
  const std::string directory =
      "http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/Sarnivel/GetIPServer.php";

  std::vector<std::future<int>> games;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Four" + std::to_string(i);
    const auto script = dir / (name + ".txt");
    std::ofstream(script) << Script(directory, server->GamePort(), name);
    const std::string cmd =
        "cd '" + dir.string() +
        "' && SDL_VIDEODRIVER=offscreen SDL_FRAMEBUFFER_ACCELERATION=0 '" SARNIVEL_GAME
        "' --headless --data-dir '" +
        (dir / ("data" + std::to_string(i))).string() +
        "' --fresh-data --date 23/12/2026 --script '" + script.string() + "' > '" +
        (dir / (name + ".log")).string() + "' 2>&1";
    games.push_back(std::async(std::launch::async, [cmd] { return std::system(cmd.c_str()); }));
  }
  for (int i = 0; i < 4; ++i) {
    const int status = games[static_cast<size_t>(i)].get();
    std::ifstream log(dir / ("Four" + std::to_string(i) + ".log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << "game " << i << ":\n" << text;
  }
  // One match, ended by the server's own clocks as well: they let the flag
  // fall only after the lag allowance, so maybe after the games showed it.
  EXPECT_TRUE(ServerTest::MetricReaches(*server, "sarnivel_matches_finished_total", 1))
      << server->MetricsText();
  EXPECT_TRUE(ServerTest::MetricReaches(*server, "sarnivel_accounts_created_total", 4));
}

}  // namespace
#endif
