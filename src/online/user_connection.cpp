/*
 * Polls the signed-in session's TCP connection from a routine that runs for as long as the
 * component does, and draws a box with a Reconnect button while the last poll found the peer
 * closed. The button starts a second routine, which connects in the background, waits frame by
 * frame for the result, then swaps the new socket into User, signs in again and loads the lobby.
 * The connect completion and the waiting routine share one small locked record, and the rest of
 * the session state lives in User's static fields.
 */
#include "online/user_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "online/user.h"
#include "protocol/protocol.h"

namespace {

using namespace std::chrono_literals;

UserConnection* instance = nullptr;

plat::GuiSkin BoxSkin() {
  plat::GuiSkin s;
  s.boxColor = {24, 30, 48, 240};
  s.buttonColor = {58, 110, 190, 255};
  s.buttonHoverColor = {78, 130, 210, 255};
  return s;
}

// Result of one connect attempt. `done` is separate from `connection` because a failed attempt
// also finishes, with a null pointer.
struct PendingConnection {
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<plat::TcpConnection> connection;
};

}  // namespace

float UserConnection::checkSeconds = 10.0f;

UserConnection::UserConnection() : skin(BoxSkin()) { instance = this; }

UserConnection::~UserConnection() {
  // A later instance may have taken the slot in its constructor, so only the current holder
  // empties it.
  if (instance == this) instance = nullptr;
}

UserConnection* UserConnection::Instance() { return instance; }

void UserConnection::AddTo(plat::Screen& screen) {
  if (instance) return;
  screen.Add<UserConnection>();
}

void UserConnection::Start() {
  connesso = true;
  plat::GetEngine().KeepAcrossScreens(this);
  // Started here: nothing else would ever start the check.
  plat::GetEngine().StartRoutine(this, connection());
}

plat::Routine UserConnection::connection() {
  for (;;) {
    // CloseSession empties FotoProfilo, so a session the player left, or one with no profile yet,
    // counts as connected and shows no box.
    if (User::socket && !User::FotoProfilo.empty())
      connesso = !User::socket->PeerClosed();
    else
      connesso = true;
    const plat::WaitSeconds pause{checkSeconds};
    co_await pause;
  }
}

void UserConnection::OnGUI() {
  if (connesso) return;
  plat::Engine& engine = plat::GetEngine();
  const int w = engine.ScreenWidth(), h = engine.ScreenHeight();
  // The box as drawn on a phone, smaller only where the window is too small for it.
  const float s = std::min(1.0f, std::min(w, h) / 700.0f);
  // In a 1280 by 560 window s is 560 / 700 = 0.8, so the 600 wide box becomes 480 and the font 24;
  // the font stops shrinking at 16.
  auto px = [s](int v) { return static_cast<int>(std::lround(v * s)); };
  plat::Gui& gui = plat::GetGui();
  plat::GuiSkin shown = skin;
  shown.fontSize = std::max(16, px(30));
  gui.PushSkin(shown);
  {
    plat::GuiElementScope box(gui, plat::GuiElement{"ConnectionDropped", "", true});
    gui.Box({w / 2 - px(300), h / 2 - px(100), px(600), px(200)});
    gui.Label({w / 2 - px(300), h / 2 - px(50), px(600), px(50)}, "Your connecton drop down");
    // Never shorter than a finger needs.
    if (gui.Button({w / 2 - px(100), h / 2 + px(10), px(200), 40}, "Reconnect")) Reconnect();
  }
  gui.PopSkin();
}

void UserConnection::Reconnect() {
  if (reconnecting || User::IpServer.empty()) return;
  reconnecting = true;
  plat::GetEngine().StartRoutine(this, Reconnecting());
}

plat::Routine UserConnection::Reconnecting() {
  User::SetPoster(plat::GetEngine().Poster());
  // CloseSession raises this number, so a value that differs after the wait means the session
  // ended during the connect.
  const uint64_t session = User::SessionNumber();
  auto pending = std::make_shared<PendingConnection>();
  // The completion holds `pending` by shared pointer and not `this`, so the record outlives
  // whichever side finishes first.
  User::Net().ConnectTcp(User::IpServer, User::GamePort, 5000ms,
                         [pending](std::shared_ptr<plat::TcpConnection> c) {
                           {
                             std::lock_guard<std::mutex> lock(pending->mutex);
                             pending->done = true;
                             pending->connection = std::move(c);
                           }
                           User::Wake();
                         });
  // Named: g++ 12 destroys a temporary awaiter twice.
  plat::WaitUntil connecting{[pending] {
    std::lock_guard<std::mutex> lock(pending->mutex);
    return pending->done;
  }};
  co_await connecting;
  // Cleared on success and failure alike, so the button can start another attempt.
  reconnecting = false;
  std::shared_ptr<plat::TcpConnection> c;
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    c = pending->connection;
  }
  // A server still away: everything stays, the box too.
  if (!c) co_return;
  // The player left the lobby meanwhile: the session stays closed.
  if (User::SessionNumber() != session) {
    c->Close();
    co_return;
  }
  // Must come before SendTCP, which writes to whatever socket is current.
  User::ReplaceSocket(c);
  User::SendTCP(Protocol::WriteSignIn(
      {false, User::UserName, User::Password, std::string(Protocol::kVersion)}));
  // A restarted server knows no UDP endpoint: confirm it again.
  User::UDPConnected = false;
  // The handshake loops only while UDPConnected is false, hence the reset just before it.
  plat::GetEngine().StartRoutine(this, ConfirmUDP());
  plat::GetEngine().LoadScreen("MenuOnline");
}

plat::Routine UserConnection::ConfirmUDP() { return User::UdpHandshake(); }

void UserConnection::OnApplicationQuit() {
  if (User::socket) User::socket->Close();
}
