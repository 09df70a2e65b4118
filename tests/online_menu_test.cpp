// The menu's enter and sign-in panels over real loopback sockets: what each
// field mistake and each refusal shows, what the attempt sends, and the way
// into the lobby whatever the order of the server's two replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/user.h"
#include "online_menu_support.h"
#include "protocol/names.h"

namespace {

using online_test::Directory;
using online_test::FakeGameServer;
using online_test::Game;
using namespace std::chrono_literals;

// The enter panel's fields, or the sign-in panel's.
struct Fields {
  // Chooses the panel for both typing and checking; confirm is typed only when this is true, so
  // enter cases leave it empty.
  bool signIn;
  std::string user, password, confirm;
};

// One frame runs after Start before any press, because Press searches the live control tree and
// accepts only buttons active in the hierarchy. The sign-in panel is reached by a second press,
// from the opened online panel.
void OpenPanel(Game& game, bool signIn) {
  game.Start();
  game.Frame();
  ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  if (signIn) {
    ASSERT_TRUE(game.Press("OnButtonSignInOnlineMenu"));
  }
}

// Each Fill queues its text and steps a frame, so the fields hold their values before the button
// is pressed.
void FillAndSend(Game& game, const Fields& f) {
  if (f.signIn) {
    game.Fill("UsernameSignIn", f.user);
    game.Fill("PasswordSignIn", f.password);
    game.Fill("ConfirmPasswordSignIn", f.confirm);
    ASSERT_TRUE(game.Press("OnButtonSignIn"));
  } else {
    game.Fill("UserNameOnline", f.user);
    game.Fill("PasswordOnline", f.password);
    ASSERT_TRUE(game.Press("OnButtonEnterOnlineMenu"));
  }
  // One more frame after the press: the local cases read the labels as soon as this returns,
  // without waiting on a condition.
  game.Frame();
}

const char* PanelLabel(bool signIn) {
  return signIn ? "ErrorMessagesSignIn" : "ErrorMessagesOnline";
}

struct LocalCase {
  const char* name;
  Fields fields;
  std::string message;
};

std::string Told(Protocol::NameProblem problem) {
  return std::string(Protocol::NameProblemText(problem));
}
using Protocol::NameProblem;

const LocalCase kLocalCases[] = {
    {"EnterNoName", {false, "", "pw", ""}, "Fill in all the fields"},
    {"EnterNoPassword", {false, "alice", "", ""}, "Fill in all the fields"},
    {"SignInNoName", {true, "", "pw", "pw"}, "Fill in all the fields"},
    {"SignInNoPassword", {true, "alice", "", ""}, "Fill in all the fields"},
    {"SignInNoConfirmation", {true, "alice", "pw", ""}, "Passwords don't match"},
    {"SignInOtherConfirmation", {true, "alice", "pw", "wp"}, "Passwords don't match"},
    // The order of the tests: a mismatch is told before a bad symbol.
    {"SignInMismatchAndSlash", {true, "a/b", "pw", "p"}, "Passwords don't match"},
    {"SignInSlashInPassword", {true, "alice", "p/w", "p/w"}, "/ and & simbol not allowed"},
    {"SignInAmpersandInName", {true, "a&b", "pw", "pw"}, "/ and & simbol not allowed"},
    // A name the server would refuse is told before anything goes out.
    {"EnterTooLong", {false, "abcdefghijklmnopqrstu", "pw", ""}, Told(NameProblem::TooLong)},
    {"SignInTooLong", {true, "abcdefghijklmnopqrstu", "pw", "pw"}, Told(NameProblem::TooLong)},
    {"SignInReserved", {true, "CPU-alice", "pw", "pw"}, Told(NameProblem::Reserved)},
    {"SignInReservedInAnyCase", {true, "cpu-Alice", "pw", "pw"}, Told(NameProblem::Reserved)},
    {"EnterNotAscii", {false, "Zo\u00eb", "pw", ""}, Told(NameProblem::NotAllowed)},
    {"SignInNotAscii", {true, "Zo\u00eb", "pw", "pw"}, Told(NameProblem::NotAllowed)},
    {"EnterSlash", {false, "a/b", "pw", ""}, Told(NameProblem::NotAllowed)},
    {"EnterAmpersand", {false, "a&b", "pw", ""}, Told(NameProblem::NotAllowed)},
    {"EnterAngles", {false, "<b>", "pw", ""}, Told(NameProblem::NotAllowed)},
    {"SignInAngle", {true, "a>b", "pw", "pw"}, Told(NameProblem::NotAllowed)},
    {"EnterTab", {false, "a\tb", "pw", ""}, Told(NameProblem::NotAllowed)},
    {"EnterLeadingBlank", {false, " alice", "pw", ""}, Told(NameProblem::BlankEnds)},
    {"SignInTrailingBlank", {true, "alice ", "pw", "pw"}, Told(NameProblem::BlankEnds)},
    {"EnterOnlyBlanks", {false, "   ", "pw", ""}, Told(NameProblem::BlankEnds)},
    // The password fields' own messages come first.
    {"SignInMismatchAndLongName",
     {true, "abcdefghijklmnopqrstu", "pw", "p"},
     "Passwords don't match"},
};

class OnlineMenuLocal : public ::testing::TestWithParam<LocalCase> {};

TEST_P(OnlineMenuLocal, ShowsItsMessageAndConnectsNowhere) {
  const LocalCase& c = GetParam();
  online_test::NetProbe net;
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, c.fields.signIn);
  FillAndSend(game, c.fields);
  EXPECT_EQ(game.Text(PanelLabel(c.fields.signIn)), c.message);
  EXPECT_EQ(game.Text(PanelLabel(!c.fields.signIn)), "");
  // Nothing goes out, not even the question to the directory.
  game.Frames(30, &server);
  EXPECT_EQ(net.HttpRequests(), 0);
  EXPECT_EQ(net.ConnectsAsked(), 0);
  EXPECT_EQ(server.Connections(), 0);
}

