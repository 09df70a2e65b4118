/*
 * Hands the online code a function that starts a game server inside this process and reports where
 * it listens. The running server is held in one function-local static, which stopping empties
 * again. Without SARNIVEL_EMBEDDED_SERVER no server is offered, and stopping only clears the hook.
 */
#include "app/online_server.h"

#include <memory>
#include <string>

#include "online/online_config.h"
#include "platform/engine.h"
#include "platform/log.h"

#ifdef SARNIVEL_EMBEDDED_SERVER
#include "server/server.h"
#endif

namespace {
#ifdef SARNIVEL_EMBEDDED_SERVER
std::unique_ptr<Server::GameServer>& Embedded() {
  static std::unique_ptr<Server::GameServer> server;
  return server;
}
#endif
}  // namespace

void InstallEmbeddedServer() {
#ifdef SARNIVEL_EMBEDDED_SERVER
  Online::SetEmbeddedServer([]() -> std::optional<Online::ServerPlace> {
    Server::Options o;
    o.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the place returned below is built from the ports
    // the started server reports.
    o.httpPort = 0;
    o.gamePort = 0;
    o.metricsPort = 0;
    o.dataDir = plat::GetStorage().DataPath() + "/server";
    // Computer seats fill a queue soon: one person can play at once.
    o.botWaitSeconds = 5;
    o.logLevel = Server::LogLevel::Warn;
    Result<std::unique_ptr<Server::GameServer>> started = Server::GameServer::Start(o);
    if (!started) {
      plat::DebugLog("The game's own server did not start: " + started.Reason());
      return std::nullopt;
    }
    // Ownership moves to the static here, so the ports are read through Embedded() from now on.
    Embedded() = std::move(started.Value());
    Online::ServerPlace place;
    place.directory =
        "http://127.0.0.1:" + std::to_string(Embedded()->HttpPort()) + "/Sarnivel/GetIPServer.php";
    place.gamePort = Embedded()->GamePort();
    place.extension = true;  // our own server
    return place;
  });
#endif
}

void StopEmbeddedServer() {
#ifdef SARNIVEL_EMBEDDED_SERVER
  if (Embedded()) Embedded()->Stop();
  Embedded().reset();
#endif
  Online::SetEmbeddedServer({});
}
