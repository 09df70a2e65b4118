#pragma once
// The wire protocol between the game and its server: field splitting, the
// client stream cutter, and every message as a typed value with one parser
// and one writer per direction. Pure C++ on the standard library; the server,
// the online client and the load generator all speak through it, so the sides
// cannot drift.
//
// A message is "/"-separated fields in 7-bit ASCII, the first naming it.
// Numbers are signed 32-bit decimals (ParseNumber). Fields past the last one
// a message has are ignored when read. The server ends each TCP message with
// "<eof>" (kTerminator); the client sends none, so the server cuts its stream
// by each message's shape (ClientCutter). A datagram holds one message.
//
// Client to server, TCP (ClientMessage):
//   connect/USER/PASSWORD/VERSION    SignIn: enter an existing account
//   signin/USER/PASSWORD/VERSION     SignIn, create: make the account and enter
//   createRoom/USER                  CreateRoom: a lobby room of one's own
//   modifyRoom/ROOM/TC/RANKED/M1/M2/M3/M4/
//                                    ModifyRoom: time control 0..5, ranked 0 or 1,
//                                    the four members; the last field is empty
//   matchmaking/ROOM/TROPHIES        Matchmaking: into the queue of the room's settings
// Client to server, UDP (ClientDatagram):
//   connect/USER                     UdpConnect: this address is USER's
//   game/MATCH/HISTORY/CLOCKS        ClientGame: the mover's match after its move
// Server to client (ServerMessage), over TCP but for the last:
//   connect/FOTO/FOTOPREF/TROPHIES/MONEY/SKINPEZZI/SKINSCACCHIERA/PEZZIPREF/SCACCHIERAPREF
//                                    Profile: the sign-in is accepted
//   connectionError/REASON           ConnectionError: the sign-in is refused, REASON
//                                    being a Refusal's wire text
//   UDPConnected                     UdpConnected: the UDP address is linked
//   createRoom/ROOM                  CreateRoomReply
//   modifyRoom/ROOM                  ModifyRoomReply
//   matchMaking/N                    MatchMakingReply: N players wait, 1..3
//   matchMaking/4                    MatchFound: the match opens, after its gameInfo
//   gameInfo/MATCH/U1/U2/U3/U4/FORMATION_WHITE/FORMATION_BLACK/S1/S2/S3/S4/BOARD/TC
//                                    GameInfo: the seats, formations, skins, time control
//   game/HISTORY/CLOCKS  (UDP)       GameState: the match as the server holds it
//
// A negotiated extension (ext/1) adds messages of both directions: endings
// with their reason, resign, draw offers, abort and leaving the queue. docs/protocol.md tells
// them and the negotiation; a peer that does not announce it sees none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// Dispatch over a message variant: std::visit(Overloaded{[](const A&) {...}, ...}, m).
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang needs the guide that C++20 would imply for aggregates.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---- connection refusals ----
// Why the server refuses a sign-in: the reason it sends in "connectionError"
// and what the game shows for it.
enum class Refusal : int32_t {
  UsernamePassword = 0,  // no such user, a wrong password, or too many attempts
  UsernameSignin = 1,    // no new account: the name is taken or not allowed
  UserAlreadyIn = 2,     // the account is signed in on another connection
  Version = 3,           // the game speaks another version of the protocol
};
struct RefusalText {
  Refusal refusal;
  std::string_view wire;
  std::string_view shown;  // empty: the game shows the wire text
};
inline constexpr std::array<RefusalText, 4> kRefusals = {{
    {Refusal::UsernamePassword, "Error Username Password", "Username/password uncorrect"},
    {Refusal::UsernameSignin, "Error Username Signin", "Username is already used"},
    {Refusal::UserAlreadyIn, "User already in", ""},
    {Refusal::Version, "Error version", "This Sarnivel is too old"},
}};
std::string_view WireText(Refusal refusal);
std::string_view ShownText(Refusal refusal);
// The refusal a reason names; nothing for a reason the game does not know.
std::optional<Refusal> RefusalOf(std::string_view wire);