// The case name becomes part of the test name, so within a table it must be unique and hold only
// characters GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuLocal, ::testing::ValuesIn(kLocalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineMenu, PasswordFieldsAreDrawnAsDots) {
  Game game("http://127.0.0.1:1/Sarnivel/GetIPServer.php", 9340);
  game.Start();
  for (const char* name : {"PasswordOnline", "PasswordSignIn", "ConfirmPasswordSignIn"})
    EXPECT_TRUE(game.Find(name)->password) << name;
  for (const char* name : {"UserNameOnline", "UsernameSignIn"})
    EXPECT_FALSE(game.Find(name)->password) << name;
}

// The attempt up to the server's first reply: connected, the sign-in read.
::testing::AssertionResult Connect(Game& game, FakeGameServer& server, const Fields& f) {
  FillAndSend(game, f);
  const std::string expected =
      std::string(f.signIn ? "signin/" : "connect/") + f.user + "/" + f.password + "/0.6";
  if (!game.RunUntil([&] { return server.received == expected; }, 10s, &server))
    return ::testing::AssertionFailure()
           << "the server read '" << server.received << "', not '" << expected << "'";
  return ::testing::AssertionSuccess();
}

// Both labels are given for each reason, because a refusal may write to one panel, to both or to
// neither.
struct RefusalCase {
  const char* name;
  bool signIn;
  const char* reason;
  const char* enterMessage;
  const char* signInMessage;
};

const RefusalCase kRefusals[] = {
    {"WrongPassword", false, "Error Username Password", "Username/password uncorrect", ""},
    {"NameTaken", true, "Error Username Signin", "", "Username is already used"},
    {"AlreadyIn", false, "User already in", "User already in", ""},
    {"OldVersionOnEnter", false, "Error version", "This Sarnivel is too old",
     "This Sarnivel is too old"},
    {"OldVersionOnSignIn", true, "Error version", "This Sarnivel is too old",
     "This Sarnivel is too old"},
    {"UnknownReason", false, "Something else", "", ""},
};

class OnlineMenuRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OnlineMenuRefusal, ShowsTheReasonsMessageAndStaysInTheMenu) {
  const RefusalCase& c = GetParam();
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, c.signIn);
  ASSERT_TRUE(Connect(game, server, {c.signIn, "alice", "pw", "pw"}));
  server.Send(std::string("connectionError/") + c.reason + "<eof>");
  // The refusal and a later "UDPConnected" still leave the user outside.
  server.Send("UDPConnected<eof>");
  // This message follows the refusal on the same TCP stream, so once the flag is set the refusal
  // has arrived too. That gives UnknownReason something to wait for, as it shows no text.
  ASSERT_TRUE(game.RunUntil([&] { return User::UDPConnected; }, 10s, &server));
  game.Frame();
  EXPECT_EQ(game.Text("ErrorMessagesOnline"), c.enterMessage);
  EXPECT_EQ(game.Text("ErrorMessagesSignIn"), c.signInMessage);
  EXPECT_EQ(game.Screen(), "Menu");
}

