#include "online/user.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "protocol/protocol.h"

std::shared_ptr<plat::TcpConnection> User::socket;
std::shared_ptr<plat::UdpLink> User::connectionUDP;
bool User::UDPConnected = false;
bool User::AnnounceExtension = false;
bool User::Extension = false;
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
// A match takes every datagram at each frame, and the longest (a match's whole
// state at the move cap) is under 40,000 bytes: a queue this long is a flood.
constexpr size_t kMaxQueuedDatagrams = 1024;
constexpr size_t kMaxQueuedDatagramBytes = 4 << 20;

// What the network thread shares with the frame loop: all but `net` under the
// lock. One object, so their order of destruction is fixed.
struct Shared {
  std::mutex mutex;
  Protocol::ServerCutter messaggiTCP;
  std::vector<std::string> messaggiUDP;
  size_t bytesUDP = 0;
  // The current connection, closed when either buffer overflows.
  std::weak_ptr<plat::TcpConnection> current;
  plat::TaskPoster poster;
  // Frame thread only. Last, so that without ShutdownNetwork its thread
  // stops before the buffers its completions fill go.
  std::shared_ptr<plat::Net> net;
};
// Built on first use, and the language makes that first call thread-safe.
Shared& Buffers() {
  static Shared shared;
  return shared;
}

// Everything received and not yet handled, and the connection it came on;
// under the buffers' lock.
void ForgetReceived(Shared& s) {
  s.messaggiTCP = Protocol::ServerCutter{};
  s.messaggiUDP.clear();
  s.bytesUDP = 0;
  s.current.reset();
}

// A flood is a lost connection: the connection closes, so the game sees it
// as any other (PeerClosed, then the Reconnect box).
void CloseCurrent(const std::weak_ptr<plat::TcpConnection>& current) {
  if (std::shared_ptr<plat::TcpConnection> c = current.lock()) c->Close();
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
  bool SpeaksExtension() const override { return User::Extension; }
  void SendMessage(std::string_view text) override { User::SendTCP(text); }
  std::vector<std::string> TakeMessages() override {
    std::vector<std::string> out = std::exchange(keptForMatch, {});
    for (std::string& m : User::GetMessaggiTCP()) out.push_back(std::move(m));
    return out;
  }
  std::vector<std::string> keptForMatch;
};
UserLink theLink;

// The running UDP handshake's number, 0 for none; frame thread only.
uint64_t handshake = 0;
uint64_t handshakesBegun = 0;
uint64_t sessionsClosed = 0;

plat::Routine Handshake(uint64_t number) {
  while (!User::UDPConnected && handshake == number) {
    User::SendUDP(Protocol::WriteUdpConnect({User::UserName}));
    const plat::WaitSeconds second{1.0f};
    co_await second;
  }
}

// False once the stream overflowed.
bool FeedTcp(std::string_view text) {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.messaggiTCP.Feed(text);
  return !s.messaggiTCP.Broken();
}

// What a connection no longer current read (the session was closed, another
// replaced it) is not the stream's.
bool IsCurrent(const std::weak_ptr<plat::TcpConnection>& connection) {
  std::shared_ptr<plat::TcpConnection> c = connection.lock();
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  return c && s.current.lock() == c;
}

void ReadOn(const std::shared_ptr<plat::TcpConnection>& connection, bool chain) {
  std::weak_ptr<plat::TcpConnection> weak = connection;
  connection->Read(kReadSize, [weak, chain](std::string_view bytes, bool closed) {
    // Closed or failed: nothing is appended and no read follows on it.
    if (closed || !IsCurrent(weak)) return;
    const bool fed = FeedTcp(DecodeAscii(bytes));
    User::Wake();
    if (!fed) return CloseCurrent(weak);
    if (chain)
      if (auto c = weak.lock()) ReadOn(c, chain);
  });
}

}  // namespace

void User::AddMessaggeTCP(std::string_view messaggio) {
  if (FeedTcp(messaggio)) return;
  std::weak_ptr<plat::TcpConnection> current;
  {
    Shared& s = Buffers();
    std::lock_guard<std::mutex> lock(s.mutex);
    current = s.current;
  }
  CloseCurrent(current);
}

void User::KeepForMatch(std::string message) {
  // Bounded like the stream: a flood of notices is not the match's.
  if (theLink.keptForMatch.size() < 64) theLink.keptForMatch.push_back(std::move(message));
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
  s.bytesUDP = 0;
  return std::exchange(s.messaggiUDP, {});
}

void User::AddMessaggioUDP(std::string datagram) {
  std::weak_ptr<plat::TcpConnection> flooded;
  {
    Shared& s = Buffers();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.messaggiUDP.size() < kMaxQueuedDatagrams &&
        datagram.size() <= kMaxQueuedDatagramBytes - s.bytesUDP) {
      s.bytesUDP += datagram.size();
      s.messaggiUDP.push_back(std::move(datagram));
      return;
    }
    std::vector<std::string>().swap(s.messaggiUDP);
    s.bytesUDP = 0;
    flooded = s.current;
  }
  CloseCurrent(flooded);
}

size_t User::BufferedBytes() {
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.messaggiTCP.Pending() + s.bytesUDP;
}

plat::Net& User::Net() {
  std::shared_ptr<plat::Net>& net = Buffers().net;
  if (!net) net = plat::MakeNet();
  return *net;
}

void User::SetNet(std::shared_ptr<plat::Net> net) { Buffers().net = std::move(net); }

void User::ShutdownNetwork() {
  if (socket) socket->Close();
  socket.reset();
  connectionUDP.reset();
  if (Online::CurrentLink() == &theLink) Online::SetCurrentLink(nullptr);
  // Out of the slot first: its completions may still look at the session.
  std::shared_ptr<plat::Net> net = std::exchange(Buffers().net, nullptr);
  if (net) net->Shutdown();
}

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
  if (socket && socket != connection) socket->Close();
  // A new connection speaks the extension once the server answers it there.
  if (socket != connection) Extension = false;
  socket = std::move(connection);
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.current = socket;
  // A stream that overflowed ended with its connection; the new one starts clean.
  if (s.messaggiTCP.Broken()) s.messaggiTCP = Protocol::ServerCutter{};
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

plat::Routine User::UdpHandshake() {
  handshake = ++handshakesBegun;
  return Handshake(handshake);
}

void User::EndUdpHandshake() { handshake = 0; }

void User::CloseSession() {
  ++sessionsClosed;
  if (socket) socket->Close();
  socket.reset();
  Extension = false;
  UDPConnected = false;
  handshake = 0;
  // A profile with a confirmed link is what opens the lobby from the menu.
  FotoProfilo.clear();
  theLink.keptForMatch.clear();
  Shared& s = Buffers();
  std::lock_guard<std::mutex> lock(s.mutex);
  ForgetReceived(s);
}

void User::SignOut() {
  CloseSession();
  Password.clear();
}

uint64_t User::SessionNumber() { return sessionsClosed; }

void User::Reset() {
  if (socket) socket->Close();
  socket.reset();
  connectionUDP.reset();
  if (Online::CurrentLink() == &theLink) Online::SetCurrentLink(nullptr);
  UDPConnected = false;
  handshake = 0;
  AnnounceExtension = false;
  Extension = false;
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
  ForgetReceived(s);
  s.poster = plat::TaskPoster{};
}
