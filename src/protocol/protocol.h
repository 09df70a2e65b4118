#pragma once
// The wire protocol between the game and its server: field splitting, the
// client stream cutter, and every message as a typed value with its parser
// and writer. Pure C++ on the standard library; the server, the online client
// and the load generator all speak through it, so the sides cannot drift.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/fields.h"

namespace Protocol {

inline constexpr std::string_view kTerminator = "<eof>";
inline constexpr std::string_view kVersion = "0.6";
// A client stream holding this much without a complete message is broken.
inline constexpr size_t kMaxPending = 8192;

// Every character outside 7-bit ASCII becomes "?".
std::string ToAscii(std::string_view text);

// ---- time controls ----
struct TimeControl {
  int32_t startMs;
  int32_t incrementMs;
};
inline constexpr int kTimeControls = 6;
// Codes 0..5; nothing for any other code.
std::optional<TimeControl> TimeControlOf(int code);

// ---- connection refusals ----
inline constexpr std::string_view kErrorUsernamePassword = "Error Username Password";
inline constexpr std::string_view kErrorUsernameSignin = "Error Username Signin";
inline constexpr std::string_view kUserAlreadyIn = "User already in";
inline constexpr std::string_view kErrorVersion = "Error version";

// ---- client to server, TCP ----
struct SignIn {  // "connect" (enter) or "signin" (new account)
  bool create = false;
  std::string user;
  std::string password;
  std::string version;
};
struct CreateRoom {
  std::string user;
};
struct ModifyRoom {
  int32_t room = 0;
  int32_t timeControl = 0;
  bool ranked = false;
  std::array<std::string, 4> members;
};
struct Matchmaking {
  int32_t room = 0;
  int32_t trophies = 0;
};

enum class ClientKind { SignIn, CreateRoom, ModifyRoom, Matchmaking };
struct ClientMessage {
  ClientKind kind;
  std::string text;  // the message as cut from the stream
  SignIn signIn;
  CreateRoom createRoom;
  ModifyRoom modifyRoom;
  Matchmaking matchmaking;
};

// Why a cut message could not be read although its shape was whole.
enum class Malformed { None, BadNumber, BadFlag, BadTimeControl };

// Cuts the client's byte stream, which carries no terminators, into
// messages by each kind's known shape:
//   connect/USER/PASS/VERSION and signin/...: four fields; the version runs to
//     the next keyword or the end of what has arrived (a prefix of our own
//     version at the end waits for more);
//   createRoom/USER: USER is the name of this stream's latest sign-in, when
//     there was one, otherwise it runs as the version does;
//   modifyRoom/...: nine fields, the last one empty (eight "/");
//   matchmaking/ROOM/TROPHIES: the trophies run over digits; the expected
//     value, when known, is waited for while only a prefix of it has arrived.
class ClientCutter {
 public:
  enum class Step { Message, NeedMore, Broken };
  void Feed(std::string_view bytes);
  // The next whole message, or whether more bytes are needed, or whether the
  // stream cannot be cut (an unknown keyword, or kMaxPending bytes pending).
  Step Next(ClientMessage* out, Malformed* malformed);
  // The trophies this stream's owner is expected to send with "matchmaking".
  void ExpectTrophies(std::optional<int32_t> trophies) { trophies_ = trophies; }
  size_t Pending() const { return buffer_.size() - start_; }
  const std::string& UserOfLatestSignIn() const { return user_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
  std::string user_;
  std::optional<int32_t> trophies_;
};

// Parses one whole message as cut (for tests and peers that frame otherwise).
std::optional<ClientMessage> ParseClient(std::string_view text, Malformed* malformed = nullptr);

std::string WriteSignIn(const SignIn&);
std::string WriteCreateRoom(const CreateRoom&);
std::string WriteModifyRoom(const ModifyRoom&);
std::string WriteMatchmaking(const Matchmaking&);

// ---- client to server, UDP ----
struct UdpConnect {
  std::string user;
};
struct ClientGame {
  int32_t match = 0;
  std::string history;
  std::string clocks;
};
enum class DatagramKind { Connect, Game };
struct ClientDatagram {
  DatagramKind kind;
  UdpConnect connect;
  ClientGame game;
};
std::optional<ClientDatagram> ParseClientDatagram(std::string_view text);
std::string WriteUdpConnect(const UdpConnect&);
std::string WriteClientGame(const ClientGame&);

// ---- server to client ----
struct Profile {
  std::string fotoProfilo = "0";
  int32_t fotoProfiloPreferita = 0;
  int32_t trofei = 0;
  int32_t money = 0;
  std::string skinPezzi = "0";
  std::string skinScacchiera = "0";
  int32_t pezziPreferiti = 0;
  int32_t scacchieraPreferita = 0;
};
struct GameInfo {
  int32_t match = 0;
  std::array<std::string, 4> users;  // White-blue, White-red, Black-blue, Black-red
  std::string formazioneBianchi;
  std::string formazioneNeri;
  std::array<int32_t, 4> pieceSkins{};  // in the order of users
  int32_t boardSkin = 0;
  int32_t timeControl = 0;
};
struct GameState {
  std::string history;
  std::string clocks;
};

// Each writer gives the message without its terminator; Framed adds it.
std::string WriteProfile(const Profile&);
std::string WriteConnectionError(std::string_view reason);
std::string WriteUdpConnected();
std::string WriteCreateRoomReply(int32_t room);
std::string WriteModifyRoomReply(int32_t room);
std::string WriteMatchMaking(int found);
std::string WriteGameInfo(const GameInfo&);
std::string WriteGameState(const GameState&);
std::string Framed(std::string_view message);

// The turn a seat of "gameInfo" plays: seats 0..3 are turns 0, 2, 1, 3.
constexpr int TurnOfSeat(int seat) { return seat == 1 ? 2 : seat == 2 ? 1 : seat; }
constexpr int SeatOfTurn(int turn) { return turn == 2 ? 1 : turn == 1 ? 2 : turn; }

// The longest message a server sends over TCP is some hundred bytes (a
// gameInfo of four 20-letter names) and a server queues at most 256 KiB for a
// client; a client holding this much of the stream not yet taken is flooded.
inline constexpr size_t kMaxServerPending = 1 << 20;

// The server's stream as a client reads it: messages cut at each terminator.
class ServerCutter {
 public:
  // Past kMaxServerPending bytes not yet taken the stream is broken: what it
  // held is dropped and it takes nothing more.
  void Feed(std::string_view bytes);
  // The next message before a terminator, if one has arrived.
  std::optional<std::string> Next();
  size_t Pending() const { return buffer_.size(); }
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

std::optional<Profile> ParseProfile(std::string_view text);
std::optional<GameInfo> ParseGameInfo(std::string_view text);
std::optional<GameState> ParseGameState(std::string_view text);

}  // namespace Protocol
