/*
 * Turns the "/"-separated text between game and server into typed messages and back. Client bytes
 * collect in ClientCutter, whose Next finds where a message ends from the shape of its keyword and
 * hands that piece to ParseClient. Server bytes collect in ServerCutter, which cuts at the
 * terminator; ParseServer then looks the keyword up in a table and runs its reader over a
 * FieldReader that keeps the first failure. Writers join fields in the order the readers index
 * them, so a field added or moved must change on both sides, and for client messages in the cutter
 * too.
 */
#include "protocol/protocol.h"

#include <cctype>
#include <limits>

namespace Protocol {

namespace {

// The extension's keywords are among them: an open field (a version) glued
// to an extension message ends where it starts.
constexpr std::array<std::string_view, 11> kKeywords = {
    "connect/", "signin/", "createRoom/", "modifyRoom/", "matchmaking/", "ext/",
    "resign/",  "abort/",  "draw/",       "unqueue/",    "ranking/"};
// The first five entries of kKeywords. EndsInKeywordStart looks below this index and
// EndsInExtensionStart from it on, so a new extension keyword goes at the end of the array.
constexpr size_t kOriginalKeywords = 5;
// The extension's messages and their count of "/", the last ending them.
struct ExtensionShape {
  std::string_view keyword;
  int slashes;
};
// A keyword's own "/" is counted, so "ranking/" with 1 is whole as soon as the keyword is. An
// extension keyword needs a row here as well as in kKeywords: without it the cutter would treat it
// as matchmaking.
constexpr std::array<ExtensionShape, 6> kExtensionShapes = {
    {{"ext/", 2}, {"resign/", 2}, {"abort/", 2}, {"draw/", 3}, {"unqueue/", 2}, {"ranking/", 1}}};

// substr stops at the end of a shorter text, which then compares unequal instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Where the next message's keyword starts inside `field`, or npos.
size_t NextKeyword(std::string_view field) {
  // npos is the largest size_t, so std::min lets a keyword that is found win over those that are
  // not.
  size_t best = std::string_view::npos;
  for (std::string_view k : kKeywords) best = std::min(best, field.find(k));
  return best;
}

// The text ends in the first part of an original keyword, so what follows
// may start a message rather than continue this field.
bool EndsInKeywordStart(std::string_view field) {
  // Tries the tails from the second character on. A field "Marc" ends in "c", which could be the
  // start of "connect/", so the caller waits; "Bob" has no such tail.
  for (size_t i = 1; i < field.size(); ++i) {
    std::string_view tail = field.substr(i);
    for (size_t k = 0; k < kOriginalKeywords; ++k)
      if (tail.size() < kKeywords[k].size() && StartsWith(kKeywords[k], tail)) return true;
  }
  return false;
}

// A version (digits and dots) and then the first part of an extension
// keyword: what follows may be an extension message. Any other version
// ends where it always did.
bool EndsInExtensionStart(std::string_view field) {
  // Splits the field after its digits and dots: "0.6r" leaves "r", the start of "resign/", and
  // gives true, while "0.6" leaves nothing and gives false.
  size_t digits = 0;
  // The cast is needed because isdigit is undefined for a negative char.
  while (digits < field.size() &&
         (std::isdigit(static_cast<unsigned char>(field[digits])) || field[digits] == '.'))
    ++digits;
  if (digits == 0 || digits == field.size()) return false;
  std::string_view tail = field.substr(digits);
  for (size_t k = kOriginalKeywords; k < kKeywords.size(); ++k)
    if (tail.size() < kKeywords[k].size() && StartsWith(kKeywords[k], tail)) return true;
  return false;
}

// Equal texts do not count, an empty text is a proper prefix of any non-empty one, and nothing is
// a proper prefix of "". Callers pass "" when they have no value to expect.
bool ProperPrefix(std::string_view text, std::string_view of) {
  return text.size() < of.size() && StartsWith(of, text);
}

// An empty last field yields the closing "/": "ext", "1", "" become "ext/1/". Fields are written
// as given, so one that holds "/" would shift those after it. The views may point at temporaries
// of the caller's expression, since the text is copied before that expression ends.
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

// Keeps 7-bit bytes and replaces the rest by character, not by byte: the two bytes 0xC3 0xA9 give
// one "?". A stray run of continuation bytes also gives one.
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
  // The index is the wire code: code 3 is five minutes with three seconds added, code 5 fifteen
  // minutes with fifteen seconds.
  static constexpr std::array<TimeControl, kTimeControls> kTable = {
      {{60000, 0}, {180000, 0}, {300000, 0}, {300000, 3000}, {600000, 0}, {900000, 15000}}};
  // Must precede the cast below, which would turn a negative code into a huge index.
  if (code < 0 || code >= kTimeControls) return std::nullopt;
  return kTable[static_cast<size_t>(code)];
}

// ---- refusals ----

std::string_view WireText(Refusal refusal) {
  for (const RefusalText& r : kRefusals)
    if (r.refusal == refusal) return r.wire;
  // A value outside the table gives an empty view.
  return {};
}

std::string_view ShownText(Refusal refusal) {
  // An empty shown text falls back to the wire text, so UserAlreadyIn is shown as "User already
  // in".
  for (const RefusalText& r : kRefusals)
    if (r.refusal == refusal) return r.shown.empty() ? r.wire : r.shown;
  return {};
}

std::optional<Refusal> RefusalOf(std::string_view wire) {
  // The match is by exact bytes, letter case included.
  for (const RefusalText& r : kRefusals)
    if (r.wire == wire) return r.refusal;
  return std::nullopt;
}

// ---- the extension's words ----

namespace {
// In these three arrays a word's index is the number of its enumerator: "lapse" at 3 is
// DrawStep::Lapse. Reordering one without its enum would change what the words mean on the wire.
constexpr std::array<std::string_view, 4> kDrawSteps = {"offer", "accept", "decline", "lapse"};
constexpr std::array<std::string_view, 3> kResults = {"white", "black", "draw"};
constexpr std::array<std::string_view, 10> kReasons = {"mate",    "stalemate", "material", "flag",
                                                       "moves",   "left",      "resigned", "agreed",
                                                       "aborted", "abandoned"};

// Turns the index of the matching word into E, so "stalemate" at index 1 of kReasons becomes
// EndReason::Stalemate.
template <class E, size_t N>
std::optional<E> WordOf(const std::array<std::string_view, N>& words, std::string_view wire) {
  for (size_t i = 0; i < N; ++i)
    if (words[i] == wire) return static_cast<E>(i);
  return std::nullopt;
}
}  // namespace

// at() throws std::out_of_range for a number that is no enumerator, here and in the two overloads
// below.
std::string_view WireText(DrawStep step) { return kDrawSteps.at(static_cast<size_t>(step)); }
std::optional<DrawStep> DrawStepOf(std::string_view wire) {
  return WordOf<DrawStep>(kDrawSteps, wire);
}
std::string_view WireText(EndResult result) { return kResults.at(static_cast<size_t>(result)); }
std::optional<EndResult> EndResultOf(std::string_view wire) {
  return WordOf<EndResult>(kResults, wire);
}
std::string_view WireText(EndReason reason) { return kReasons.at(static_cast<size_t>(reason)); }
std::optional<EndReason> EndReasonOf(std::string_view wire) {
  return WordOf<EndReason>(kReasons, wire);
}
// Gives the index itself: 0 for "white", 1 for "black", as MatchEnded::army counts them.
std::optional<int32_t> ArmyOf(std::string_view wire) { return WordOf<int32_t>(kArmyWire, wire); }

// ---- client messages ----

std::optional<ClientMessage> ParseClient(std::string_view text, Malformed* malformed) {
  // Stands in when the caller passes no pointer, so the code below can set a reason without
  // checking.
  Malformed none = Malformed::None;
  Malformed& bad = malformed ? *malformed : none;
  bad = Malformed::None;
  // Comes before the split, so an oversized text costs no field vector. Exactly kMaxPending bytes
  // still pass.
  if (text.size() > kMaxPending) {
    bad = Malformed::Oversize;
    return std::nullopt;
  }
  // f[0] is read unchecked below, so the split has to give at least one field even for an empty
  // text.
  std::vector<std::string_view> f = SplitFields(text);
  auto missing = [&] {
    bad = Malformed::MissingField;
    return std::nullopt;
  };
  if (f[0] == "connect" || f[0] == "signin") {
    // The counts here and below include the keyword: four fields are keyword, user, password and
    // version.
    if (f.size() < 4) return missing();
    return SignIn{f[0] == "signin", std::string(f[1]), std::string(f[2]), std::string(f[3])};
  }
  if (f[0] == "createRoom") {
    if (f.size() < 2) return missing();
    return CreateRoom{std::string(f[1])};
  }
  if (f[0] == "modifyRoom") {
    // Keyword, room, time control, ranked flag and four members. The empty ninth field is not
    // asked for here; the cutter is what insists on the eighth "/".
    if (f.size() < 8) return missing();
    auto room = ParseNumber(f[1]);
    auto tc = ParseNumber(f[2]);
    // The order matters: *tc may be read in the last test because this first one has ruled out a
    // missing number. One reason is reported even if several fields are bad.
    if (!room || !tc)
      bad = Malformed::BadNumber;
    else if (f[3] != "0" && f[3] != "1")
      bad = Malformed::BadFlag;
    else if (!TimeControlOf(*tc))
      bad = Malformed::BadTimeControl;
    // Built even when a field was bad, with 0 for an unreadable number and unranked for any flag
    // but "1". The caller has to look at the reason before it uses the message.
    ModifyRoom m;
    m.room = room.value_or(0);
    m.timeControl = tc.value_or(0);
    m.ranked = f[3] == "1";
    for (size_t i = 0; i < 4; ++i) m.members[i] = std::string(f[4 + i]);
    return m;
  }
  if (f[0] == "matchmaking") {
    if (f.size() < 3) return missing();
    auto room = ParseNumber(f[1]);
    auto trophies = ParseNumber(f[2]);
    if (!room || !trophies) bad = Malformed::BadNumber;
    return Matchmaking{room.value_or(0), trophies.value_or(0)};
  }
  // The extension: a number that is none is reported with the message, whose
  // shape was whole.
  auto number = [&](size_t i) {
    std::optional<int32_t> n = ParseNumber(f[i]);
    if (!n && bad == Malformed::None) bad = Malformed::BadNumber;
    return n.value_or(0);
  };
  if (f[0] == "ext") {
    if (f.size() < 2) return missing();
    return Extension{number(1)};
  }
  if (f[0] == "resign") {
    if (f.size() < 2) return missing();
    return Resign{number(1)};
  }
  if (f[0] == "abort") {
    if (f.size() < 2) return missing();
    return Abort{number(1)};
  }
  if (f[0] == "unqueue") {
    if (f.size() < 2) return missing();
    return Unqueue{number(1)};
  }
  if (f[0] == "ranking") return RankingRequest{};
  if (f[0] == "draw") {
    if (f.size() < 3) return missing();
    // The match number is read before the step, so with both bad the reason is BadNumber. Offer is
    // a placeholder that stays when the step is refused, which makes the reason the one sign that
    // no offer was made.
    DrawRequest d{number(1), DrawStep::Offer};
    std::optional<DrawStep> step = DrawStepOf(f[2]);
    // The lapse of an offer is the server's to tell.
    if ((!step || *step == DrawStep::Lapse) && bad == Malformed::None) bad = Malformed::BadFlag;
    if (step && *step != DrawStep::Lapse) d.step = *step;
    return d;
  }
  bad = Malformed::UnknownKeyword;
  return std::nullopt;
}

// Bytes before start_ are already cut. They are erased once they make up at least half of the
// buffer, so the move copies no more than is dropped: with 6000 of 10000 bytes cut, 4000 move;
// with 1000 cut, nothing moves yet.
void ClientCutter::Feed(std::string_view bytes) {
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Gives one message per call, so the caller repeats until NeedMore. NeedMore leaves the state as
// it was and the same bytes are judged again after the next Feed. `out` must not be null and is
// written for Step::Message alone.
ClientCutter::Step ClientCutter::Next(ClientMessage* out, Malformed* malformed, std::string* text) {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.empty()) return Step::NeedMore;
  // Waiting has a limit: once kMaxPending bytes are there and the message still has no end, the
  // stream counts as broken.
  auto tooLong = [&] { return rest.size() >= kMaxPending ? Step::Broken : Step::NeedMore; };

  std::string_view keyword;
  int extensionSlashes = 0;
  // "c" could become "connect/" or "createRoom/", so a proper prefix waits. No keyword begins
  // another, so a whole match cannot be mistaken for the start of a longer one.
  for (std::string_view k : kKeywords) {
    if (StartsWith(rest, k))
      keyword = k;
    else if (ProperPrefix(rest, k))
      return Step::NeedMore;
  }
  // Stays 0 for the original keywords, which sends them to their own branches below.
  for (const ExtensionShape& e : kExtensionShapes)
    if (keyword == e.keyword) extensionSlashes = e.slashes;
  if (keyword.empty()) return Step::Broken;

  // The end of the n-th "/" after the keyword's own, or npos.
  auto afterSlashes = [&](int n) {
    // With "connect/bob/pw/0.6" and n = 2 the search starts at 8, passes the "/" at 11 and at 14,
    // and returns 15, where the version starts. With n = 0 it returns the end of the keyword.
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
  // Returns true with *end set when the field can be cut. False means wait for more bytes, unless
  // brokenField was set, so callers test that flag before they answer.
  auto openField = [&](size_t from, std::string_view expected, size_t* end) {
    std::string_view field = rest.substr(from);
    if (field.empty()) return false;
    // In "0.6createRoom/bob" the keyword is found at 3, so the version ends there and createRoom
    // is left for the next call.
    size_t next = NextKeyword(field);
    if (field.substr(0, next).find('/') != std::string_view::npos) {
      *broken = true;  // a field holds no "/": what follows is no message
      return false;
    }
    if (next != std::string_view::npos) {
      *end = from + next;
      return true;
    }
    // No keyword follows yet, and these endings may still grow: "0." into "0.6", or "0.6c" into
    // "0.6" and "connect/". The extension's keywords are considered after a version alone, so a
    // room owner's name ending in "r" is not held back for "resign/".
    if (ProperPrefix(field, expected) || EndsInKeywordStart(field) ||
        (expected == kVersion && EndsInExtensionStart(field)))
      return false;
    *end = rest.size();
    return true;
  };

  size_t end = std::string_view::npos;
  // For "resign/7/" one more "/" is looked for after the keyword, and the cut ends at 9, just
  // behind it.
  if (extensionSlashes > 0) {
    // The keyword's own "/" is one of them.
    end = afterSlashes(extensionSlashes - 1);
    if (end == std::string_view::npos) return tooLong();
  } else if (keyword == "connect/" || keyword == "signin/") {
    // Skips user and password; what is left is the version, which has no "/" to end it.
    size_t from = afterSlashes(2);
    if (from == std::string_view::npos) return tooLong();
    if (!openField(from, kVersion, &end)) return brokenField ? Step::Broken : tooLong();
  } else if (keyword == "createRoom/") {
    std::string_view field = rest.substr(keyword.size());
    // Knowing the name gives an exact end: after a sign-in as "Marc", "createRoom/Marc" is cut at
    // 11 + 4 = 15 at once, where the open field rule would wait because of the final "c". A
    // different name falls through to that rule.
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
    // Skips the room number, so `from` is where the trophies start.
    size_t from = afterSlashes(1);
    if (from == std::string_view::npos) return tooLong();
    size_t at = from;
    if (at < rest.size() && (rest[at] == '-' || rest[at] == '+')) ++at;
    // Remembers where the digits should begin; at == digits afterwards means none were there.
    size_t digits = at;
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at;
    // A byte after the digits proves the number complete. If the bytes end here, more digits may
    // follow: with 1250 expected, "12" waits, while "1250" and "13" are cut at once. With no
    // expectation, the digits that have arrived are taken as the whole number.
    if (at == rest.size()) {
      std::string expected = trophies_ ? std::to_string(*trophies_) : std::string();
      if (at == digits || ProperPrefix(rest.substr(from), expected)) return tooLong();
    }
    end = at;
  }
  // Limits the single message, not the buffer, which may hold several messages that came together.
  if (end > kMaxPending) return Step::Broken;

  std::string_view cut = rest.substr(0, end);
  // The piece counts as taken even if parsing fails below. `cut` stays valid because the buffer
  // itself is not changed here.
  start_ += end;
  std::optional<ClientMessage> m = ParseClient(cut, malformed);
  // A message with a bad number, flag or time control is still returned as Step::Message, with the
  // reason in `malformed`.
  if (!m) return Step::Broken;
  // Copies the name before *m is moved out below. It is kept for the createRoom cut whether or not
  // the server goes on to accept the sign-in.
  if (const SignIn* signIn = std::get_if<SignIn>(&*m)) user_ = signIn->user;
  if (text) *text = std::string(cut);
  *out = std::move(*m);
  return Step::Message;
}

// std::visit needs a handler for each alternative, so a type added to ClientMessage without a line
// here does not compile.
std::string Write(const ClientMessage& message) {
  return std::visit(Overloaded{[](const SignIn& m) { return WriteSignIn(m); },
                               [](const CreateRoom& m) { return WriteCreateRoom(m); },
                               [](const ModifyRoom& m) { return WriteModifyRoom(m); },
                               [](const Matchmaking& m) { return WriteMatchmaking(m); },
                               [](const Extension& m) { return WriteExtension(m); },
                               [](const Resign& m) { return WriteResign(m); },
                               [](const DrawRequest& m) { return WriteDrawRequest(m); },
                               [](const Abort& m) { return WriteAbort(m); },
                               [](const Unqueue& m) { return WriteUnqueue(m); },
                               [](const RankingRequest& m) { return WriteRankingRequest(m); }},
                    message);
}

// Writes no closing "/", so the cutter has to find the end of the version by itself.
std::string WriteSignIn(const SignIn& m) {
  return Join({m.create ? "signin" : "connect", m.user, m.password, m.version});
}
std::string WriteCreateRoom(const CreateRoom& m) { return Join({"createRoom", m.user}); }
// The empty last field gives the eighth "/" the cutter counts to, as in
// "modifyRoom/7/3/1/a/b/c/d/".
std::string WriteModifyRoom(const ModifyRoom& m) {
  std::string room = std::to_string(m.room), tc = std::to_string(m.timeControl);
  return Join({"modifyRoom", room, tc, m.ranked ? "1" : "0", m.members[0], m.members[1],
               m.members[2], m.members[3], ""});
}
std::string WriteMatchmaking(const Matchmaking& m) {
  return Join({"matchmaking", std::to_string(m.room), std::to_string(m.trophies)});
}

std::string WriteExtension(const Extension& m) {
  return Join({"ext", std::to_string(m.version), ""});
}
std::string WriteResign(const Resign& m) { return Join({"resign", std::to_string(m.match), ""}); }
std::string WriteDrawRequest(const DrawRequest& m) {
  return Join({"draw", std::to_string(m.match), WireText(m.step), ""});
}
std::string WriteAbort(const Abort& m) { return Join({"abort", std::to_string(m.match), ""}); }
std::string WriteUnqueue(const Unqueue& m) { return Join({"unqueue", std::to_string(m.room), ""}); }
std::string WriteRankingRequest(const RankingRequest&) { return "ranking/"; }

// A datagram arrives whole, so no cutter is involved. An unreadable match number drops it without
// a reason, whereas ParseClient would return the message and report one.
std::optional<ClientDatagram> ParseClientDatagram(std::string_view text) {
  std::vector<std::string_view> f = SplitFields(text);
  if (f[0] == "connect" && f.size() >= 2) return UdpConnect{std::string(f[1])};
  if (f[0] == "game" && f.size() >= 4) {
    auto id = ParseNumber(f[1]);
    if (!id) return std::nullopt;
    return ClientGame{*id, std::string(f[2]), std::string(f[3])};
  }
  return std::nullopt;
}
std::string Write(const ClientDatagram& datagram) {
  return std::visit(Overloaded{[](const UdpConnect& m) { return WriteUdpConnect(m); },
                               [](const ClientGame& m) { return WriteClientGame(m); }},
                    datagram);
}
std::string WriteUdpConnect(const UdpConnect& m) { return Join({"connect", m.user}); }
std::string WriteClientGame(const ClientGame& m) {
  return Join({"game", std::to_string(m.match), m.history, m.clocks});
}

// ---- server messages ----

std::string WriteProfile(const Profile& p) {
  // An empty picture field is sent as "0", the default Profile starts with.
  return Join({"connect", p.fotoProfilo.empty() ? "0" : p.fotoProfilo,
               std::to_string(p.fotoProfiloPreferita), std::to_string(p.trofei),
               std::to_string(p.money), p.skinPezzi, p.skinScacchiera,
               std::to_string(p.pezziPreferiti), std::to_string(p.scacchieraPreferita)});
}
std::string WriteConnectionError(std::string_view reason) {
  return Join({"connectionError", reason});
}
std::string WriteConnectionError(Refusal refusal) {
  return WriteConnectionError(WireText(refusal));
}
std::string WriteUdpConnected() { return "UDPConnected"; }
std::string WriteCreateRoomReply(int32_t room) {
  return Join({"createRoom", std::to_string(room)});
}
std::string WriteModifyRoomReply(int32_t room) {
  return Join({"modifyRoom", std::to_string(room)});
}
// The server's keyword has a capital M and the client's has none; both sides compare exact bytes.
// A count of 4 writes the very bytes that ReadMatchMaking takes for MatchFound.
std::string WriteMatchMaking(int found) { return Join({"matchMaking", std::to_string(found)}); }
std::string WriteGameInfo(const GameInfo& g) {
  // Join takes views, so the four numbers need strings that live until it returns.
  std::array<std::string, 4> skins;
  for (size_t i = 0; i < 4; ++i) skins[i] = std::to_string(g.pieceSkins[i]);
  return Join({"gameInfo", std::to_string(g.match), g.users[0], g.users[1], g.users[2], g.users[3],
               g.formazioneBianchi, g.formazioneNeri, skins[0], skins[1], skins[2], skins[3],
               std::to_string(g.boardSkin), std::to_string(g.timeControl)});
}
std::string WriteGameState(const GameState& s) { return Join({"game", s.history, s.clocks}); }
std::string WriteExtensionReply(const ExtensionReply& m) {
  return Join({"ext", std::to_string(m.version)});
}
std::string WriteMatchEnded(const MatchEnded& m) {
  // An army other than 1 is written as "white", so at() stays within the two words.
  return Join({"ended", std::to_string(m.match), WireText(m.result), WireText(m.reason),
               kArmyWire.at(m.army == 1 ? 1 : 0)});
}
std::string WriteDrawNotice(const DrawNotice& m) {
  return Join({"draw", std::to_string(m.match), WireText(m.step), std::to_string(m.seat)});
}
std::string WriteLeaverNotice(const LeaverNotice& m) {
  return Join({"left", std::to_string(m.match), std::to_string(m.seat), std::to_string(m.seconds)});
}

std::string WriteReturnNotice(const ReturnNotice& m) {
  return Join({"back", std::to_string(m.match), std::to_string(m.seat)});
}

std::string WriteRankingReply(const RankingReply& m) {
  // Built by hand because the length varies. The entry count goes before the entries so the reader
  // knows how many pairs follow: place 2, 900 trophies and one entry give
  // "ranking/2/900/1/Ann/1000".
  std::string out = "ranking/" + std::to_string(m.place) + "/" + std::to_string(m.trophies) + "/" +
                    std::to_string(m.top.size());
  for (const RankingReply::Entry& e : m.top) out += "/" + e.name + "/" + std::to_string(e.trophies);
  return out;
}

std::string WriteTrophiesNotice(const TrophiesNotice& m) {
  return Join({"trophies", std::to_string(m.trophies)});
}

std::string Framed(std::string_view message) {
  std::string out(message);
  out += kTerminator;
  return out;
}

void ServerCutter::Feed(std::string_view bytes) {
  if (broken_) return;
  // The subtraction cannot wrap: this check keeps the buffer at or below kMaxServerPending.
  if (bytes.size() > kMaxServerPending - buffer_.size()) {
    broken_ = true;
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(buffer_);
    return;
  }
  buffer_.append(bytes);
}

std::optional<std::string> ServerCutter::Next() {
  // Searches from the start of the buffer, so a terminator split over two Feeds is still found. On
  // a broken stream the buffer is empty and this returns nothing, the same as when waiting;
  // Broken() tells the two apart.
  size_t at = buffer_.find(kTerminator);
  if (at == std::string::npos) return std::nullopt;
  std::string message = buffer_.substr(0, at);
  // Removes the terminator along with the message. Two terminators in a row give an empty message,
  // not nullopt.
  buffer_.erase(0, at + kTerminator.size());
  return message;
}

std::string Write(const ServerMessage& message) {
  return std::visit(
      Overloaded{[](const Profile& m) { return WriteProfile(m); },
                 [](const ConnectionError& m) { return WriteConnectionError(m.reason); },
                 [](const UdpConnected&) { return WriteUdpConnected(); },
                 [](const CreateRoomReply& m) { return WriteCreateRoomReply(m.room); },
                 [](const ModifyRoomReply& m) { return WriteModifyRoomReply(m.room); },
                 [](const MatchMakingReply& m) { return WriteMatchMaking(m.found); },
                 [](const MatchFound&) { return WriteMatchMaking(4); },
                 [](const GameInfo& m) { return WriteGameInfo(m); },
                 [](const GameState& m) { return WriteGameState(m); },
                 [](const ExtensionReply& m) { return WriteExtensionReply(m); },
                 [](const MatchEnded& m) { return WriteMatchEnded(m); },
                 [](const DrawNotice& m) { return WriteDrawNotice(m); },
                 [](const LeaverNotice& m) { return WriteLeaverNotice(m); },
                 [](const ReturnNotice& m) { return WriteReturnNotice(m); },
                 [](const TrophiesNotice& m) { return WriteTrophiesNotice(m); },
                 [](const RankingReply& m) { return WriteRankingReply(m); }},
      message);
}

namespace {

// The fields of one server message as its reader takes them: each failure
// names itself once, the first one found.
class FieldReader {
 public:
  // The fields are views into `text`, which must outlive the reader. `why` must not be null and
  // must start as None, since Ok() and Fail() read it as the current state.
  FieldReader(std::string_view text, Malformed* why) : f_(SplitFields(text)), why_(why) {}
  bool Has(size_t count) {
    if (f_.size() >= count) return true;
    Fail(Malformed::MissingField);
    return false;
  }
  // A field that is not there reads as empty, which lets ReadConnectionError and ReadGameState
  // accept a message without it.
  std::string Text(size_t i) const { return i < f_.size() ? std::string(f_[i]) : std::string(); }
  std::string_view View(size_t i) const { return i < f_.size() ? f_[i] : std::string_view(); }
  // Gives 0 on failure, so a caller must ask Ok() before it hands the value on.
  int32_t Number(size_t i) {
    std::optional<int32_t> n = ParseNumber(View(i));
    if (!n) Fail(Malformed::BadNumber);
    return n.value_or(0);
  }
  // A word that `of` knows, or a BadFlag.
  template <class E, class Of>
  E Word(size_t i, Of of) {
    // After a failure the enumerator numbered 0 stands in, again until Ok() is asked.
    std::optional<E> e = of(View(i));
    if (!e) Fail(Malformed::BadFlag);
    return e.value_or(E{});
  }
  bool Ok() const { return *why_ == Malformed::None; }
  void Fail(Malformed why) {
    if (*why_ == Malformed::None) *why_ = why;
  }

 private:
  std::vector<std::string_view> f_;
  Malformed* why_;
};

std::optional<ServerMessage> ReadProfile(FieldReader& f) {
  if (!f.Has(9)) return std::nullopt;
  // The values fill Profile by position, so the order of its members in the header has to match
  // the wire.
  Profile p{f.Text(1), f.Number(2), f.Number(3), f.Number(4),
            f.Text(5), f.Text(6),   f.Number(7), f.Number(8)};
  if (!f.Ok()) return std::nullopt;
  return p;
}

// A refusal without its reason is still a refusal.
std::optional<ServerMessage> ReadConnectionError(FieldReader& f) {
  return ConnectionError{f.Text(1)};
}

std::optional<ServerMessage> ReadUdpConnected(FieldReader&) { return UdpConnected{}; }

std::optional<ServerMessage> ReadCreateRoomReply(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  CreateRoomReply r{f.Number(1)};
  if (!f.Ok()) return std::nullopt;
  return r;
}

std::optional<ServerMessage> ReadModifyRoomReply(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  ModifyRoomReply r{f.Number(1)};
  if (!f.Ok()) return std::nullopt;
  return r;
}

std::optional<ServerMessage> ReadMatchMaking(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  // Compares the text before parsing it, so a number that merely equals 4 stays a count.
  if (f.View(1) == "4") return MatchFound{};
  MatchMakingReply r{f.Number(1)};
  if (!f.Ok()) return std::nullopt;
  return r;
}

std::optional<ServerMessage> ReadGameInfo(FieldReader& f) {
  if (!f.Has(14)) return std::nullopt;
  GameInfo g;
  g.match = f.Number(1);
  // Users sit at fields 2 to 5 and their skins at 8 to 11: seat 3 takes its name from 5 and its
  // skin from 11. The formations lie between them.
  for (size_t i = 0; i < 4; ++i) {
    g.users[i] = f.Text(2 + i);
    g.pieceSkins[i] = f.Number(8 + i);
  }
  g.formazioneBianchi = f.Text(6);
  g.formazioneNeri = f.Text(7);
  g.boardSkin = f.Number(12);
  g.timeControl = f.Number(13);
  if (!f.Ok()) return std::nullopt;
  return g;
}

// The clocks may be missing: a state before any move has none to give.
std::optional<ServerMessage> ReadGameState(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  return GameState{f.Text(1), f.Text(2)};
}

std::optional<ServerMessage> ReadExtensionReply(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  ExtensionReply r{f.Number(1)};
  if (!f.Ok()) return std::nullopt;
  return r;
}

std::optional<ServerMessage> ReadMatchEnded(FieldReader& f) {
  if (!f.Has(5)) return std::nullopt;
  MatchEnded m;
  m.match = f.Number(1);
  m.result = f.Word<EndResult>(2, EndResultOf);
  m.reason = f.Word<EndReason>(3, EndReasonOf);
  // ArmyOf yields a plain number, hence int32_t as the type of the word.
  m.army = f.Word<int32_t>(4, ArmyOf);
  if (!f.Ok()) return std::nullopt;
  return m;
}

std::optional<ServerMessage> ReadDrawNotice(FieldReader& f) {
  if (!f.Has(4)) return std::nullopt;
  DrawNotice d;
  d.match = f.Number(1);
  d.step = f.Word<DrawStep>(2, DrawStepOf);
  d.seat = f.Number(3);
  // Four seats exist. A number that could not be read is 0 here and passes, but its failure is
  // already recorded.
  if (d.seat < 0 || d.seat > 3) f.Fail(Malformed::BadNumber);
  if (!f.Ok()) return std::nullopt;
  return d;
}

std::optional<ServerMessage> ReadLeaverNotice(FieldReader& f) {
  if (!f.Has(4)) return std::nullopt;
  LeaverNotice l;
  l.match = f.Number(1);
  l.seat = f.Number(2);
  l.seconds = f.Number(3);
  // Zero seconds is allowed: it means the computer plays from now on.
  if (l.seat < 0 || l.seat > 3 || l.seconds < 0) f.Fail(Malformed::BadNumber);
  if (!f.Ok()) return std::nullopt;
  return l;
}

std::optional<ServerMessage> ReadReturnNotice(FieldReader& f) {
  if (!f.Has(3)) return std::nullopt;
  ReturnNotice r;
  r.match = f.Number(1);
  r.seat = f.Number(2);
  if (r.seat < 0 || r.seat > 3) f.Fail(Malformed::BadNumber);
  if (!f.Ok()) return std::nullopt;
  return r;
}

std::optional<ServerMessage> ReadTrophiesNotice(FieldReader& f) {
  if (!f.Has(2)) return std::nullopt;
  TrophiesNotice t;
  t.trophies = f.Number(1);
  if (t.trophies < 0) f.Fail(Malformed::BadNumber);
  if (!f.Ok()) return std::nullopt;
  return t;
}

std::optional<ServerMessage> ReadRankingReply(FieldReader& f) {
  if (!f.Has(4)) return std::nullopt;
  RankingReply r;
  r.place = f.Number(1);
  r.trophies = f.Number(2);
  const int32_t n = f.Number(3);
  if (!f.Ok()) return std::nullopt;
  // Bounds the count before it is cast and used for indexes. At the limit of 50 entries the
  // message needs 4 + 2 * 50 = 104 fields.
  if (r.place < 0 || n < 0 || n > kRankingTop) {
    f.Fail(Malformed::BadNumber);
    return std::nullopt;
  }
  const size_t count = static_cast<size_t>(n);
  if (!f.Has(4 + 2 * count)) return std::nullopt;
  // Entry 0 uses fields 4 and 5, entry 1 fields 6 and 7. One unreadable trophy number refuses the
  // whole ranking.
  for (size_t i = 0; i < count; ++i) {
    RankingReply::Entry e;
    e.name = std::string(f.Text(4 + 2 * i));
    e.trophies = f.Number(5 + 2 * i);
    r.top.push_back(std::move(e));
  }
  if (!f.Ok()) return std::nullopt;
  return r;
}

// Ties a keyword to its reader and to a default message of its type, which ParseServer reports as
// `meant` when the reader refuses.
struct ServerKeyword {
  std::string_view keyword;
  ServerMessage meant;
  std::optional<ServerMessage> (*read)(FieldReader&);
};

// Built on the first call and shared after that. The array size must equal the number of rows: a
// spare row would have an empty keyword and a null reader, and an empty text would select it.
const std::array<ServerKeyword, 15>& ServerKeywords() {
  static const std::array<ServerKeyword, 15> kTable = {{
      {"connect", Profile{}, ReadProfile},
      {"connectionError", ConnectionError{}, ReadConnectionError},
      {"UDPConnected", UdpConnected{}, ReadUdpConnected},
      {"createRoom", CreateRoomReply{}, ReadCreateRoomReply},
      {"modifyRoom", ModifyRoomReply{}, ReadModifyRoomReply},
      {"matchMaking", MatchMakingReply{}, ReadMatchMaking},
      {"gameInfo", GameInfo{}, ReadGameInfo},
      {"game", GameState{}, ReadGameState},
      {"ext", ExtensionReply{}, ReadExtensionReply},
      {"ended", MatchEnded{}, ReadMatchEnded},
      {"draw", DrawNotice{}, ReadDrawNotice},
      {"left", LeaverNotice{}, ReadLeaverNotice},
      {"back", ReturnNotice{}, ReadReturnNotice},
      {"trophies", TrophiesNotice{}, ReadTrophiesNotice},
      {"ranking", RankingReply{}, ReadRankingReply},
  }};
  return kTable;
}

// Gives nothing both for a text that could not be read and for a valid message of another type.
template <class T>
std::optional<T> Only(std::optional<ServerMessage> m) {
  if (!m || !std::holds_alternative<T>(*m)) return std::nullopt;
  return std::get<T>(std::move(*m));
}

}  // namespace

std::optional<ServerMessage> ParseServer(std::string_view text, Unreadable* unreadable) {
  Unreadable ignored;
  Unreadable& u = unreadable ? *unreadable : ignored;
  u = Unreadable{};
  // Without a "/" the whole text is the keyword, as for "UDPConnected". Comparing whole words
  // keeps "game" and "gameInfo" apart.
  const std::string_view keyword = text.substr(0, text.find('/'));
  const ServerKeyword* known = nullptr;
  for (const ServerKeyword& k : ServerKeywords())
    if (k.keyword == keyword) known = &k;
  if (!known) {
    u.why = Malformed::UnknownKeyword;
    return std::nullopt;
  }
  // Set before the size check, so an oversized message is reported with its type too.
  u.meant = known->meant;
  if (text.size() > kMaxServerMessage) {
    u.why = Malformed::Oversize;
    return std::nullopt;
  }
  FieldReader fields(text, &u.why);
  std::optional<ServerMessage> m = known->read(fields);
  // Clears `meant` on success, so it is filled just for a refused message with a known keyword.
  if (m) u = Unreadable{};
  return m;
}

std::optional<Profile> ParseProfile(std::string_view text) {
  return Only<Profile>(ParseServer(text));
}
std::optional<GameInfo> ParseGameInfo(std::string_view text) {
  return Only<GameInfo>(ParseServer(text));
}
std::optional<GameState> ParseGameState(std::string_view text) {
  return Only<GameState>(ParseServer(text));
}

}  // namespace Protocol
