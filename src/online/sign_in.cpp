// The menu's online panels: enter (an existing account) and sign in (a new
// one). An attempt asks the directory for the game server, connects, sends
// the sign-in and links UDP; the per-frame step reads the replies and opens
// the lobby once the profile has come and the UDP link is confirmed.
#include "online/sign_in.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "online/online_config.h"
#include "online/user.h"
#include "platform/log.h"
#include "protocol/names.h"
#include "protocol/protocol.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kFillIn = "Fill in all the fields";
constexpr const char* kNoMatch = "Passwords don't match";
constexpr const char* kBadSymbol = "/ and & simbol not allowed";
constexpr const char* kServerOff = "Server is off";
constexpr const char* kIpNotAllowed = "Ip Server not allowed";
constexpr auto kConnectLimit = 5000ms;

std::string TextOf(const plat::Control* c) { return c ? c->text : std::string(); }

// What a press on the button needs: shown, enabled and not going.
bool Pressable(const plat::Control* c) {
  return c && c->kind == plat::ControlKind::Button && c->interactable && !c->pendingRemoval &&
         c->ActiveInHierarchy();
}

// A result handed from the network thread to a waiting routine.
template <class T>
class Pending {
 public:
  void Set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_.has_value();
  }
  T Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

// Dotted decimal, four numbers 0..255.
bool IsIpv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// What the panel says of a name the server would refuse; empty for a name it
// takes. The computer seats' prefix only bars a new account: no account
// holds one, and the server says so when it is tried.
std::string_view NameProblemShown(std::string_view name, bool create) {
  const Protocol::NameProblem problem = Protocol::NameProblemOf(name);
  if (problem == Protocol::NameProblem::Reserved && !create) return {};
  return Protocol::NameProblemText(problem);
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

void OnlineSignIn::BindOnline(plat::Binder& b) {
  b.Element("UserNameOnline", UserNameOnline);
  b.Element("PasswordOnline", PasswordOnline);
  b.Element("UsernameSignIn", UsernameSignIn);
  b.Element("PasswordSignIn", PasswordSignIn);
  b.Element("ConfirmPasswordSignIn", ConfirmPasswordSignIn);
  b.Element("ButtonEnterOnlineMenu", ButtonEnterOnlineMenu);
  b.Element("ButtonSignIn", ButtonSignIn);
  b.Element("ErrorMessagesOnline", ErrorMessagesOnline);
  b.Element("ErrorMessagesSignIn", ErrorMessagesSignIn);
  b.Handler("OnButtonEnterOnlineMenu", [this] { OnButtonEnterOnlineMenu(); });
  b.Handler("OnButtonSignIn", [this] { OnButtonSignIn(); });
  // Every field's editing ends here; only Enter submits.
  b.Handler("OnEndEditEnterOnline", [this] {
    if (plat::GetInput().EditEndedByEnter()) PressByKey(ButtonEnterOnlineMenu);
  });
  b.Handler("OnEndEditSignIn", [this] {
    if (plat::GetInput().EditEndedByEnter()) PressByKey(ButtonSignIn);
  });
}

void OnlineSignIn::PressByKey(plat::Control* button) {
  if (Pressable(button) && button->onClick) button->onClick();
}

void OnlineSignIn::ClearPasswords(bool create) {
  const std::array<plat::Control*, 2> fields =
      create ? std::array<plat::Control*, 2>{PasswordSignIn, ConfirmPasswordSignIn}
             : std::array<plat::Control*, 2>{PasswordOnline, nullptr};
  for (plat::Control* field : fields)
    if (field) field->text.clear();
}

void OnlineSignIn::OnButtonEnterOnlineMenu() { EnterServer(); }
void OnlineSignIn::OnButtonSignIn() { SignInServer(); }

void OnlineSignIn::EnterServer() {
  const std::string user = TextOf(UserNameOnline);
  if (user.empty() || TextOf(PasswordOnline).empty()) {
    ErrorMessagesOnlinestring = kFillIn;
  } else if (const std::string_view problem = NameProblemShown(user, false); !problem.empty()) {
    ErrorMessagesOnlinestring = problem;
  } else {
    plat::GetEngine().StartRoutine(this, GettingIPServerForEntering());
    return;
  }
  ClearPasswords(false);
}

void OnlineSignIn::SignInServer() {
  const std::string user = TextOf(UsernameSignIn), password = TextOf(PasswordSignIn);
  if (user.empty() || password.empty()) {
    ErrorMessagesSignInString = kFillIn;
  } else if (TextOf(ConfirmPasswordSignIn) != password) {
    ErrorMessagesSignInString = kNoMatch;
  } else if (user.find_first_of("/&") != std::string::npos ||
             password.find_first_of("/&") != std::string::npos) {
    ErrorMessagesSignInString = kBadSymbol;
  } else if (const std::string_view problem = NameProblemShown(user, true); !problem.empty()) {
    ErrorMessagesSignInString = problem;
  } else {
    plat::GetEngine().StartRoutine(this, GettingIPServerForSigning());
    return;
  }
  ClearPasswords(true);
}

plat::Routine OnlineSignIn::GettingIPServerForEntering() { return Attempt(false); }
plat::Routine OnlineSignIn::GettingIPServerForSigning() { return Attempt(true); }

plat::Routine OnlineSignIn::Attempt(bool create) {
  User::SetPoster(plat::GetEngine().Poster());
  const std::optional<Online::ServerPlace> place = Online::Resolve();
  if (!place) {
    PanelMessage(create) = kServerOff;
    co_return;
  }
  auto reply = std::make_shared<Pending<std::optional<std::string>>>();
  User::Net().HttpGet(place->directory, [reply](std::optional<std::string> body) {
    reply->Set(std::move(body));
    User::Wake();
  });
  // Named: g++ 12 destroys a temporary awaiter twice.
  plat::WaitUntil directory{[reply] { return reply->Done(); }};
  co_await directory;
  const std::string body = reply->Take().value_or("");
  if (body.empty()) {
    PanelMessage(create) = kServerOff;
    co_return;
  }
  const std::string ip(Trimmed(body));
  // Not an address: the attempt ends without a word.
  if (!IsIpv4(ip)) co_return;

  // Asynchronous with a limit, so the window keeps drawing while it waits.
  auto connected = std::make_shared<Pending<std::shared_ptr<plat::TcpConnection>>>();
  User::Net().ConnectTcp(ip, place->gamePort, kConnectLimit,
                         [connected](std::shared_ptr<plat::TcpConnection> c) {
                           connected->Set(std::move(c));
                           User::Wake();
                         });
  plat::WaitUntil connecting{[connected] { return connected->Done(); }};
  co_await connecting;
  std::shared_ptr<plat::TcpConnection> connection = connected->Take();
  if (!connection) {
    PanelMessage(create) = kIpNotAllowed;
    co_return;
  }
  // The field may have changed while the server was sought: what goes out
  // is checked as it goes.
  const std::string user = TextOf(create ? UsernameSignIn : UserNameOnline);
  if (const std::string_view problem = NameProblemShown(user, create); !problem.empty()) {
    connection->Close();
    PanelMessage(create) = problem;
    ClearPasswords(create);
    co_return;
  }
  User::ReplaceSocket(connection);
  User::AnnounceExtension = place->extension;
  User::IpServer = ip;
  User::GamePort = place->gamePort;
  User::UserName = user;
  User::Password = TextOf(create ? PasswordSignIn : PasswordOnline);
  User::SendTCP(Protocol::WriteSignIn(
      {create, User::UserName, User::Password, std::string(Protocol::kVersion)}));
  User::PostRead(false);
  if (!User::OpenUDP(ip, place->gamePort)) {
    PanelMessage(create) = kIpNotAllowed;
    co_return;
  }
  plat::GetEngine().StartRoutine(this, ConnectUDP());
}

plat::Routine OnlineSignIn::ConnectUDP() { return User::UdpHandshake(); }

void OnlineSignIn::UpdateOnline() {
  // Enter that no field or focused button took; one panel is shown at a time.
  if (plat::GetInput().KeyPressed(plat::Key::Enter)) {
    if (Pressable(ButtonEnterOnlineMenu))
      PressByKey(ButtonEnterOnlineMenu);
    else
      PressByKey(ButtonSignIn);
  }
  if (ErrorMessagesOnline) ErrorMessagesOnline->text = ErrorMessagesOnlinestring;
  if (ErrorMessagesSignIn) ErrorMessagesSignIn->text = ErrorMessagesSignInString;
  if (!User::FotoProfilo.empty() && User::UDPConnected && !lobbyRequested) {
    lobbyRequested = true;
    plat::GetEngine().LoadScreen("MenuOnline");
  }
  for (const std::string& message : User::GetMessaggiTCP()) HandleOnlineMessage(message);
  // Whatever came ("UDPConnected" alone, half a message), the next read is
  // posted once the last one is done.
  User::PostRead(false);
}

void OnlineSignIn::HandleOnlineMessage(const std::string& message) {
  plat::DebugLog("TCP Received: " + message);
  Protocol::Unreadable unreadable;
  const std::optional<Protocol::ServerMessage> reply = Protocol::ParseServer(message, &unreadable);
  if (!reply) {
    // Skipped alone: the rest of its batch is still handled.
    if (unreadable.meant && std::holds_alternative<Protocol::Profile>(*unreadable.meant))
      plat::DebugLog("Skipped a malformed profile reply");
    return;
  }
  std::visit(
      Protocol::Overloaded{
          [](const Protocol::Profile& profile) {
            User::FotoProfilo = profile.fotoProfilo;
            User::FotoProfiloPreferita = profile.fotoProfiloPreferita;
            User::Trofei = profile.trofei;
            User::Money = profile.money;
            User::skinPezzi = profile.skinPezzi;
            User::skinScacchiera = profile.skinScacchiera;
            User::PezziPreferiti = profile.pezziPreferiti;
            User::ScacchieraPreferita = profile.scacchieraPreferita;
            // Signed in: a server known to speak the protocol extension hears
            // that this game does (docs/protocol.md).
            User::Extension = false;
            if (User::AnnounceExtension) User::SendTCP(Protocol::WriteExtension({}));
          },
          [](const Protocol::ExtensionReply&) { User::Extension = true; },
          [this](const Protocol::ConnectionError& error) {
            // Refused for whatever reason, the name is not this game's to
            // claim an address for.
            User::EndUdpHandshake();
            // Whichever panel tried, its password was not taken.
            ClearPasswords(false);
            ClearPasswords(true);
            const std::optional<Protocol::Refusal> refusal = Protocol::RefusalOf(error.reason);
            if (!refusal) return;
            const std::string shown(Protocol::ShownText(*refusal));
            // Each refusal answers one panel's attempt; an old game hears it on both.
            switch (*refusal) {
              case Protocol::Refusal::UsernamePassword:
              case Protocol::Refusal::UserAlreadyIn:
                ErrorMessagesOnlinestring = shown;
                break;
              case Protocol::Refusal::UsernameSignin:
                ErrorMessagesSignInString = shown;
                break;
              case Protocol::Refusal::Version:
                ErrorMessagesOnlinestring = ErrorMessagesSignInString = shown;
                break;
            }
          },
          [](const Protocol::UdpConnected&) { User::UDPConnected = true; }, [](const auto&) {}},
      *reply);
}