// Unanswered, the game claims its UDP address each second; a refusal of any
// reason ends that, since the name is not this game's to claim. A later
// attempt claims for its own name alone.
TEST_P(OnlineMenuRefusal, EndsTheUdpHandshake) {
  const RefusalCase& c = GetParam();
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, c.signIn);
  ASSERT_TRUE(Connect(game, server, {c.signIn, "alice", "pw", "pw"}));
  ASSERT_TRUE(game.RunUntil([&] { return server.datagrams.size() >= 2; }, 10s, &server));
  EXPECT_EQ(server.datagrams, (std::vector<std::string>(server.datagrams.size(), "connect/alice")));
  server.Send(std::string("connectionError/") + c.reason + "<eof>");
  ASSERT_TRUE(game.RunUntil(
      [&] { return game.Logged(std::string("TCP Received: connectionError/") + c.reason); }, 10s,
      &server));
  // What was on its way before the refusal was handled arrives, then the
  // quiet: 200 frames of 1/60 s, over three handshake periods.
  game.Frames(5, &server);
  server.datagrams.clear();
  game.Frames(200, &server);
  EXPECT_EQ(server.datagrams, std::vector<std::string>{});

  ASSERT_TRUE(Connect(game, server, {c.signIn, "bob", "pw", "pw"}));
  ASSERT_TRUE(game.RunUntil([&] { return server.datagrams.size() >= 2; }, 10s, &server));
  EXPECT_EQ(server.datagrams, (std::vector<std::string>(server.datagrams.size(), "connect/bob")));
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Names within the rules go out as typed, on either panel; the computer
// seats' prefix is refused only for a new account.
TEST(OnlineMenu, NamesWithinTheRulesAreSentAsTyped) {
  const Fields cases[] = {
      {false, "abcdefghijklmnopqrst", "pw", ""},
      {true, "abcdefghijklmnopqrst", "pw", "pw"},
      {false, "CPU-alice", "pw", ""},
      {true, "CP-alice", "pw", "pw"},
      {true, "O'Neil-2 (x)", "pw", "pw"},
      {false, "a b", "pw", ""},
      {true, "~!@#$%^*()_+=|\\", "pw", "pw"},
  };
  for (const Fields& f : cases) {
    SCOPED_TRACE(f.user);
    FakeGameServer server;
    Directory directory("127.0.0.1");
    Game game(directory.Url(), server.Port());
    OpenPanel(game, f.signIn);
    EXPECT_TRUE(Connect(game, server, f));
    EXPECT_EQ(game.Text(PanelLabel(f.signIn)), "");
  }
}

// The first value is kept as text (FotoProfilo "3"), the third as a number (Trofei 1200) and the
// last as ScacchieraPreferita 2; changing them means changing the checks in the arrival test.
constexpr const char* kProfile = "connect/3/1/1200/50/0/0/1/2<eof>";

struct ArrivalCase {
  const char* name;
  std::vector<std::string> writes;  // each one send of the server
};

const ArrivalCase kArrivals[] = {
    {"ProfileThenUdpInOneRead", {std::string(kProfile) + "UDPConnected<eof>"}},
    {"UdpThenProfileInOneRead", {std::string("UDPConnected<eof>") + kProfile}},
    // "UDPConnected" alone in the first read: the next read must still be posted.
    {"UdpAloneFirst", {"UDPConnected<eof>", kProfile}},
    {"TerminatorSplitOverReads", {"UDPConnected<e", std::string("of>") + kProfile}},
    // A malformed message is skipped alone; the rest of its batch counts.
    {"MalformedProfileFirst", {std::string("connect/3/x<eof>") + kProfile + "UDPConnected<eof>"}},
    {"TextWhereANumberBelongs",
     {std::string("connect/3/1/many/50/0/0/1/2<eof>") + kProfile + "UDPConnected<eof>"}},
    {"EmptyMessageAndUnknownKeyword",
     {std::string("<eof>hello/1<eof>") + kProfile + "UDPConnected<eof>"}},
};

