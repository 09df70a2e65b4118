#pragma once
// The signed-in user's session, shared by every online screen: the TCP
// connection and UDP link to the game server, the locked receive buffers,
// and the profile. Fields live for the whole run; Reset() (from
// ResetGameState) returns them to their start values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "online/online_link.h"
#include "platform/engine.h"
#include "platform/net.h"

struct User {
  static std::shared_ptr<plat::TcpConnection> socket;
  static std::shared_ptr<plat::UdpLink> connectionUDP;
  static bool UDPConnected;
  // The server is known to speak the protocol extension: the game announces it.
  static bool AnnounceExtension;
  // The server answered "ext/1" on the current connection (docs/protocol.md).
  static bool Extension;
  static std::string IpServer;
  static uint16_t GamePort;  // the port of IpServer's TCP and UDP
  static std::string UserName;
  static std::string Password;  // memory only; never logged
  static std::string FotoProfilo;
  static int FotoProfiloPreferita;
  static int Trofei;
  static int Money;
  static std::string skinScacchiera;
  static int ScacchieraPreferita;
  static std::string skinPezzi;
  static int PezziPreferiti;

  // Appends received TCP text; any thread. Past Protocol::kMaxServerPending
  // bytes not yet taken the stream is dropped and the connection closed.
  static void AddMessaggeTCP(std::string_view messaggio);
  // The complete messages received so far, in order; empty when none is complete.
  static std::vector<std::string> GetMessaggiTCP();
  // A message the lobby read in the frame that opens the match and that is
  // the match screen's (the extension's notices): its link hands these out
  // first. Frame thread only.
  static void KeepForMatch(std::string message);
  // Received datagrams not yet handled, oldest first, each once.
  static std::vector<std::string> TakeMessaggiUDP();
  // Any thread. A queue past its bounds (1,024 datagrams, 4 MiB) is dropped
  // and the connection closed.
  static void AddMessaggioUDP(std::string datagram);
  // What the two buffers hold, in bytes.
  static size_t BufferedBytes();

  // The network; the real one unless a test set another first.
  static plat::Net& Net();
  static void SetNet(std::shared_ptr<plat::Net> net);
  // The end of the run's network, before static destruction: closes the
  // connection and the link, then stops the network and waits for its thread.
  static void ShutdownNetwork();
  // Where completions wake the frame loop; set from the frame loop.
  static void SetPoster(const plat::TaskPoster& poster);
  // Wakes the frame loop so what arrived is handled at its next frame.
  static void Wake();

  // Sends a TCP message as ASCII on the current connection, if there is one.
  static void SendTCP(std::string_view text);
  // Posts one read of up to 4096 bytes on the current connection, unless one
  // is outstanding. With `chain` every completion posts the next itself.
  static void PostRead(bool chain);
  // Makes the connection current (closing the one it replaces).
  static void ReplaceSocket(std::shared_ptr<plat::TcpConnection> connection);
  // Opens the UDP link once for the run and starts its reads; false on failure.
  static bool OpenUDP(const std::string& ipv4, uint16_t port);
  static void SendUDP(std::string_view text);
  // The UDP link's handshake, a routine for a component to run: "connect/USER"
  // once a second until the server confirms the link or refuses the sign-in.
  // A new handshake ends the one before, so that one runs at a time.
  static plat::Routine UdpHandshake();
  // The sign-in was refused: the address is not this user's to claim.
  static void EndUdpHandshake();

  // Leaves the game server: closes the connection (the server takes the user
  // out of its room and queue), ends the UDP handshake and drops what was
  // received and the profile, so that no screen takes the session as live.
  // The name, password and server stay. A Reconnect begun before does not
  // bring the session back.
  static void CloseSession();
  // Ends the session: CloseSession, and the password kept for Reconnect is
  // forgotten.
  static void SignOut();
  // Changes at each CloseSession; frame thread only.
  static uint64_t SessionNumber();

  // Back to the state at process start (closes the connection).
  static void Reset();
};
