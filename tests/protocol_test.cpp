// The wire protocol: field splitting, numbers, every message written and read
// back, and the client stream cut at every glued pair and every split point.
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/names.h"

using namespace Protocol;

// Checks the protocol's readers and writers against fixed byte strings, from single fields up to
// streams delivered in arbitrary pieces. Tables of bytes paired with values drive most tests: one
// shared helper parses each text, compares the result and writes it back, and the server table is
// also framed, glued together and cut apart again. Server streams end each message with a
// terminator, while client streams have none, so the client tests glue messages directly together
// and move the points where the bytes are split. The remaining tests cover refusals and their
// reasons, the limits on held bytes, and the rules for player names.
TEST(ProtocolFields, SplitKeepsEmptyFields) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  // A text with n slashes gives n + 1 fields, with no special case at the ends. The first entry
  // has 8 slashes and so 9 fields, the last four of them empty, and the empty text still gives one
  // empty field.
  const std::vector<Case> cases = {
      {"modifyRoom/12/5/0/u1////", {"modifyRoom", "12", "5", "0", "u1", "", "", "", ""}},
      {"", {""}},
      {"/", {"", ""}},
      {"game//", {"game", "", ""}},
      {"UDPConnected", {"UDPConnected"}},
  };
  for (const Case& c : cases) {
    // The views own no characters, so the text they were cut from has to outlive them; here it
    // belongs to the table, which lasts for the whole loop.
    std::vector<std::string_view> got = SplitFields(c.text);
    // The sizes must agree before the loop below, which indexes both vectors by the length of the
    // first.
    ASSERT_EQ(got.size(), c.fields.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.fields[i]) << c.text;
  }
}

