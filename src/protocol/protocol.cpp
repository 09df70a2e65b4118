#include "protocol/protocol.h"

#include <limits>

namespace Protocol {

namespace {

constexpr std::array<std::string_view, 5> kKeywords = {"connect/", "signin/", "createRoom/",
                                                       "modifyRoom/", "matchmaking/"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Where the next message's keyword starts inside `field`, or npos.
size_t NextKeyword(std::string_view field) {
  size_t best = std::string_view::npos;
  for (std::string_view k : kKeywords) best = std::min(best, field.find(k));
  return best;
}

// The text ends in the first part of a keyword, so what follows may start a
// message rather than continue this field.
bool EndsInKeywordStart(std::string_view field) {
  for (size_t i = 1; i < field.size(); ++i) {
    std::string_view tail = field.substr(i);
    for (std::string_view k : kKeywords)
      if (tail.size() < k.size() && StartsWith(k, tail)) return true;
  }
  return false;
}

bool ProperPrefix(std::string_view text, std::string_view of) {
  return text.size() < of.size() && StartsWith(of, text);
}

std::string Join(std::initializer_list<std::string_view> fields) {
  std::string out;
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += '/';
    out += f;
    first = false;
  }
  return out;
}

}  // namespace

std::string ToAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // One "?" per character: skip the continuation bytes of a UTF-8 sequence.
    out += '?';
    while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::optional<TimeControl> TimeControlOf(int code) {
  static constexpr std::array<TimeControl, kTimeControls> kTable = {
      {{60000, 0}, {180000, 0}, {300000, 0}, {300000, 3000}, {600000, 0}, {900000, 15000}}};
  if (code < 0 || code >= kTimeControls) return std::nullopt;
  return kTable[static_cast<size_t>(code)];
}

// ---- client messages ----

std::optional<ClientMessage> ParseClient(std::string_view text, Malformed* malformed) {
  Malformed none = Malformed::None;
  Malformed& bad = malformed ? *malformed : none;
  bad = Malformed::None;
  std::vector<std::string_view> f = SplitFields(text);
  ClientMessage m;
  m.text = std::string(text);
  if ((f[0] == "connect" || f[0] == "signin") && f.size() >= 4) {
    m.kind = ClientKind::SignIn;
    m.signIn = {f[0] == "signin", std::string(f[1]), std::string(f[2]), std::string(f[3])};
    return m;
  }
  if (f[0] == "createRoom" && f.size() >= 2) {
    m.kind = ClientKind::CreateRoom;
    m.createRoom.user = std::string(f[1]);
    return m;
  }
  if (f[0] == "modifyRoom" && f.size() >= 8) {
    m.kind = ClientKind::ModifyRoom;
    auto room = ParseNumber(f[1]);
    auto tc = ParseNumber(f[2]);
    if (!room || !tc)
      bad = Malformed::BadNumber;
    else if (f[3] != "0" && f[3] != "1")
      bad = Malformed::BadFlag;
    else if (!TimeControlOf(*tc))
      bad = Malformed::BadTimeControl;
    m.modifyRoom.room = room.value_or(0);
    m.modifyRoom.timeControl = tc.value_or(0);
    m.modifyRoom.ranked = f[3] == "1";
    for (size_t i = 0; i < 4; ++i) m.modifyRoom.members[i] = std::string(f[4 + i]);
    return m;
  }
  if (f[0] == "matchmaking" && f.size() >= 3) {
    m.kind = ClientKind::Matchmaking;
    auto room = ParseNumber(f[1]);
    auto trophies = ParseNumber(f[2]);
    if (!room || !trophies) bad = Malformed::BadNumber;
    m.matchmaking = {room.value_or(0), trophies.value_or(0)};
    return m;
  }
  return std::nullopt;
}

void ClientCutter::Feed(std::string_view bytes) {
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

ClientCutter::Step ClientCutter::Next(ClientMessage* out, Malformed* malformed) {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.empty()) return Step::NeedMore;
  auto tooLong = [&] { return rest.size() >= kMaxPending ? Step::Broken : Step::NeedMore; };

  std::string_view keyword;
  for (std::string_view k : kKeywords) {
    if (StartsWith(rest, k))
      keyword = k;
    else if (ProperPrefix(rest, k))
      return Step::NeedMore;
  }
  if (keyword.empty()) return Step::Broken;

  // The end of the n-th "/" after the keyword's own, or npos.
  auto afterSlashes = [&](int n) {
    size_t at = keyword.size();
    for (int i = 0; i < n; ++i) {
      size_t slash = rest.find('/', at);
      if (slash == std::string_view::npos) return std::string_view::npos;
      at = slash + 1;
    }
    return at;
  };
  // A last field that runs to the next keyword or to the end of the bytes.
  bool brokenField = false;
  bool* broken = &brokenField;
  auto openField = [&](size_t from, std::string_view expected, size_t* end) {
    std::string_view field = rest.substr(from);
    if (field.empty()) return false;
    size_t next = NextKeyword(field);
    if (field.substr(0, next).find('/') != std::string_view::npos) {
      *broken = true;  // a field holds no "/": what follows is no message
      return false;
    }
    if (next != std::string_view::npos) {
      *end = from + next;
      return true;
    }
    if (ProperPrefix(field, expected) || EndsInKeywordStart(field)) return false;
    *end = rest.size();
    return true;
  };

  size_t end = std::string_view::npos;
  if (keyword == "connect/" || keyword == "signin/") {
    size_t from = afterSlashes(2);
    if (from == std::string_view::npos) return tooLong();
    if (!openField(from, kVersion, &end)) return brokenField ? Step::Broken : tooLong();
  } else if (keyword == "createRoom/") {
    std::string_view field = rest.substr(keyword.size());
    if (!user_.empty() && StartsWith(field, user_)) {
      end = keyword.size() + user_.size();
    } else if (!user_.empty() && ProperPrefix(field, user_)) {
      return tooLong();
    } else if (!openField(keyword.size(), "", &end)) {
      return brokenField ? Step::Broken : tooLong();
    }
  } else if (keyword == "modifyRoom/") {
    end = afterSlashes(7);
    if (end == std::string_view::npos) return tooLong();
  } else {  // matchmaking
    size_t from = afterSlashes(1);
    if (from == std::string_view::npos) return tooLong();
    size_t at = from;
    if (at < rest.size() && (rest[at] == '-' || rest[at] == '+')) ++at;
    size_t digits = at;
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at;
    if (at == rest.size()) {
      std::string expected = trophies_ ? std::to_string(*trophies_) : std::string();
      if (at == digits || ProperPrefix(rest.substr(from), expected)) return tooLong();
    }
    end = at;
  }
  if (end > kMaxPending) return Step::Broken;

  std::string_view text = rest.substr(0, end);
  start_ += end;
  std::optional<ClientMessage> m = ParseClient(text, malformed);
  if (!m) return Step::Broken;
  if (m->kind == ClientKind::SignIn) user_ = m->signIn.user;
  *out = std::move(*m);
  return Step::Message;
}

std::string WriteSignIn(const SignIn& m) {
  return Join({m.create ? "signin" : "connect", m.user, m.password, m.version});
}
std::string WriteCreateRoom(const CreateRoom& m) { return Join({"createRoom", m.user}); }
std::string WriteModifyRoom(const ModifyRoom& m) {
  std::string room = std::to_string(m.room), tc = std::to_string(m.timeControl);
  return Join({"modifyRoom", room, tc, m.ranked ? "1" : "0", m.members[0], m.members[1],
               m.members[2], m.members[3], ""});
}
std::string WriteMatchmaking(const Matchmaking& m) {
  return Join({"matchmaking", std::to_string(m.room), std::to_string(m.trophies)});
}

std::optional<ClientDatagram> ParseClientDatagram(std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  ClientDatagram d;
  if (f[0] == "connect" && f.size() >= 2) {
    d.kind = DatagramKind::Connect;
    d.connect.user = std::string(f[1]);
    return d;
  }
  if (f[0] == "game" && f.size() >= 4) {
    auto id = ParseNumber(f[1]);
    if (!id) return std::nullopt;
    d.kind = DatagramKind::Game;
    d.game = {*id, std::string(f[2]), std::string(f[3])};
    return d;
  }
  return std::nullopt;
}
std::string WriteUdpConnect(const UdpConnect& m) { return Join({"connect", m.user}); }
std::string WriteClientGame(const ClientGame& m) {
  return Join({"game", std::to_string(m.match), m.history, m.clocks});
}

// ---- server messages ----

std::string WriteProfile(const Profile& p) {
  return Join({"connect", p.fotoProfilo.empty() ? "0" : p.fotoProfilo,
               std::to_string(p.fotoProfiloPreferita), std::to_string(p.trofei),
               std::to_string(p.money), p.skinPezzi, p.skinScacchiera,
               std::to_string(p.pezziPreferiti), std::to_string(p.scacchieraPreferita)});
}
std::string WriteConnectionError(std::string_view reason) {
  return Join({"connectionError", reason});
}
std::string WriteUdpConnected() { return "UDPConnected"; }
std::string WriteCreateRoomReply(int32_t room) {
  return Join({"createRoom", std::to_string(room)});
}
std::string WriteModifyRoomReply(int32_t room) {
  return Join({"modifyRoom", std::to_string(room)});
}
std::string WriteMatchMaking(int found) { return Join({"matchMaking", std::to_string(found)}); }
std::string WriteGameInfo(const GameInfo& g) {
  std::array<std::string, 4> skins;
  for (size_t i = 0; i < 4; ++i) skins[i] = std::to_string(g.pieceSkins[i]);
  return Join({"gameInfo", std::to_string(g.match), g.users[0], g.users[1], g.users[2], g.users[3],
               g.formazioneBianchi, g.formazioneNeri, skins[0], skins[1], skins[2], skins[3],
               std::to_string(g.boardSkin), std::to_string(g.timeControl)});
}
std::string WriteGameState(const GameState& s) { return Join({"game", s.history, s.clocks}); }

std::string Framed(std::string_view message) {
  std::string out(message);
  out += kTerminator;
  return out;
}

void ServerCutter::Feed(std::string_view bytes) {
  if (broken_) return;
  if (bytes.size() > kMaxServerPending - buffer_.size()) {
    broken_ = true;
    std::string().swap(buffer_);
    return;
  }
  buffer_.append(bytes);
}

std::optional<std::string> ServerCutter::Next() {
  size_t at = buffer_.find(kTerminator);
  if (at == std::string::npos) return std::nullopt;
  std::string message = buffer_.substr(0, at);
  buffer_.erase(0, at + kTerminator.size());
  return message;
}

std::optional<Profile> ParseProfile(std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  if (f[0] != "connect" || f.size() < 9) return std::nullopt;
  auto a = ParseNumber(f[2]), b = ParseNumber(f[3]), c = ParseNumber(f[4]);
  auto d = ParseNumber(f[7]), e = ParseNumber(f[8]);
  if (!a || !b || !c || !d || !e) return std::nullopt;
  return Profile{std::string(f[1]), *a, *b, *c, std::string(f[5]), std::string(f[6]), *d, *e};
}

std::optional<GameInfo> ParseGameInfo(std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  if (f[0] != "gameInfo" || f.size() < 14) return std::nullopt;
  GameInfo g;
  std::array<std::optional<int32_t>, 7> n = {
      ParseNumber(f[1]),  ParseNumber(f[8]),  ParseNumber(f[9]), ParseNumber(f[10]),
      ParseNumber(f[11]), ParseNumber(f[12]), ParseNumber(f[13])};
  for (auto& v : n)
    if (!v) return std::nullopt;
  g.match = *n[0];
  for (size_t i = 0; i < 4; ++i) {
    g.users[i] = std::string(f[2 + i]);
    g.pieceSkins[i] = *n[1 + i];
  }
  g.formazioneBianchi = std::string(f[6]);
  g.formazioneNeri = std::string(f[7]);
  g.boardSkin = *n[5];
  g.timeControl = *n[6];
  return g;
}

std::optional<GameState> ParseGameState(std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  if (f[0] != "game" || f.size() < 2) return std::nullopt;
  return GameState{std::string(f[1]), f.size() >= 3 ? std::string(f[2]) : std::string()};
}

}  // namespace Protocol