class OnlineMenuArrival : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(OnlineMenuArrival, ProfileAndUdpLinkOpenTheLobby) {
  const ArrivalCase& c = GetParam();
  online_test::NetProbe net;
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, false);
  ASSERT_TRUE(Connect(game, server, {false, "alice", "pw", ""}));
  // The UDP link names the user until the server confirms it.
  ASSERT_TRUE(game.RunUntil([&] { return !server.datagrams.empty(); }, 10s, &server));
  EXPECT_EQ(server.datagrams.front(), "connect/alice");
  for (const std::string& w : c.writes) {
    server.Send(w);
    // Read whole before the next is sent: each write comes in reads of its own.
    ASSERT_TRUE(
        game.RunUntil([&] { return net.TcpBytesRead() >= server.BytesSent(); }, 10s, &server))
        << "read " << net.TcpBytesRead() << " of " << server.BytesSent() << " bytes";
  }
  ASSERT_TRUE(game.RunUntil([&] { return game.Screen() == "MenuOnline"; }, 10s, &server)) << c.name;
  EXPECT_EQ(User::FotoProfilo, "3");
  EXPECT_EQ(User::Trofei, 1200);
  EXPECT_EQ(User::skinPezzi, "0");
  EXPECT_EQ(User::ScacchieraPreferita, 2);
  EXPECT_EQ(User::UserName, "alice");
  EXPECT_EQ(User::IpServer, "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuArrival, ::testing::ValuesIn(kArrivals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineMenu, MalformedMessageIsLoggedAndSkipped) {
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, false);
  ASSERT_TRUE(Connect(game, server, {false, "alice", "pw", ""}));
  server.Send("connect/3/x<eof>");
  ASSERT_TRUE(
      game.RunUntil([&] { return game.Logged("TCP Received: connect/3/x"); }, 10s, &server));
  EXPECT_TRUE(game.Logged("Skipped a malformed profile reply"));
  EXPECT_EQ(User::FotoProfilo, "");
  // The password is never in the log.
  for (const std::string& line : game.log) EXPECT_EQ(line.find("/pw"), std::string::npos) << line;
}

// ---- the keyboard on the two panels ----

// Taps the field, as a finger starts editing it.
void Edit(Game& game, const std::string& field) {
  plat::Control* c = game.Find(field);
  ASSERT_NE(c, nullptr) << field;
  const plat::Rect r = game.loop->GetUi().ScreenRect(*c);
  const float x = r.x + r.w / 2.0f, y = r.y + r.h / 2.0f;
  game.loop->Step(platform_test::Down(x, y));
  game.loop->Step(platform_test::Up(x, y));
  ASSERT_EQ(game.loop->GetUi().Focused(), c) << field;
}

// One frame of typing, ended with Enter when `enter`, as the desktop gives it.
void Keys(Game& game, const std::string& typed, bool enter) {
  plat::InputFrame f = platform_test::Idle();
  f.typedText = typed;
  if (enter) {
    f.keys.push_back({plat::Key::Enter});
    f.enter = true;
  }
  game.loop->Step(f);
}

enum class Shown { Main, Enter, SignIn };

struct EnterKeyCase {
  const char* name;
  Shown panel;
  const char* field;     // edited when Enter goes down; nullptr: nothing has the focus
  void (*spoil)(Game&);  // what stops the panel's button being pressed; may be null
  bool submits;
  // Instead of Enter, a tap on the name field ends the editing.
  bool tapAway = false;
};

void Disable(Game& game, const char* button) { game.Find(button)->interactable = false; }

