#pragma once
// The signed-in user's session: the TCP connection and UDP link to the game
// server, the locked receive buffers, and the profile. `User` is a static
// facade over one `UserSession` value that ResetGameState() resets.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_link.h"
#include "platform/net.h"

namespace plat {
class TaskPoster;
}

// What the network thread and the frame loop share: appended under the lock,
// cut and taken under it.
class UserBuffers {
 public:
  void AddTcp(std::string_view text);
  std::vector<std::string> TakeTcpMessages();
  void AddDatagram(std::string text);
  std::vector<std::string> TakeDatagrams();
  void Clear();

 private:
  std::mutex mutex_;
  std::string messaggiTCP_;
  std::vector<std::string> messaggiUDP_;
};

struct UserSession {
  std::shared_ptr<plat::TcpConnection> socket;
  std::shared_ptr<plat::UdpLink> connectionUDP;
  bool UDPConnected = false;
  std::string IpServer;
  std::string UserName;
  std::string Password;  // memory only; never logged
  std::string FotoProfilo;
  int FotoProfiloPreferita = 0;
  int Trofei = 0;
  int Money = 0;
  std::string skinScacchiera = "0/1/2";
  int ScacchieraPreferita = 0;
  std::string skinPezzi = "0";
  int PezziPreferiti = 0;
};

struct User {
  static std::string UserName;
  static std::string Password;
  static std::string IpServer;
  static bool UDPConnected;
  static std::string FotoProfilo;
  static int FotoProfiloPreferita;
  static int Trofei;
  static int Money;
  static std::string skinScacchiera;
  static int ScacchieraPreferita;
  static std::string skinPezzi;
  static int PezziPreferiti;
  static std::shared_ptr<plat::TcpConnection> socket;
  static std::shared_ptr<plat::UdpLink> connectionUDP;

  // Appends received TCP text; any thread.
  static void AddMessaggeTCP(std::string_view messaggio);
  // The complete messages received so far, in order; empty when none is complete.
  static std::vector<std::string> GetMessaggiTCP();
  // Received datagrams not yet handled, oldest first; each once.
  static std::vector<std::string> TakeMessaggiUDP();
  static void AddMessaggioUDP(std::string datagram);

  // Back to the state at process start (closes the connection).
  static void Reset();
};
