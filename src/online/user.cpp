/*
 * Keeps the session's shared static state and carries received network data to the frame loop.
 * Read callbacks turn bytes into ASCII and put them in buffers behind one mutex, then wake the
 * loop, which drains them through GetMessaggiTCP and TakeMessaggiUDP. Sends go straight to the
 * current socket or link and do nothing when there is none. SetPoster has to come before a wake
 * can reach the loop.
 */
#include "online/user.h"

#include <mutex>

#include "platform/engine.h"
#include "protocol/protocol.h"

std::shared_ptr<plat::TcpConnection> User::socket;
std::shared_ptr<plat::UdpLink> User::connectionUDP;
bool User::UDPConnected = false;
std::string User::IpServer;
uint16_t User::GamePort = 9340;
std::string User::UserName;
std::string User::Password;
std::string User::FotoProfilo;
int User::FotoProfiloPreferita = 0;
int User::Trofei = 0;
int User::Money = 0;
std::string User::skinScacchiera = "0/1/2";
int User::ScacchieraPreferita = 0;
std::string User::skinPezzi = "0";
int User::PezziPreferiti = 0;

namespace {

constexpr size_t kReadSize = 4096;

// What the network thread shares with the frame loop, under one lock.
struct Shared {
  std::mutex mutex;
  Protocol::ServerCutter messaggiTCP;
  std::vector<std::string> messaggiUDP;
  plat::TaskPoster poster;
};
// Built on first use, and the language makes that first call thread-safe.
Shared& Buffers() {
  static Shared shared;
  return shared;
}

std::shared_ptr<plat::Net>& NetSlot() {
  static std::shared_ptr<plat::Net> net;
  return net;
}

// Received bytes as ASCII text: a byte beyond 7 bits reads as "?".
std::string DecodeAscii(std::string_view bytes) {
  std::string text(bytes);
  // The cast matters where char is signed: byte 0xE9 would read as -23 and pass the test, but as
  // 233 it becomes "?". Each byte is replaced singly, so the length stays the same.
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return text;
}

// The datagram side of the session, as the online match sees it.
class UserLink : public Online::Link {
 public:
  void SendDatagram(std::string_view text) override { User::SendUDP(text); }
  std::vector<std::string> TakeDatagrams() override { return User::TakeMessaggiUDP(); }
};
UserLink theLink;

void ReadOn(const std::shared_ptr<plat::TcpConnection>& connection, bool chain) {
  // The callback owns nothing, so a pending read does not keep a replaced connection alive; once
  // it is gone, lock() fails and the chain ends.
  std::weak_ptr<plat::TcpConnection> weak = connection;
  connection->Read(kReadSize, [weak, chain](std::string_view bytes, bool closed) {
    // Closed or failed: nothing is appended and no read follows on it.
    if (closed) return;
    User::AddMessaggeTCP(DecodeAscii(bytes));
    User::Wake();
    if (chain)
      if (auto c = weak.lock()) ReadOn(c, chain);
  });
}

}  // namespace

void User::AddMessaggeTCP(std::string_view messaggio) {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.messaggiTCP.Feed(messaggio);
}

std::vector<std::string> User::GetMessaggiTCP() {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An unfinished message stays in the cutter until later text completes it.
  std::vector<std::string> messages;
  while (std::optional<std::string> m = s.messaggiTCP.Next()) messages.push_back(std::move(*m));
  return messages;
}

std::vector<std::string> User::TakeMessaggiUDP() {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::exchange(s.messaggiUDP, {});
}

void User::AddMessaggioUDP(std::string datagram) {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.messaggiUDP.push_back(std::move(datagram));
}

plat::Net& User::Net() {
  std::shared_ptr<plat::Net>& net = NetSlot();
  if (!net) net = plat::MakeNet();
  return *net;
}

void User::SetNet(std::shared_ptr<plat::Net> net) { NetSlot() = std::move(net); }

void User::SetPoster(const plat::TaskPoster& poster) {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.poster = poster;
}

void User::Wake() {
  // Copied under the lock but posted after its release, so Post never runs while this
  // non-recursive mutex is held.
  plat::TaskPoster poster;
  {
    Shared& s = Buffers();
    std::lock_guard<std::mutex> lock(s.mutex);
    poster = s.poster;
  }
  poster.Post([] {});
}

void User::SendTCP(std::string_view text) {
  if (socket) socket->Send(Protocol::ToAscii(text));
}

void User::PostRead(bool chain) {
  if (socket && !socket->ReadOutstanding()) ReadOn(socket, chain);
}

void User::ReplaceSocket(std::shared_ptr<plat::TcpConnection> connection) {
  // Passing the connection that is already current must not close it.
  if (socket && socket != connection) socket->Close();
  socket = std::move(connection);
}

bool User::OpenUDP(const std::string& ipv4, uint16_t port) {
  // A later call with another address or port keeps the first link and still returns true.
  if (connectionUDP) return true;
  connectionUDP = Net().OpenUdp(ipv4, port);
  if (!connectionUDP) return false;
  connectionUDP->Receive([](std::string_view datagram) {
    AddMessaggioUDP(DecodeAscii(datagram));
    Wake();
  });
  Online::SetCurrentLink(&theLink);
  return true;
}

void User::SendUDP(std::string_view text) {
  if (connectionUDP) connectionUDP->Send(Protocol::ToAscii(text));
}

// The start values repeat those of the definitions above, so change both together. A network set
// through SetNet stays in place.
void User::Reset() {
  if (socket) socket->Close();
  socket.reset();
  connectionUDP.reset();
  // A link installed by someone else is left alone.
  if (Online::CurrentLink() == &theLink) Online::SetCurrentLink(nullptr);
  UDPConnected = false;
  IpServer.clear();
  GamePort = 9340;
  UserName.clear();
  Password.clear();
  FotoProfilo.clear();
  FotoProfiloPreferita = 0;
  Trofei = 0;
  Money = 0;
  skinScacchiera = "0/1/2";
  ScacchieraPreferita = 0;
  skinPezzi = "0";
  PezziPreferiti = 0;
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A fresh cutter also drops a half-received message, which would otherwise run into the next
  // session's text.
  s.messaggiTCP = Protocol::ServerCutter{};
  s.messaggiUDP.clear();
  s.poster = plat::TaskPoster{};
}