// Why a message could not be read. ParseClient still returns a modifyRoom or
// matchmaking with a BadNumber, BadFlag or BadTimeControl (its shape was
// whole, so the stream goes on); every other refusal returns nothing.
enum class Malformed {
  None,
  BadNumber,       // not a decimal, or outside 32 bits
  BadFlag,         // neither "0" nor "1", or a word the message does not know
  BadTimeControl,  // not one of the kTimeControls codes
  MissingField,
  UnknownKeyword,
  Oversize,
};

// ---- client to server, TCP ----
struct SignIn {  // "connect" (enter) or "signin" (new account)
  bool create = false;
  std::string user;
  std::string password;
  std::string version;
  bool operator==(const SignIn&) const = default;
};
struct CreateRoom {
  std::string user;
  bool operator==(const CreateRoom&) const = default;
};
struct ModifyRoom {
  int32_t room = 0;
  int32_t timeControl = 0;
  bool ranked = false;
  std::array<std::string, 4> members;
  bool operator==(const ModifyRoom&) const = default;
};
struct Matchmaking {
  int32_t room = 0;
  int32_t trophies = 0;
  bool operator==(const Matchmaking&) const = default;
};

// ---- the extension, both directions (docs/protocol.md) ----
inline constexpr int32_t kExtensionVersion = 1;
// A step of a draw offer. Lapse is the server's alone: the offer ended
// unanswered (its army moved, or it waited too long).
enum class DrawStep : int32_t { Offer = 0, Accept = 1, Decline = 2, Lapse = 3 };
std::string_view WireText(DrawStep step);
std::optional<DrawStep> DrawStepOf(std::string_view wire);
// How a match ended and why, as the server decided it.
enum class EndResult : int32_t { WhiteWins = 0, BlackWins = 1, Draw = 2 };
std::string_view WireText(EndResult result);  // "white", "black", "draw"
std::optional<EndResult> EndResultOf(std::string_view wire);
enum class EndReason : int32_t {
  Mate = 0,
  Stalemate = 1,
  Material = 2,  // insufficient material
  Flag = 3,      // a clock ran out, by the server's clocks
  Moves = 4,     // the server's move cap
  Left = 5,
  Resigned = 6,
  Agreed = 7,  // a draw agreed
  Aborted = 8,
  Abandoned = 9,
};
// The reason's wire text, which is also the finished match record's reason.
std::string_view WireText(EndReason reason);
std::optional<EndReason> EndReasonOf(std::string_view wire);
// An army on the wire: "white" or "black" (the engine's Army is not known here).
inline constexpr std::array<std::string_view, 2> kArmyWire = {"white", "black"};
std::optional<int32_t> ArmyOf(std::string_view wire);

// Client to server, TCP. Each ends with an empty field, so the stream is cut
// by its count of "/".
struct Extension {  // "ext/VERSION/": this client speaks the extension
  int32_t version = kExtensionVersion;
  bool operator==(const Extension&) const = default;
};
struct Resign {  // "resign/MATCH/"
  int32_t match = 0;
  bool operator==(const Resign&) const = default;
};
struct DrawRequest {  // "draw/MATCH/offer|accept|decline/"
  int32_t match = 0;
  DrawStep step = DrawStep::Offer;
  bool operator==(const DrawRequest&) const = default;
};
struct Abort {  // "abort/MATCH/"
  int32_t match = 0;
  bool operator==(const Abort&) const = default;
};
struct Unqueue {  // "unqueue/ROOM/": the owner of ROOM stops looking for players
  int32_t room = 0;
  bool operator==(const Unqueue&) const = default;
};
struct RankingRequest {  // "ranking/": the leaderboard and the sender's place
  bool operator==(const RankingRequest&) const = default;
};

using ClientMessage = std::variant<SignIn, CreateRoom, ModifyRoom, Matchmaking, Extension, Resign,
                                   DrawRequest, Abort, Unqueue, RankingRequest>;