const EnterKeyCase kEnterKeyCases[] = {
    {"InEnterPasswordField", Shown::Enter, "PasswordOnline", nullptr, true},
    {"InEnterNameField", Shown::Enter, "UserNameOnline", nullptr, true},
    {"EnterPanelNothingFocused", Shown::Enter, nullptr, nullptr, true},
    {"InSignInConfirmField", Shown::SignIn, "ConfirmPasswordSignIn", nullptr, true},
    {"InSignInNameField", Shown::SignIn, "UsernameSignIn", nullptr, true},
    {"SignInPanelNothingFocused", Shown::SignIn, nullptr, nullptr, true},
    {"EnterButtonDisabled", Shown::Enter, "PasswordOnline",
     [](Game& g) { Disable(g, "ButtonEnterOnlineMenu"); }, false},
    {"EnterButtonDisabledNothingFocused", Shown::Enter, nullptr,
     [](Game& g) { Disable(g, "ButtonEnterOnlineMenu"); }, false},
    {"SignInButtonHidden", Shown::SignIn, "PasswordSignIn",
     [](Game& g) { g.Find("ButtonSignIn")->SetActive(false); }, false},
    {"SignInButtonDisabledNothingFocused", Shown::SignIn, nullptr,
     [](Game& g) { Disable(g, "ButtonSignIn"); }, false},
    // Neither panel is shown: Enter on the main menu submits nothing.
    {"MainMenu", Shown::Main, nullptr, nullptr, false},
    // Only Enter submits, not the other ends of an edit.
    {"EnterPasswordLeftByTap", Shown::Enter, "PasswordOnline", nullptr, false, true},
    {"SignInPasswordLeftByTap", Shown::SignIn, "PasswordSignIn", nullptr, false, true},
};

class OnlineMenuEnterKey : public ::testing::TestWithParam<EnterKeyCase> {};

