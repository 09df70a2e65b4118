// The online match authority against the real server started in-process on
// 127.0.0.1: one person at this device, computer players on the other three
// seats, the person's datagrams going through a loopback UDP socket that
// loses every first copy of a move, played to the end.
#ifdef SARNIVEL_SERVER_BIN

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bot/bot.h"
#include "match/shared_play_offline.h"
#include "online/online_authority.h"
#include "online/settings_online.h"
#include "online_match_support.h"
#include "server_test_support.h"

using namespace ServerTest;

namespace {

// The person's UDP socket as the match's link; the first copy of each
// distinct datagram sent is dropped, as a lossy network would.
class LossyLink : public Online::Link {
 public:
  explicit LossyLink(Client& client) : client_(client) {}
  void SendDatagram(std::string_view text) override {
    ++sends;
    if (text != lastDropped_) {
      lastDropped_ = std::string(text);
      return;
    }
    client_.SendDatagram(text);
  }
  std::vector<std::string> TakeDatagrams() override {
    std::vector<std::string> out;
    while (auto d = client_.ReceiveDatagram(0ms)) out.push_back(std::move(*d));
    return out;
  }
  int sends = 0;

 private:
  Client& client_;
  std::string lastDropped_;
};

TEST(OnlineMatchServer, APersonPlaysAgainstComputerSeatsToTheEndThroughALossyLink) {
  online_match_test::Reset();
  const auto dir = FreshDir("online-match");
  Server::Options o = TestOptions(dir);
  o.botWaitSeconds = 0;
  auto started = Server::GameServer::Start(o);
  ASSERT_TRUE(started) << started.Reason();
  std::unique_ptr<Server::GameServer> server = std::move(*started);

  Client person(server->GamePort());
  ASSERT_TRUE(person.Enter("Solo", "pw", true));
  person.Queue(5, false, 0);
  auto infoText = person.ReceiveStarting("gameInfo/", 5000ms);
  ASSERT_TRUE(infoText);
  auto info = Protocol::ParseGameInfo(*infoText);
  ASSERT_TRUE(info);
  ApplyGameInfo(*info, "Solo");

  LossyLink link(person);
  Online::SetCurrentLink(&link);
  SharedPlayOfflineState& s = SharedPlayOffline;
  OnlineAuthority authority(SharedPlayOffline, SettingsOnline);
  s.authority = &authority;
  authority.Begin();

  int ownMoves = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!s.partita.Over() && std::chrono::steady_clock::now() < until) {
    if (s.turn() == SettingsOnline.myTurn && !s.selezionePromozionePedoni()) {
      auto entry = Bot::RandomEntry(s.partita, static_cast<uint64_t>(ownMoves));
      ASSERT_TRUE(entry) << entry.Reason();
      const std::string& e = *entry;
      ASSERT_TRUE(authority.SquarePressed(rules::Sq(e[0] - '0', e[1] - '0')));
      ASSERT_TRUE(authority.SquarePressed(rules::Sq(e[2] - '0', e[3] - '0')));
      if (s.selezionePromozionePedoni()) {
        ASSERT_TRUE(authority.PromotionChosen(Pezzi::Regina));
      }
      ++ownMoves;
    }
    authority.Update(0.005f);
    std::this_thread::sleep_for(5ms);
  }
  // A move that ended the match still has to reach the server.
  const auto settle = std::chrono::steady_clock::now() + 10s;
  while (authority.AwaitingAcknowledgement() && std::chrono::steady_clock::now() < settle) {
    authority.Update(0.005f);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(s.partita.Over()) << "seat " << SettingsOnline.myTurn << ", " << link.sends
                                << " sent, after " << s.partita.MoveCount()
                                << " moves: " << s.CronologiaMovimenti();
  EXPECT_NE(s.partita.WhyOver(), Outcome::FlagFall);
  EXPECT_GT(ownMoves, 0);
  // Every move of the person went at least twice: its first copy was lost.
  EXPECT_GE(link.sends, 2 * ownMoves);
  // The match as this device ends it is the server's: every move legal.
  Partita replay;
  MatchStart start;
  start.formazioneBianchi = info->formazioneBianchi;
  start.formazioneNeri = info->formazioneNeri;
  start.cronologiaMovimenti = s.CronologiaMovimenti();
  EXPECT_TRUE(Partita::Check(start, &replay).problem.empty());
  EXPECT_FALSE(authority.AwaitingAcknowledgement());

  Online::SetCurrentLink(nullptr);
  server->Stop();
  online_match_test::Reset();
  test_folders::RemoveWhenPassed(dir);
}

}  // namespace

#endif  // SARNIVEL_SERVER_BIN
