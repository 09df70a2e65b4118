/*
 * Works out where the game server is by layering sources: built-in defaults, then config.json,
 * then the command line, and the embedded server's answer only when no directory results. The
 * setters keep their values in one process-wide State that has no lock, while Resolve reads the
 * file afresh on every call.
 */
#include "online/online_config.h"

#include <nlohmann/json.hpp>

#include "platform/ads_builtin.h"
#include "platform/engine.h"
#include "platform/storage.h"

namespace Online {
namespace {

struct State {
  std::optional<std::string> directory;
  std::optional<uint16_t> gamePort;
  std::function<std::optional<ServerPlace>()> embedded;
  std::optional<ServerPlace> embeddedPlace;
};
State& Current() {
  static State state;
  return state;
}

}  // namespace

std::optional<ServerPlace> ReadConfig(std::string_view configJson) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and so fails
  // the next check.
  const nlohmann::json config =
      nlohmann::json::parse(configJson, nullptr, /*allow_exceptions=*/false);
  if (!config.is_object()) return std::nullopt;
  const auto online = config.find("online");
  if (online == config.end() || !online->is_object()) return std::nullopt;
  ServerPlace place;
  if (const auto d = online->find("directory"); d != online->end() && d->is_string())
    place.directory = d->get<std::string>();
  if (const auto p = online->find("gamePort"); p != online->end() && p->is_number_integer()) {
    // Read wide, so 70000 fails the range test and the default port stays; narrowed first, it
    // would wrap to 4464.
    const auto port = p->get<int64_t>();
    if (port > 0 && port <= 65535) place.gamePort = static_cast<uint16_t>(port);
  }
  if (const auto e = online->find("extension"); e != online->end() && e->is_boolean())
    place.extension = e->get<bool>();
  return place;
}

void SetCommandLine(std::optional<std::string> directory, std::optional<uint16_t> gamePort) {
  Current().directory = std::move(directory);
  Current().gamePort = gamePort;
}

void SetEmbeddedServer(std::function<std::optional<ServerPlace>()> start) {
  Current().embedded = std::move(start);
  // Forgetting the remembered place makes the next Resolve use the new starter.
  Current().embeddedPlace.reset();
}

std::optional<ServerPlace> Resolve() {
  State& s = Current();
  ServerPlace place;
  if (std::optional<std::string> text = plat::GetStorage().Read(plat::kConfigFileName))
    if (std::optional<ServerPlace> file = ReadConfig(*text)) place = *file;
  if (s.directory) place.directory = *s.directory;
  if (s.gamePort) place.gamePort = *s.gamePort;
  if (!place.directory.empty()) return place;
  // A failed start leaves this empty, so the next call tries again. The configured port does not
  // alter the embedded place.
  if (!s.embeddedPlace && s.embedded) s.embeddedPlace = s.embedded();
  return s.embeddedPlace;
}

void ResetConfig() {
  State& s = Current();
  s.directory.reset();
  s.gamePort.reset();
}

}  // namespace Online