// The reader takes an optional minus and then digits, nothing else. Leading zeros are dropped
// ("04" is 4), and a number outside the 32-bit range is refused, not wrapped: 2147483647 is read
// while 2147483648 gives no value.
TEST(ProtocolFields, NumbersAreSigned32BitDecimals) {
  struct Case {
    const char* text;
    // Empty means refused, which keeps a refused text apart from a real 0.
    std::optional<int32_t> value;
  };
  const Case cases[] = {{"0", 0},
                        {"04", 4},
                        {"-7", -7},
                        {"+3", std::nullopt},  // the game never writes a plus sign
                        {"--3", std::nullopt},
                        {"-04", -4},
                        {"2147483647", 2147483647},
                        {"-2147483648", INT32_MIN},
                        {"2147483648", std::nullopt},
                        {"", std::nullopt},
                        {"-", std::nullopt},
                        {"1 ", std::nullopt},
                        {" 1", std::nullopt},
                        {"1e3", std::nullopt},
                        {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

// Numbers typed by a person get a looser reader than wire numbers: " 45 " and "+7" are read here,
// while ParseNumber refuses outer blanks and a plus. Only one sign is allowed, and blanks inside
// the number are still refused.
TEST(ProtocolFields, TypedNumbersAllowSpacesAroundAndOneLeadingPlus) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
    // Describes the shape of the text, not its size. "2147483648" looks whole yet has no value, so
    // a caller can tell a number that is too large from text that is no number at all.
    bool looksWhole;
  };
  const Case cases[] = {{"0", 0, true},
                        {" 45 ", 45, true},
                        {"\t7\r\n", 7, true},
                        {"+7", 7, true},
                        {"-3", -3, true},
                        {" -2147483648", INT32_MIN, true},
                        {"2147483648", std::nullopt, true},  // whole, but too large
                        {"99999999999", std::nullopt, true},
                        {"", std::nullopt, false},
                        {"   ", std::nullopt, false},
                        {"+", std::nullopt, false},
                        {"-", std::nullopt, false},
                        {"+-1", std::nullopt, false},
                        {"-+1", std::nullopt, false},
                        {"--1", std::nullopt, false},
                        {"++1", std::nullopt, false},
                        {"1 2", std::nullopt, false},
                        {"1.5", std::nullopt, false},
                        {"12a", std::nullopt, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTypedNumber(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(LooksWhole(c.text), c.looksWhole) << "'" << c.text << "'";
  }
}

TEST(ProtocolFields, NonAsciiBecomesOneQuestionMarkPerCharacter) {
  // The two bytes C3 A9 become one question mark and so do the three bytes E2 99 94, while the
  // slash between them stays. A hex escape runs on through every hex digit that follows it, so the
  // next literal character must not be one; here they are "/" and "x".
  EXPECT_EQ(ToAscii("caf\xC3\xA9/\xE2\x99\x94x"), "caf?/?x");
  EXPECT_EQ(ToAscii("plain"), "plain");
  // FF can never begin a UTF-8 character, and such a stray byte still counts as one.
  EXPECT_EQ(ToAscii("\xFF"), "?");
}

// Times are in milliseconds, indexed by the code that travels in modifyRoom. Code 3, for example,
// is 300000 to start with and 3000 more as increment, where code 2 has the same start and no
// increment.
TEST(ProtocolFields, TimeControlTable) {
  const int32_t start[] = {60000, 180000, 300000, 300000, 600000, 900000};
  const int32_t inc[] = {0, 0, 0, 3000, 0, 15000};
  // Both arrays above need one entry for each code below kTimeControls, since the loop takes its
  // bound from the constant and not from them.
  for (int code = 0; code < kTimeControls; ++code) {
    ASSERT_TRUE(TimeControlOf(code));
    EXPECT_EQ(TimeControlOf(code)->startMs, start[code]);
    EXPECT_EQ(TimeControlOf(code)->incrementMs, inc[code]);
  }
  // The codes just outside the table on either side give no value.
  EXPECT_FALSE(TimeControlOf(-1));
  EXPECT_FALSE(TimeControlOf(6));
}

namespace {

// A message's exact bytes and the value they carry; `written` is what the
// writer gives back for bytes that are read but not written so.
template <class Message>
struct WireCase {
  std::string bytes;
  Message value;
  // Null means the writer must give back `bytes` unchanged; ExpectWire makes that choice.
  const char* written = nullptr;
};

// Every message a client sends, each kind at least once.
const std::vector<WireCase<ClientMessage>> kClientWire = {
    {"connect/u1/pw/0.6", SignIn{false, "u1", "pw", "0.6"}},
    {"signin/u1/p@ss w0rd/0.6", SignIn{true, "u1", "p@ss w0rd", "0.6"}},
    {"connect/u1/pw/", SignIn{false, "u1", "pw", ""}},
    {"createRoom/u1", CreateRoom{"u1"}},
    {"modifyRoom/12/5/0/u1////", ModifyRoom{12, 5, false, {"u1", "", "", ""}}},
    {"modifyRoom/0/3/1/u1/x/y/z/", ModifyRoom{0, 3, true, {"u1", "x", "y", "z"}}},
    {"matchmaking/12/1500", Matchmaking{12, 1500}},
    {"matchmaking/3/-20", Matchmaking{3, -20}},
    {"modifyRoom/012/5/0/u1///", ModifyRoom{12, 5, false, {"u1", "", "", ""}},
     "modifyRoom/12/5/0/u1////"},
    // The extension.
    {"ext/1/", Extension{1}},
    {"resign/9/", Resign{9}},
    {"abort/9/", Abort{9}},
    {"draw/9/offer/", DrawRequest{9, DrawStep::Offer}},
    {"draw/9/accept/", DrawRequest{9, DrawStep::Accept}},
    {"draw/9/decline/", DrawRequest{9, DrawStep::Decline}},
    {"unqueue/12/", Unqueue{12}},
    {"unqueue/0/", Unqueue{0}},
    {"ranking/", RankingRequest{}},
    {"ext/2", Extension{2}, "ext/2/"},
};

// Datagrams have a parser of their own because the same keyword has another layout here: "connect"
// carries only a name, where the stream's "connect" also needs a password and a version. The blank
// in "1214 " is part of the field and must survive both ways. Fields past the last expected one
// are dropped, so "game/7///" is written back with one slash fewer.
const std::vector<WireCase<ClientDatagram>> kDatagramWire = {
    {"connect/u1", UdpConnect{"u1"}},
    {"game/7/1214 /59000", ClientGame{7, "1214 ", "59000"}},
    {"game/7///", ClientGame{7, "", ""}, "game/7//"},
};

// Every message the server sends, each kind at least once, each refusal's
// reason among them.
const std::vector<WireCase<ServerMessage>> kServerWire = {
    {"connect/0/0/1500/0/0/0/0/0", Profile{"0", 0, 1500, 0, "0", "0", 0, 0}},
    {"connect/pic/1/1520/30/2/1/3/4", Profile{"pic", 1, 1520, 30, "2", "1", 3, 4}},
    {"connect/0/-1/2147483647/-2147483648/0/0/0/0",
     Profile{"0", -1, INT32_MAX, INT32_MIN, "0", "0", 0, 0}},
    {"connectionError/Error Username Password", ConnectionError{"Error Username Password"}},
    {"connectionError/Error Username Signin", ConnectionError{"Error Username Signin"}},
    {"connectionError/User already in", ConnectionError{"User already in"}},
    {"connectionError/Error version", ConnectionError{"Error version"}},
    {"connectionError/Something newer", ConnectionError{"Something newer"}},
    {"UDPConnected", UdpConnected{}},
    {"createRoom/12", CreateRoomReply{12}},
    {"modifyRoom/12", ModifyRoomReply{12}},
    {"matchMaking/0", MatchMakingReply{0}},
    {"matchMaking/3", MatchMakingReply{3}},
    {"matchMaking/4", MatchFound{}},
    {"gameInfo/9/a/b/c/d/0123/456/1/2/3/4/2/5",
     GameInfo{9, {"a", "b", "c", "d"}, "0123", "456", {1, 2, 3, 4}, 2, 5}},
    {"game/1214 /59000", GameState{"1214 ", "59000"}},
    {"game//", GameState{"", ""}},
    // Read as they always were, though the server writes them otherwise.
    {"game/1214 ", GameState{"1214 ", ""}, "game/1214 /"},
    {"connectionError", ConnectionError{""}, "connectionError/"},
    {"UDPConnected/later", UdpConnected{}, "UDPConnected"},
    {"matchMaking/04", MatchMakingReply{4}, "matchMaking/4"},
    {"matchMaking/4/x", MatchFound{}, "matchMaking/4"},
    {"createRoom/007/and more", CreateRoomReply{7}, "createRoom/7"},
    {"connect//0/0/0/0/0/0/0", Profile{"", 0, 0, 0, "0", "0", 0, 0}, "connect/0/0/0/0/0/0/0/0"},
    // The extension.
    {"ext/1", ExtensionReply{1}},
    {"ended/9/white/mate/black", MatchEnded{9, EndResult::WhiteWins, EndReason::Mate, 1}},
    {"ended/9/black/flag/white", MatchEnded{9, EndResult::BlackWins, EndReason::Flag, 0}},
    {"ended/9/draw/stalemate/white", MatchEnded{9, EndResult::Draw, EndReason::Stalemate, 0}},
    {"ended/9/draw/material/black", MatchEnded{9, EndResult::Draw, EndReason::Material, 1}},
    {"ended/9/draw/moves/white", MatchEnded{9, EndResult::Draw, EndReason::Moves, 0}},
    {"ended/9/black/resigned/white", MatchEnded{9, EndResult::BlackWins, EndReason::Resigned, 0}},
    {"ended/9/draw/agreed/black", MatchEnded{9, EndResult::Draw, EndReason::Agreed, 1}},
    {"ended/9/draw/aborted/white", MatchEnded{9, EndResult::Draw, EndReason::Aborted, 0}},
    {"ended/9/draw/left/white", MatchEnded{9, EndResult::Draw, EndReason::Left, 0}},
    {"ended/9/white/abandoned/black", MatchEnded{9, EndResult::WhiteWins, EndReason::Abandoned, 1}},
    {"draw/9/offer/2", DrawNotice{9, DrawStep::Offer, 2}},
    {"draw/9/accept/0", DrawNotice{9, DrawStep::Accept, 0}},
    {"draw/9/decline/3", DrawNotice{9, DrawStep::Decline, 3}},
    {"draw/9/lapse/1", DrawNotice{9, DrawStep::Lapse, 1}},
    {"left/9/2/30", LeaverNotice{9, 2, 30}},
    {"left/9/0/0", LeaverNotice{9, 0, 0}},
    {"back/9/3", ReturnNotice{9, 3}},
    {"trophies/1523", TrophiesNotice{1523}},
    {"ranking/4/1510/2/Ben/1720/Cid/1600", RankingReply{4, 1510, {{"Ben", 1720}, {"Cid", 1600}}}},
    {"ranking/0/1500/0", RankingReply{0, 1500, {}}},
};

// Runs each case through parse, compare and write. It writes the value that was just parsed, not
// the one in the table, so a case passes only if reading and writing agree: "ext/2" is read as
// Extension{2} and must come back as "ext/2/".
template <class Message, class Parse>
void ExpectWire(const std::vector<WireCase<Message>>& cases, Parse parse) {
  for (const WireCase<Message>& c : cases) {
    // Adds the case's bytes to every failure below, which would otherwise not say which entry
    // failed.
    SCOPED_TRACE(c.bytes);
    std::optional<Message> got = parse(c.bytes);
    // Stops before an empty optional is dereferenced.
    ASSERT_TRUE(got);
    // Compared apart from the value because a mismatch then prints the two alternatives, where the
    // next check can only say false. The bytes cannot replace this check: MatchFound and
    // MatchMakingReply{4} are both written as "matchMaking/4".
    EXPECT_EQ(got->index(), c.value.index());
    EXPECT_TRUE(*got == c.value);
    EXPECT_EQ(Write(*got), c.written ? std::string(c.written) : c.bytes);
  }
}

}  // namespace

TEST(ProtocolMessages, ClientMessagesReadAndWriteTheirExactBytes) {
  // The lambda makes the one-argument call. ParseClient can also take a place to store the reason,
  // and a plain function pointer could not leave that argument out.
  ExpectWire(kClientWire, [](const std::string& b) { return ParseClient(b); });
  ExpectWire(kDatagramWire, [](const std::string& b) { return ParseClientDatagram(b); });
}

TEST(ProtocolMessages, ServerMessagesReadAndWriteTheirExactBytes) {
  // "matchMaking/4" is read as MatchFound, but "matchMaking/04" as MatchMakingReply{4}, so the
  // choice of kind rests on the field's text and not on its number.
  ExpectWire(kServerWire, [](const std::string& b) { return ParseServer(b); });
  // One flag for each alternative of the variant. A message type added to ServerMessage without an
  // entry in the table fails here, so the table has to grow with the variant.
  std::vector<bool> seen(std::variant_size_v<ServerMessage>);
  for (const WireCase<ServerMessage>& c : kServerWire) seen[c.value.index()] = true;
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for alternative " << i;
}

TEST(ProtocolMessages, ServerMessagesCutFromTheStreamReadTheSame) {
  std::string stream;
  // The whole table goes into a single Feed, so its framed length must stay within
  // kMaxServerPending; beyond that the cutter breaks and gives nothing back.
  for (const WireCase<ServerMessage>& c : kServerWire) stream += Framed(c.bytes);
  ServerCutter cut;
  cut.Feed(stream);
  for (const WireCase<ServerMessage>& c : kServerWire) {
    std::optional<std::string> text = cut.Next();
    ASSERT_TRUE(text) << c.bytes;
    std::optional<ServerMessage> got = ParseServer(*text);
    ASSERT_TRUE(got) << c.bytes;
    EXPECT_TRUE(*got == c.value) << c.bytes;
  }
  // Nothing may be left over once the last terminator has been used up.
  EXPECT_FALSE(cut.Next());
}

// A refusal reports two things: why the text was refused and, where the keyword is known, which
// kind of message it would have been. An unknown keyword leaves the kind empty, while an oversize
// text still names it.
TEST(ProtocolMessages, MalformedServerMessagesAreRefusedSayingWhy) {
  struct Case {
    std::string bytes;
    // Values outside a field's range count as BadNumber too: a seat in "draw" runs from 0 to 3, so
    // 4 and -1 are refused. "ranking/4/1510/51" is a BadNumber although no rows follow, so its
    // count is checked before the rows are looked for, whereas a count of 2 with one row is a
    // MissingField.
    Malformed why;
    std::optional<ServerMessage> meant;  // the kind its keyword names
  };
  const std::vector<Case> cases = {
      {"createRoom/2147483648", Malformed::BadNumber, CreateRoomReply{}},
      {"modifyRoom/-2147483649", Malformed::BadNumber, ModifyRoomReply{}},
      {"matchMaking/99999999999", Malformed::BadNumber, MatchMakingReply{}},
      {"connect/0/0/x/0/0/0/0/0", Malformed::BadNumber, Profile{}},
      {"connect/0/0/1500/0/0/0/0/+1", Malformed::BadNumber, Profile{}},
      {"createRoom/abc", Malformed::BadNumber, CreateRoomReply{}},
      {"createRoom/", Malformed::BadNumber, CreateRoomReply{}},
      {"matchMaking/ 3", Malformed::BadNumber, MatchMakingReply{}},
      {"gameInfo/9/a/b/c/d/0123/456/1/2/3/4/2/x", Malformed::BadNumber, GameInfo{}},
      {"gameInfo/x/a/b/c/d/0123/456/1/2/3/4/2/5", Malformed::BadNumber, GameInfo{}},
      {"connect/0/0/1500", Malformed::MissingField, Profile{}},
      {"connect/0/0/1500/0/0/0/0", Malformed::MissingField, Profile{}},
      {"gameInfo/9/a/b/c/d/0123/456/1/2/3/4/2", Malformed::MissingField, GameInfo{}},
      {"createRoom", Malformed::MissingField, CreateRoomReply{}},
      {"modifyRoom", Malformed::MissingField, ModifyRoomReply{}},
      {"matchMaking", Malformed::MissingField, MatchMakingReply{}},
      {"game", Malformed::MissingField, GameState{}},
      {"ended/9/white/mate", Malformed::MissingField, MatchEnded{}},
      {"ended/x/white/mate/black", Malformed::BadNumber, MatchEnded{}},
      {"ended/9/blue/mate/black", Malformed::BadFlag, MatchEnded{}},
      {"ended/9/white/bored/black", Malformed::BadFlag, MatchEnded{}},
      {"ended/9/white/mate/grey", Malformed::BadFlag, MatchEnded{}},
      {"draw/9/offer", Malformed::MissingField, DrawNotice{}},
      {"draw/9/maybe/1", Malformed::BadFlag, DrawNotice{}},
      {"draw/9/offer/4", Malformed::BadNumber, DrawNotice{}},
      {"draw/9/offer/-1", Malformed::BadNumber, DrawNotice{}},
      {"left/9/2", Malformed::MissingField, LeaverNotice{}},
      {"left/9/4/30", Malformed::BadNumber, LeaverNotice{}},
      {"left/9/1/-1", Malformed::BadNumber, LeaverNotice{}},
      {"left/x/1/30", Malformed::BadNumber, LeaverNotice{}},
      {"back/9", Malformed::MissingField, ReturnNotice{}},
      {"back/9/-1", Malformed::BadNumber, ReturnNotice{}},
      {"trophies", Malformed::MissingField, TrophiesNotice{}},
      {"trophies/-4", Malformed::BadNumber, TrophiesNotice{}},
      {"ranking/4/1510/2/Ben/1720", Malformed::MissingField, RankingReply{}},
      {"ranking/4/1510/51", Malformed::BadNumber, RankingReply{}},
      {"ranking/4/1510/1/Ben/x", Malformed::BadNumber, RankingReply{}},
      {"ext/x", Malformed::BadNumber, ExtensionReply{}},
      {"", Malformed::UnknownKeyword, std::nullopt},
      {"/", Malformed::UnknownKeyword, std::nullopt},
      {"gam/1214 /1", Malformed::UnknownKeyword, std::nullopt},
      {"matchmaking/3", Malformed::UnknownKeyword, std::nullopt},  // the client's keyword
      {"udpconnected", Malformed::UnknownKeyword, std::nullopt},
      {"gameInfo<eof>", Malformed::UnknownKeyword, std::nullopt},
      {"hello/1", Malformed::UnknownKeyword, std::nullopt},
      {"game/" + std::string(kMaxServerMessage, '1') + "/0", Malformed::Oversize, GameState{}},
      {"connectionError/" + std::string(kMaxServerMessage, 'x'), Malformed::Oversize,
       ConnectionError{}},
  };
  for (const Case& c : cases) {
    // Shortened because the oversize cases would otherwise fill the failure output.
    SCOPED_TRACE(c.bytes.substr(0, 60));
    Unreadable u;
    EXPECT_FALSE(ParseServer(c.bytes, &u));
    EXPECT_EQ(u.why, c.why);
    // Both sides must agree on having a kind, or the block below would dereference an empty
    // optional.
    ASSERT_EQ(u.meant.has_value(), c.meant.has_value());
    if (c.meant) {
      // Only the alternative is compared; the default-built messages in the table merely stand for
      // their kind.
      EXPECT_EQ(u.meant->index(), c.meant->index());
    }
  }
  // The longest message allowed is still read.
  const std::string longest = "game/" + std::string(kMaxServerMessage - 7, '1') + "/0";
  // "game/" and "/0" take 5 + 2 = 7 characters, which is why 7 is taken off the filler. The limit
  // itself is allowed; only what goes past it is refused.
  ASSERT_EQ(longest.size(), kMaxServerMessage);
  EXPECT_TRUE(ParseGameState(longest));
}

// Each typed reader accepts its own keyword alone. "game" and "gameInfo" matter most: the keyword
// is compared as a whole field, so the shorter one does not match as a prefix of the longer.
TEST(ProtocolMessages, ReadingOneTypeRefusesTheOthers) {
  EXPECT_TRUE(ParseProfile("connect/0/0/1500/0/0/0/0/0"));
  EXPECT_FALSE(ParseProfile("game/1214 /59000"));
  EXPECT_TRUE(ParseGameState("game/1214 /59000"));
  EXPECT_FALSE(ParseGameState("gameInfo/9/a/b/c/d/0123/456/1/2/3/4/2/5"));
  EXPECT_TRUE(ParseGameInfo("gameInfo/9/a/b/c/d/0123/456/1/2/3/4/2/5"));
  EXPECT_FALSE(ParseGameInfo("createRoom/12"));
}

TEST(ProtocolMessages, ServerWritersMatchTheWireTexts) {
  Profile p;
  p.fotoProfilo = "";
  // An empty picture is written as "0", so the field never goes out empty. Field 0 is the keyword,
  // which puts the picture at index 1.
  EXPECT_EQ(SplitFields(WriteProfile(p))[1], "0") << "the picture marks a signed-in user";
  // Four is the count that means the match was found, so writing it as a number and writing
  // MatchFound must give the same bytes.
  EXPECT_EQ(WriteMatchMaking(4), Write(MatchFound{}));
  GameInfo g{9, {"a", "b", "c", "d"}, "0123", "456", {1, 2, 3, 4}, 2, 5};
  // The keyword, the id, 4 names, 2 texts, 4 numbers and 2 more numbers: 1 + 1 + 4 + 2 + 4 + 2 =
  // 14 fields.
  EXPECT_EQ(SplitFields(WriteGameInfo(g)).size(), 14u);
  EXPECT_EQ(Framed("UDPConnected"), "UDPConnected<eof>");
}

// Takes each refusal in a circle: written to bytes, read as a ConnectionError, and its reason
// turned back into the same refusal. Changing a reason's text breaks this match between the two
// ends.
TEST(ProtocolMessages, EachRefusalHasOneReasonOnTheWire) {
  const std::pair<Refusal, const char*> wire[] = {
      {Refusal::UsernamePassword, "connectionError/Error Username Password"},
      {Refusal::UsernameSignin, "connectionError/Error Username Signin"},
      {Refusal::UserAlreadyIn, "connectionError/User already in"},
      {Refusal::Version, "connectionError/Error version"},
  };
  // Keeps the table complete: a refusal added to kRefusals without its wire text fails here.
  ASSERT_EQ(std::size(wire), kRefusals.size());
  for (const auto& [refusal, bytes] : wire) {
    EXPECT_EQ(WriteConnectionError(refusal), bytes);
    std::optional<ServerMessage> read = ParseServer(bytes);
    // The optional is tested first, so the alternative is looked up only when there is a message.
    ASSERT_TRUE(read && std::holds_alternative<ConnectionError>(*read)) << bytes;
    EXPECT_EQ(RefusalOf(std::get<ConnectionError>(*read).reason), refusal) << bytes;
    EXPECT_FALSE(ShownText(refusal).empty()) << bytes;
  }
  EXPECT_EQ(ShownText(Refusal::UserAlreadyIn), "User already in");
  // A reason that is not in the list gives no refusal, though the message carrying it is still
  // read as a ConnectionError with its text kept.
  EXPECT_FALSE(RefusalOf("Something newer"));
  EXPECT_FALSE(RefusalOf(""));
  EXPECT_FALSE(RefusalOf("error version")) << "reasons are compared byte for byte";
}

// Too few fields are refused, even when those missing would be empty: "modifyRoom/12/5/0/u1//" has
// 6 slashes and so 7 fields, one short of the keyword, three values and four names. Keywords are
// case-sensitive, which is all that separates the client's "matchmaking" from the server's
// "matchMaking".
TEST(ProtocolMessages, MalformedClientMessagesAreRefusedSayingWhy) {
  struct Case {
    std::string bytes;
    Malformed why;
  };
  const std::vector<Case> cases = {
      {"connect/u1/pw", Malformed::MissingField},
      {"signin/u1", Malformed::MissingField},
      {"createRoom", Malformed::MissingField},
      {"modifyRoom/12/5/0/u1//", Malformed::MissingField},
      {"matchmaking/12", Malformed::MissingField},
      {"ext", Malformed::MissingField},
      {"resign", Malformed::MissingField},
      {"draw/9", Malformed::MissingField},
      {"", Malformed::UnknownKeyword},
      {"ended/9/white/mate/black", Malformed::UnknownKeyword},  // the server's keyword
      {"matchMaking/12/1500", Malformed::UnknownKeyword},       // the server's keyword
      {"hello/u1", Malformed::UnknownKeyword},
      {"connect/u1/pw/" + std::string(kMaxPending, '6'), Malformed::Oversize},
  };
  for (const Case& c : cases) {
    // Set afresh for each case so that a reason left from the one before cannot pass for this one.
    Malformed why = Malformed::None;
    EXPECT_FALSE(ParseClient(c.bytes, &why)) << c.bytes.substr(0, 40);
    EXPECT_EQ(why, c.why) << c.bytes.substr(0, 40);
  }
}

// A "game" datagram needs its id and two more fields, even if those are empty: "game/7/1214 "
// stops one short and is refused, while "game/7//" would have enough. The id obeys the 32-bit
// limit as well.
TEST(ProtocolMessages, DatagramsFromClients) {
  for (const char* bad : {"", "game", "game/x/1214 /1", "game/7/1214 ", "hello/u", "connect",
                          "game/2147483648/1214 /1"})
    EXPECT_FALSE(ParseClientDatagram(bad)) << bad;
}

// A message may arrive in parts, and so may its terminator: "<eo" and "f>" come in separate feeds
// and still end "gameInfo". Next gives one message per call and no value while the current one is
// unfinished.
TEST(ProtocolMessages, ServerStreamCutsAtEveryTerminator) {
  ServerCutter cut;
  cut.Feed("createRoom/1<eof>matchMa");
  EXPECT_EQ(cut.Next(), "createRoom/1");
  EXPECT_EQ(cut.Next(), std::nullopt);
  cut.Feed("king/2<eof><eof>gameInfo<eo");
  EXPECT_EQ(cut.Next(), "matchMaking/2");
  // Two terminators in a row enclose an empty message, which is a value and not the "nothing yet"
  // of the next call.
  EXPECT_EQ(cut.Next(), "");
  EXPECT_EQ(cut.Next(), std::nullopt);
  cut.Feed("f>");
  EXPECT_EQ(cut.Next(), "gameInfo");
}

// Feeds of the given sizes (bytes without a terminator, or whole messages
// taken at once when `take`): broken exactly when more than kMaxServerPending
// bytes would be held, and then empty for good.
struct ServerFloodCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<size_t> feeds;
  bool take;
  bool broken;
};

class ProtocolServerFlood : public ::testing::TestWithParam<ServerFloodCase> {};

TEST_P(ProtocolServerFlood, BrokenPastItsBound) {
  const ServerFloodCase& c = GetParam();
  ServerCutter cut;
  for (size_t n : c.feeds) {
    std::string piece(n, 'x');
    // The terminator overwrites the end of the piece, so the piece keeps its size of n bytes. The
    // size check comes first because the unsigned subtraction would wrap for a shorter piece.
    if (c.take && n >= kTerminator.size())
      piece.replace(n - kTerminator.size(), kTerminator.size(), kTerminator);
    cut.Feed(piece);
    // Checked after every feed and before anything is taken, so the limit holds even at the
    // fullest moment, and also once the cutter has broken.
    EXPECT_LE(cut.Pending(), kMaxServerPending);
    if (c.take)
      while (cut.Next()) {
      }
  }
  EXPECT_EQ(cut.Broken(), c.broken);
  if (c.broken) {
    EXPECT_EQ(cut.Pending(), 0u);
    // A complete message fed after the break must not come out: breaking is final, not a state
    // that clears when the buffer is emptied.
    cut.Feed("createRoom/1<eof>");
    EXPECT_EQ(cut.Next(), std::nullopt);
  }
}

// Dividing by 4096 and adding one feed always passes the bound, whatever the remainder. The case
// that takes its messages receives about three times the bound in total and survives because each
// is removed before the next arrives. Taking does not help the last case, as its single feed is
// already one byte too long.
const ServerFloodCase kServerFloods[] = {
    {"AtTheBound", {kMaxServerPending}, false, false},
    {"OneBytePastInOneFeed", {kMaxServerPending + 1}, false, true},
    {"OneBytePastInTwoFeeds", {kMaxServerPending, 1}, false, true},
    {"ManySmallFeedsPast", std::vector<size_t>(kMaxServerPending / 4096 + 1, 4096), false, true},
    {"WholeMessagesTakenNeverBreak", std::vector<size_t>(3 * kMaxServerPending / 4096, 4096), true,
     false},
    {"OneWholeMessagePastTheBound", {kMaxServerPending + 1}, true, true},
};
// The lambda names each case after its `name` field in the test output, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, ProtocolServerFlood, ::testing::ValuesIn(kServerFloods),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// What the cutter makes of a stream delivered in the given pieces.
struct CutResult {
  // The exact text of each message as it was cut, malformed ones included, so a test can compare
  // boundaries without decoding.
  std::vector<std::string> messages;
  bool broken = false;
};

// Feeds the pieces in order and empties the cutter after each one, as a reader on a socket would.
// Messages cut before a break are kept in the result, and pieces after it are not fed.
CutResult CutPieces(const std::vector<std::string>& pieces, std::optional<int32_t> trophies) {
  ClientCutter cutter;
  // Set before the first feed, since it decides where the trophies of a "matchmaking" end. With
  // 1500 expected, a piece ending in "15" is held until the rest comes; with no expectation the
  // digits at hand are taken.
  cutter.ExpectTrophies(trophies);
  CutResult r;
  for (const std::string& piece : pieces) {
    cutter.Feed(piece);
    // One piece may complete several messages, so the loop goes on until the cutter asks for more
    // bytes or breaks.
    for (;;) {
      ClientMessage m;
      Malformed bad;
      std::string text;
      ClientCutter::Step step = cutter.Next(&m, &bad, &text);
      // The unfinished bytes stay inside the cutter and are continued by the next piece.
      if (step == ClientCutter::Step::NeedMore) break;
      if (step == ClientCutter::Step::Broken) {
        r.broken = true;
        return r;
      }
      r.messages.push_back(text);
    }
  }
  return r;
}

// The tests rely on three things here: every "createRoom" names u1, who is signed in at the start
// of the stream; every "matchmaking" carries 1500, the number the tests tell the cutter to expect;
// and the sign-in with an empty version comes last, because the byte-by-byte test drops the final
// entry from what it expects.
const std::vector<std::string> kClientMessages = {
    "connect/u1/pw/0.6",
    "signin/u1/p@ss w0rd 2/0.6",
    "connect/u1/pw/0.5",
    "createRoom/u1",
    "modifyRoom/12/5/0/u1////",
    "modifyRoom/0/3/1/u1/x/y/z/",
    "matchmaking/12/1500",
    "matchmaking/0/1500",
    "ext/1/",
    "resign/12/",
    "abort/12/",
    "draw/12/offer/",
    "draw/12/decline/",
    "unqueue/12/",
    "ranking/",
    "connect/u1/pw/",
};

}  // namespace

TEST(ProtocolClientStream, EveryGluedPairAtEverySplitPointCutsTheSame) {
  // createRoom names the stream's latest sign-in, so pairs start signed in as u1.
  for (const std::string& a : kClientMessages) {
    for (const std::string& b : kClientMessages) {
      if (a == "connect/u1/pw/") continue;  // an empty version is only whole when glued
      // No separator stands between the messages: the version "0.6" runs straight into the next
      // keyword, as in "connect/u1/pw/0.6createRoom/u1".
      const std::string glued = "connect/u1/pw/0.6" + a + b;
      const std::vector<std::string> want = {"connect/u1/pw/0.6", a, b};
      // Both ends are included, so one of the two pieces is empty in the first and last rounds;
      // substr accepts a start equal to the length and gives an empty string.
      for (size_t split = 0; split <= glued.size(); ++split) {
        CutResult r = CutPieces({glued.substr(0, split), glued.substr(split)}, 1500);
        if (b == "connect/u1/pw/") {
          // The empty version at the very end waits for more: two messages so far.
          ASSERT_FALSE(r.broken) << glued << " split at " << split;
          ASSERT_GE(r.messages.size(), 2u);
          continue;
        }
        ASSERT_FALSE(r.broken) << glued << " split at " << split;
        EXPECT_EQ(r.messages, want) << glued << " split at " << split;
      }
    }
  }
}

TEST(ProtocolClientStream, ByteByByteDeliveryCutsTheSame) {
  std::string all;
  for (const std::string& m : kClientMessages) all += m;
  all = "connect/u1/pw/0.6" + all;
  std::vector<std::string> bytes;
  // Makes a string of one character for each byte, so the cutter is asked for a message after
  // every single byte.
  for (char c : all) bytes.emplace_back(1, c);
  CutResult r = CutPieces(bytes, 1500);
  ASSERT_FALSE(r.broken);
  std::vector<std::string> want = {"connect/u1/pw/0.6"};
  // Leaves out the last entry, the sign-in with an empty version: at the end of the stream the
  // cutter cannot know whether a version will still follow.
  want.insert(want.end(), kClientMessages.begin(), kClientMessages.end() - 1);
  EXPECT_EQ(r.messages, want) << "the trailing empty version still waits";
}

// With no terminators there is nothing to search for to get back in step, so bytes that fit no
// message end the stream. In "createRoom/u1X/" the sign-in and "createRoom/u1" are cut first,
// which makes 2, and then "X/" begins no keyword. Where the trouble touches the version, not even
// the sign-in comes out and the count is 0.
TEST(ProtocolClientStream, StreamsThatCannotBeCutBreak) {
  // Each stream follows a whole sign-in; `messages` counts what was cut
  // before the break, the sign-in included.
  struct Case {
    std::string stream;
    size_t messages;
  };
  const std::vector<Case> cases = {
      {"/hello/world", 0},       // a fifth field glued to the version
      {"hello/world", 0},        // glued to the version, which holds no "/"
      {"createRoom/u1X/", 2},    // after the own name comes no keyword
      {"matchmaking/1/15x", 2},  // digits, then no keyword
      {"GET / HTTP/1.1\r\n", 0},
      {std::string(9000, 'a'), 0},  // a version field longer than any message
  };
  for (const Case& c : cases) {
    CutResult r = CutPieces({"connect/u1/pw/0.6" + c.stream}, std::nullopt);
    EXPECT_TRUE(r.broken) << c.stream.substr(0, 40);
    EXPECT_EQ(r.messages.size(), c.messages) << c.stream.substr(0, 40);
  }
  // A version that is not ours is still a whole message: the reply says so.
  CutResult wrong = CutPieces({"connect/u1/pw/0.6garbage"}, std::nullopt);
  // Without a slash the extra letters are simply part of the version, unlike "hello/world" above,
  // whose slash cannot belong to one.
  EXPECT_FALSE(wrong.broken);
  EXPECT_EQ(wrong.messages, std::vector<std::string>{"connect/u1/pw/0.6garbage"});
}

TEST(ProtocolClientStream, TrophiesWithoutAnExpectationEndWithTheBytes) {
  CutResult r = CutPieces({"matchmaking/3/-20"}, std::nullopt);
  EXPECT_EQ(r.messages, std::vector<std::string>{"matchmaking/3/-20"});
  // The number needs at least one digit, so the cutter holds "matchmaking/3/-" until the second
  // piece supplies it.
  r = CutPieces({"matchmaking/3/-", "20"}, std::nullopt);
  EXPECT_EQ(r.messages, std::vector<std::string>{"matchmaking/3/-20"}) << "a sign alone waits";
}

// The first feed is 17 bytes of an unfinished message, so adding kMaxPending more passes the limit
// while the message still lacks its end. The break shows in the result of Next.
TEST(ProtocolClientStream, PendingBytesAreBounded) {
  ClientCutter cutter;
  ClientMessage m;
  Malformed bad;
  cutter.Feed("modifyRoom/1/2/0/");
  EXPECT_EQ(cutter.Next(&m, &bad), ClientCutter::Step::NeedMore);
  cutter.Feed(std::string(kMaxPending, 'x'));
  EXPECT_EQ(cutter.Next(&m, &bad), ClientCutter::Step::Broken);
}

// A bad field does not stop the cutter from finding where the message ends, so the step is Message
// and the reason comes beside it; only a stream that cannot be cut is Broken. A time control of 9
// is a proper number but no code in the table, so it has a reason of its own.
TEST(ProtocolClientStream, MalformedFieldsAreReportedNotBroken) {
  struct Case {
    const char* text;
    Malformed why;
  };
  const Case cases[] = {{"modifyRoom/x/5/0/u1////", Malformed::BadNumber},
                        {"modifyRoom/1/9/0/u1////", Malformed::BadTimeControl},
                        {"modifyRoom/1/2/yes/u1////", Malformed::BadFlag},
                        {"modifyRoom/1/2/1/u1////", Malformed::None},
                        {"matchmaking/x/1500", Malformed::BadNumber},
                        {"resign/x/", Malformed::BadNumber},
                        {"unqueue/x/", Malformed::BadNumber},
                        {"draw/1/maybe/", Malformed::BadFlag},
                        {"draw/1/lapse/", Malformed::BadFlag},  // the server's to tell
                        {"ext/1/", Malformed::None}};
  for (const Case& c : cases) {
    ClientCutter cutter;
    cutter.Feed(c.text);
    ClientMessage m;
    Malformed bad = Malformed::None;
    ASSERT_EQ(cutter.Next(&m, &bad), ClientCutter::Step::Message) << c.text;
    EXPECT_EQ(bad, c.why) << c.text;
  }
}

// A name may have up to 20 characters: the entry with 20 passes and the one with 21 is TooLong. A
// slash would split the name into two fields on the wire, and "<eof>" would end the message early.
// "CPU-" is reserved in any letter case, but only at the start and with its dash. A single blank
// counts as BlankEnds, not Empty.
TEST(ProtocolNames, EachRuleAndItsText) {
  const struct {
    // A view with an explicit length is needed for the entry with a zero byte; built from a plain
    // literal it would stop at "nul", which is an acceptable name.
    std::string_view name;
    NameProblem problem;
  } cases[] = {
      {"Dave", NameProblem::None},
      {"a b-c_d.e!", NameProblem::None},
      {"12345678901234567890", NameProblem::None},
      {"", NameProblem::Empty},
      {"Zo\xc3\xab", NameProblem::NotAllowed},  // "Zoë" in UTF-8
      {"tab\there", NameProblem::NotAllowed},
      {"a/b", NameProblem::NotAllowed},
      {"a&b", NameProblem::NotAllowed},
      {"x<eof>", NameProblem::NotAllowed},
      {"a>b", NameProblem::NotAllowed},
      {std::string_view("nul\0x", 5), NameProblem::NotAllowed},
      {"bob ", NameProblem::BlankEnds},
      {" bob", NameProblem::BlankEnds},
      {" ", NameProblem::BlankEnds},
      {"123456789012345678901", NameProblem::TooLong},
      {"CPU-L3-7", NameProblem::Reserved},
      {"cpu-x", NameProblem::Reserved},
      {"CPU", NameProblem::None},
      {"xCPU-", NameProblem::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameProblemOf(c.name), c.problem) << c.name;
    // Compares two booleans: the text must be empty for None and must not be empty for any problem
    // in the table.
    EXPECT_EQ(NameProblemText(c.problem).empty(), c.problem == NameProblem::None) << c.name;
  }
}

// Two names are the same when they differ only in letter case; a trailing blank still makes them
// different. "[" is 0x5B and "{" is 0x7B, the same distance of 0x20 as between "A" and "a", so a
// fold that set this bit without checking for a letter would wrongly join them.
TEST(ProtocolNames, OneKeyInAnyLetterCase) {
  EXPECT_EQ(NameKey("Dave-X1"), "dave-x1");
  EXPECT_TRUE(SameName("Dave", "dAVE"));
  EXPECT_FALSE(SameName("Dave", "Dave "));
  EXPECT_FALSE(SameName("Dave", "Davy"));
  // Only ASCII letters fold: the protocol's names are ASCII.
  EXPECT_FALSE(SameName("[", "{"));
}