// Cuts the client's byte stream, which carries no terminators, into
// messages by each kind's known shape:
//   connect/USER/PASS/VERSION and signin/...: four fields; the version runs to
//     the next keyword or the end of what has arrived (a prefix of our own
//     version at the end waits for more);
//   createRoom/USER: USER is the name of this stream's latest sign-in, when
//     there was one, otherwise it runs as the version does;
//   modifyRoom/...: nine fields, the last one empty (eight "/");
//   matchmaking/ROOM/TROPHIES: the trophies run over digits; the expected
//     value, when known, is waited for while only a prefix of it has arrived;
//   the extension's ext/, resign/, abort/, unqueue/ (two "/") and draw/ (three "/").
class ClientCutter {
 public:
  enum class Step { Message, NeedMore, Broken };
  void Feed(std::string_view bytes);
  // The next whole message (and, when asked, its text as cut), or whether
  // more bytes are needed, or whether the stream cannot be cut (an unknown
  // keyword, or kMaxPending bytes pending).
  Step Next(ClientMessage* out, Malformed* malformed, std::string* text = nullptr);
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

// Parses one whole message as cut (for tests and peers that frame
// otherwise). A modifyRoom or matchmaking with unusable fields is returned
// with `malformed` saying why; nothing is returned for an unknown keyword,
// missing fields or more than kMaxPending bytes.
std::optional<ClientMessage> ParseClient(std::string_view text, Malformed* malformed = nullptr);

std::string Write(const ClientMessage& message);
std::string WriteSignIn(const SignIn&);
std::string WriteCreateRoom(const CreateRoom&);
std::string WriteModifyRoom(const ModifyRoom&);
std::string WriteMatchmaking(const Matchmaking&);
std::string WriteExtension(const Extension&);
std::string WriteResign(const Resign&);
std::string WriteDrawRequest(const DrawRequest&);
std::string WriteAbort(const Abort&);
std::string WriteUnqueue(const Unqueue&);
std::string WriteRankingRequest(const RankingRequest&);

// ---- client to server, UDP ----
struct UdpConnect {
  std::string user;
  bool operator==(const UdpConnect&) const = default;
};
struct ClientGame {
  int32_t match = 0;
  std::string history;
  std::string clocks;
  bool operator==(const ClientGame&) const = default;
};
using ClientDatagram = std::variant<UdpConnect, ClientGame>;
std::optional<ClientDatagram> ParseClientDatagram(std::string_view text);
std::string Write(const ClientDatagram& datagram);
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
  bool operator==(const Profile&) const = default;
};
struct ConnectionError {
  std::string reason;  // a Refusal's wire text, or one this game does not know
  bool operator==(const ConnectionError&) const = default;
};
struct UdpConnected {
  bool operator==(const UdpConnected&) const = default;
};
struct CreateRoomReply {
  int32_t room = 0;
  bool operator==(const CreateRoomReply&) const = default;
};
struct ModifyRoomReply {
  int32_t room = 0;
  bool operator==(const ModifyRoomReply&) const = default;
};
// Players waiting in the queue. "matchMaking/4" is MatchFound instead: only
// those exact bytes open a match ("04" is a count of four).
struct MatchMakingReply {
  int32_t found = 0;
  bool operator==(const MatchMakingReply&) const = default;
};
struct MatchFound {
  bool operator==(const MatchFound&) const = default;
};
struct GameInfo {
  int32_t match = 0;
  std::array<std::string, 4> users;  // White-blue, White-red, Black-blue, Black-red
  std::string formazioneBianchi;
  std::string formazioneNeri;
  std::array<int32_t, 4> pieceSkins{};  // in the order of users
  int32_t boardSkin = 0;
  int32_t timeControl = 0;
  bool operator==(const GameInfo&) const = default;
};
struct GameState {
  std::string history;
  std::string clocks;
  bool operator==(const GameState&) const = default;
};
// The extension, server to client over TCP; sent only to a client that
// announced it.
struct ExtensionReply {  // "ext/VERSION": the server speaks it with this client
  int32_t version = kExtensionVersion;
  bool operator==(const ExtensionReply&) const = default;
};
struct MatchEnded {  // "ended/MATCH/RESULT/REASON/ARMY"
  int32_t match = 0;
  EndResult result = EndResult::Draw;
  EndReason reason = EndReason::Agreed;
  // The army the reason is about: mated, out of time, resigned, aborted; for
  // a draw by the board, the army to move.
  int32_t army = 0;  // 0 White, 1 Black
  bool operator==(const MatchEnded&) const = default;
};
struct DrawNotice {  // "draw/MATCH/STEP/SEAT": a seat's step of a draw offer
  int32_t match = 0;
  DrawStep step = DrawStep::Offer;
  int32_t seat = 0;  // wire order, 0..3
  bool operator==(const DrawNotice&) const = default;
};
// "left/MATCH/SEAT/SECONDS": a seat's player left the match; a computer plays
// the seat in SECONDS, or plays it from now on when SECONDS is 0.
struct LeaverNotice {
  int32_t match = 0;
  int32_t seat = 0;  // wire order, 0..3
  int32_t seconds = 0;
  bool operator==(const LeaverNotice&) const = default;
};
// "ranking/PLACE/TROPHIES/N/NAME1/TROPHIES1/.../NAMEN/TROPHIESN": the
// highest-rated players (at most kRankingTop), then the receiver's place
// (0: none) and trophies.
inline constexpr int kRankingTop = 50;
struct RankingReply {
  int32_t place = 0;
  int32_t trophies = 0;
  struct Entry {
    std::string name;
    int32_t trophies = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> top;
  bool operator==(const RankingReply&) const = default;
};
// "trophies/TROPHIES": the player's trophies once a rated match moved them.
struct TrophiesNotice {
  int32_t trophies = 0;
  bool operator==(const TrophiesNotice&) const = default;
};
// "back/MATCH/SEAT": the seat's player signed in again and plays it once more.
struct ReturnNotice {
  int32_t match = 0;
  int32_t seat = 0;  // wire order, 0..3
  bool operator==(const ReturnNotice&) const = default;
};

using ServerMessage =
    std::variant<Profile, ConnectionError, UdpConnected, CreateRoomReply, ModifyRoomReply,
                 MatchMakingReply, MatchFound, GameInfo, GameState, ExtensionReply, MatchEnded,
                 DrawNotice, LeaverNotice, ReturnNotice, TrophiesNotice, RankingReply>;

// More than any message the server sends: a datagram cannot be longer, and
// a TCP message is some hundred bytes.
inline constexpr size_t kMaxServerMessage = 65536;

// Why ParseServer refused a message, and which message its keyword names
// (with default fields) when the keyword is known, so a reader can say what
// it skipped.
struct Unreadable {
  Malformed why = Malformed::None;
  std::optional<ServerMessage> meant;
};

// One message as cut from the server's stream, or one datagram, without its
// terminator.
std::optional<ServerMessage> ParseServer(std::string_view text, Unreadable* unreadable = nullptr);
// ParseServer when the message is of the one type asked for.
std::optional<Profile> ParseProfile(std::string_view text);
std::optional<GameInfo> ParseGameInfo(std::string_view text);
std::optional<GameState> ParseGameState(std::string_view text);

// Each writer gives the message without its terminator; Framed adds it.
std::string Write(const ServerMessage& message);
std::string WriteProfile(const Profile&);
std::string WriteConnectionError(std::string_view reason);
std::string WriteConnectionError(Refusal refusal);
std::string WriteUdpConnected();
std::string WriteCreateRoomReply(int32_t room);
std::string WriteModifyRoomReply(int32_t room);
std::string WriteMatchMaking(int found);  // 4: MatchFound
std::string WriteGameInfo(const GameInfo&);
std::string WriteGameState(const GameState&);
std::string WriteExtensionReply(const ExtensionReply&);
std::string WriteMatchEnded(const MatchEnded&);
std::string WriteDrawNotice(const DrawNotice&);
std::string WriteLeaverNotice(const LeaverNotice&);
std::string WriteReturnNotice(const ReturnNotice&);
std::string WriteTrophiesNotice(const TrophiesNotice&);
std::string WriteRankingReply(const RankingReply&);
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

}  // namespace Protocol