// Enter does what a press on the shown panel's button does, and only when
// such a press could: a name without a password is told to fill in the fields.
TEST_P(OnlineMenuEnterKey, SubmitsThePanelAsItsButton) {
  const EnterKeyCase& c = GetParam();
  online_test::NetProbe net;
  Game game("http://127.0.0.1:1/Sarnivel/GetIPServer.php", 9340);
  game.Start();
  game.Frame();
  if (c.panel != Shown::Main) {
    ASSERT_TRUE(game.Press("OnButtonOnlineClick"));
  }
  if (c.panel == Shown::SignIn) {
    ASSERT_TRUE(game.Press("OnButtonSignInOnlineMenu"));
  }
  for (const char* name : {"UserNameOnline", "UsernameSignIn"}) game.Fill(name, "alice");
  if (c.spoil) c.spoil(game);
  if (c.field) Edit(game, c.field);
  if (c.tapAway)
    Edit(game, c.panel == Shown::SignIn ? "UsernameSignIn" : "UserNameOnline");
  else
    Keys(game, "", true);
  game.Frame();
  const std::string told = c.submits ? "Fill in all the fields" : "";
  EXPECT_EQ(game.Text("ErrorMessagesOnline"), c.panel == Shown::Enter ? told : "");
  EXPECT_EQ(game.Text("ErrorMessagesSignIn"), c.panel == Shown::SignIn ? told : "");
  if (!c.tapAway) {
    EXPECT_EQ(game.loop->GetUi().Focused(), nullptr);
  }
  EXPECT_EQ(net.HttpRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuEnterKey, ::testing::ValuesIn(kEnterKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What is typed in the frame of Enter is in the field before the attempt reads it.
TEST(OnlineMenu, EnterSendsTheFieldsWithWhatWasTypedWithIt) {
  for (bool signIn : {false, true}) {
    SCOPED_TRACE(signIn);
    FakeGameServer server;
    Directory directory("127.0.0.1");
    Game game(directory.Url(), server.Port());
    OpenPanel(game, signIn);
    game.Fill(signIn ? "UsernameSignIn" : "UserNameOnline", "alice");
    game.Fill(signIn ? "PasswordSignIn" : "PasswordOnline", "pw");
    const std::string last = signIn ? "ConfirmPasswordSignIn" : "PasswordOnline";
    game.Fill(last, "p");
    Edit(game, last);
    Keys(game, "w", true);
    const std::string expected = std::string(signIn ? "signin" : "connect") + "/alice/pw/0.6";
    EXPECT_TRUE(game.RunUntil([&] { return server.received == expected; }, 10s, &server))
        << server.received;
  }
}

struct RetryCase {
  const char* name;
  Fields fields;
  const char* reason;  // the server's refusal; nullptr: the panel's own check refuses
  bool nameSendable;   // the kept name goes out on the next attempt
};

const RetryCase kRetryCases[] = {
    {"WrongPassword", {false, "ann", "pw", ""}, "Error Username Password", true},
    {"AlreadyIn", {false, "ann", "pw", ""}, "User already in", true},
    {"NameTaken", {true, "ann", "pw", "pw"}, "Error Username Signin", true},
    {"UnknownReason", {true, "ann", "pw", "pw"}, "Something else", true},
    {"PasswordsDiffer", {true, "ann", "pw", "wp"}, nullptr, true},
    {"NameTooLong", {false, "abcdefghijklmnopqrstu", "pw", ""}, nullptr, false},
};

class OnlineMenuRetry : public ::testing::TestWithParam<RetryCase> {};

// After a refusal the name stays and the passwords are emptied, so what is
// typed next is the new password alone, and Enter sends it.
TEST_P(OnlineMenuRetry, KeepsTheNameAndTheNewPasswordAlone) {
  const RetryCase& c = GetParam();
  const bool signIn = c.fields.signIn;
  FakeGameServer server;
  Directory directory("127.0.0.1");
  Game game(directory.Url(), server.Port());
  OpenPanel(game, signIn);
  if (c.reason) {
    ASSERT_TRUE(Connect(game, server, c.fields));
    server.Send(std::string("connectionError/") + c.reason + "<eof>");
    ASSERT_TRUE(game.RunUntil(
        [&] { return game.Logged(std::string("TCP Received: connectionError/") + c.reason); }, 10s,
        &server));
  } else {
    FillAndSend(game, c.fields);
    ASSERT_NE(game.Text(PanelLabel(signIn)), "");
  }
  game.Frame();
  const std::string nameField = signIn ? "UsernameSignIn" : "UserNameOnline";
  const std::vector<std::string> passwordFields =
      signIn ? std::vector<std::string>{"PasswordSignIn", "ConfirmPasswordSignIn"}
             : std::vector<std::string>{"PasswordOnline"};
  EXPECT_EQ(game.Text(nameField), c.fields.user);
  for (const std::string& field : passwordFields) EXPECT_EQ(game.Text(field), "") << field;
  for (size_t i = 0; i < passwordFields.size(); ++i) {
    Edit(game, passwordFields[i]);
    Keys(game, "ben", i + 1 == passwordFields.size() && c.nameSendable);
  }
  for (const std::string& field : passwordFields) EXPECT_EQ(game.Text(field), "ben") << field;
  if (!c.nameSendable) return;
  const std::string expected =
      std::string(signIn ? "signin/" : "connect/") + c.fields.user + "/ben/0.6";
  EXPECT_TRUE(game.RunUntil([&] { return server.received == expected; }, 10s, &server))
      << server.received;
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuRetry, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DirectoryCase {
  const char* name;
  const char* body;  // nullptr: no directory at all
  bool gamePortOpen;
  const char* message;  // on the enter panel
};

const DirectoryCase kDirectoryCases[] = {
    {"DirectoryDown", nullptr, true, "Server is off"},
    {"EmptyReply", "", true, "Server is off"},
    {"GameServerRefuses", "127.0.0.1", false, "Ip Server not allowed"},
    // Not an address: the attempt ends without a word.
    {"ReplyNotAnAddress", "game.example", true, ""},
    {"ReplyAddressOutOfRange", "127.0.0.256", true, ""},
};

class OnlineMenuDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(OnlineMenuDirectory, TheAttemptEndsWithItsMessageAndFramesGoOn) {
  const DirectoryCase& c = GetParam();
  online_test::NetProbe net;
  FakeGameServer server;
  const online_test::ClosedPort noDirectory, noGameServer;
  std::unique_ptr<Directory> directory;
  std::string url = noDirectory.Url();
  if (c.body) {
    directory = std::make_unique<Directory>(c.body);
    url = directory->Url();
  }
  const uint16_t port = c.gamePortOpen ? server.Port() : noGameServer.Port();
  Game game(url, port);
  OpenPanel(game, false);
  FillAndSend(game, {false, "alice", "pw", ""});
  int frames = 0;
  if (*c.message) {
    ASSERT_TRUE(game.RunUntil(
        [&] {
          ++frames;
          return game.Text("ErrorMessagesOnline") == c.message;
        },
        10s, &server));
    // The loop kept stepping while the network answered.
    EXPECT_GT(frames, 1);
  } else {
    // The directory answered; the frames after it say nothing and connect nowhere.
    ASSERT_TRUE(game.RunUntil([&] { return net.HttpAnswers() == 1; }, 10s, &server));
    game.Frames(10, &server);
    EXPECT_EQ(game.Text("ErrorMessagesOnline"), "");
    EXPECT_EQ(net.ConnectsAsked(), 0);
  }
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(game.Screen(), "Menu");
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineMenuDirectory, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
