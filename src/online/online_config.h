#pragma once
// Where the game server is: a directory URL and the game port, from the
// command line or the data folder's config.json ({"online": {"directory":
// URL, "gamePort": N, "extension": true}}), the command line winning. With no directory the
// program may offer a server of its own, started on first use.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Online {

inline constexpr uint16_t kDefaultGamePort = 9340;

struct ServerPlace {
  std::string directory;  // full URL of the directory request; empty: none configured
  uint16_t gamePort = kDefaultGamePort;
  // The server there is known to speak the protocol extension (docs/protocol.md),
  // so the game may announce it: a server of the original protocol is sent
  // nothing new.
  bool extension = false;
};

// The "online" object of a config.json text; nothing for a text without one.
// Unusable fields are ignored.
std::optional<ServerPlace> ReadConfig(std::string_view configJson);

// Set by main: what the command line said (each part optional).
void SetCommandLine(std::optional<std::string> directory, std::optional<uint16_t> gamePort);
// Set by main: starts the in-process server and says where it is; nothing on failure.
void SetEmbeddedServer(std::function<std::optional<ServerPlace>()> start);

// The server to use now: the command line over config.json (read from the
// data folder), else the embedded server, started once. Frame loop only.
std::optional<ServerPlace> Resolve();

// Back to process start (the embedded server's starter stays).
void ResetConfig();

}  // namespace Online
