#pragma once
// What an online match needs of the connection to the game server: send a
// datagram, and take those received since the last look. The signed-in
// user's connection provides it; tests hand in their own.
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
};

// The link of the running program; nullptr while nobody is signed in.
Link* CurrentLink();
void SetCurrentLink(Link* link);

}  // namespace Online
