#pragma once
// What an online match needs of the connection to the game server: send a
// datagram, and take those received since the last look; with the protocol
// extension (docs/protocol.md) also its TCP messages. The signed-in user's
// connection provides it; tests hand in their own.
#include <string>
#include <string_view>
#include <vector>

namespace Online {

class Link {
 public:
  virtual ~Link() = default;
  virtual void SendDatagram(std::string_view text) = 0;
  // Datagrams received since the last call, oldest first, each once.
  virtual std::vector<std::string> TakeDatagrams() = 0;
  // The server answered the extension's announcement on this connection.
  virtual bool SpeaksExtension() const { return false; }
  // A TCP message out; used only while SpeaksExtension().
  virtual void SendMessage(std::string_view /*text*/) {}
  // The TCP messages received since the last call, oldest first, each once.
  virtual std::vector<std::string> TakeMessages() { return {}; }
};

// The link of the running program; nullptr while nobody is signed in.
Link* CurrentLink();
void SetCurrentLink(Link* link);

}  // namespace Online
