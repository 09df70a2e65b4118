#include "online/menu_online.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "online/settings_online.h"
#include "online/user.h"
#include "online/user_connection.h"
#include "platform/log.h"
#include "protocol/names.h"
#include "protocol/protocol.h"

namespace {

constexpr const char* kNoSeat = "The match found has no seat for you";

// Control pointers begin as null, so the lobby writes to its controls through these two checks.
void SetInteractable(plat::Control* c, bool value) {
  if (c) c->interactable = value;
}
void SetText(plat::Control* c, const std::string& text) {
  if (c) c->text = text;
}

}  // namespace

void MenuOnline::Bind(plat::Binder& b) {
  b.Element("PanelObject", PanelObject);
  b.Element("PlayObject", PlayObject);
  b.Element("MatchmakingObject", MatchmakingObject);
  b.Element("UsernameText", UsernameText);
  b.Element("TrofeiSingoloText", TrofeiSingoloText);
  b.Element("TrofeiCoppiaText", TrofeiCoppiaText);
  b.Element("RoomNamePlayText", RoomNamePlayText);
  b.Element("UtentiMatchMakingText", UtentiMatchMakingText);
  b.Element("RankedPlayButton", RankedPlayButton);
  b.Element("NormalPlayButton", NormalPlayButton);
  b.Element("Button1Plus0", Button1Plus0);
  b.Element("Button3Plus0", Button3Plus0);
  b.Element("Button5Plus0", Button5Plus0);
  b.Element("Button5Plus3", Button5Plus3);
  b.Element("Button10Plus0", Button10Plus0);
  b.Element("Button15Plus15", Button15Plus15);
  b.Element("ButtonPlay", ButtonPlay);
  b.Element("LobbyMessageText", LobbyMessageText);
  b.Element("ButtonBackLobby", ButtonBackLobby);
  b.Element("ButtonSignOut", ButtonSignOut);
  b.Element("ButtonCancelMatchmaking", ButtonCancelMatchmaking);
  b.Element("ButtonPlayMenu", ButtonPlayMenu);
  b.Element("ButtonFriendsMenu", ButtonFriendsMenu);
  b.Element("ButtonRankingMenu", ButtonRankingMenu);
  b.Element("ButtonSupportMe", ButtonSupportMe);
  b.Handler("ButtonRankingMenuOnClick", [this] { ButtonRankingMenuOnClick(); });
  b.Handler("ButtonRankedPlayOnClick", [this] { ButtonRankedPlayOnClick(); });
  b.Handler("ButtonNormalPlayOnClick", [this] { ButtonNormalPlayOnClick(); });
  b.Handler("Button1e0PlayOnClick", [this] { Button1e0PlayOnClick(); });
  b.Handler("Button3e0PlayOnClick", [this] { Button3e0PlayOnClick(); });
  b.Handler("Button5e0PlayOnClick", [this] { Button5e0PlayOnClick(); });
  b.Handler("Button5e3PlayOnClick", [this] { Button5e3PlayOnClick(); });
  b.Handler("Button10e0PlayOnClick", [this] { Button10e0PlayOnClick(); });
  b.Handler("Button15e15PlayOnClick", [this] { Button15e15PlayOnClick(); });
  b.Handler("ButtonPlayPlayOnClick", [this] { ButtonPlayPlayOnClick(); });
  b.Handler("ButtonBackLobbyOnClick", [this] { ButtonBackLobbyOnClick(); });
  b.Handler("ButtonSignOutOnClick", [this] { ButtonSignOutOnClick(); });
  b.Handler("ButtonCancelMatchmakingOnClick", [this] { ButtonCancelMatchmakingOnClick(); });
  // Places for what a later version offers.
  for (const char* none :
       {"ButtonPlayMenuOnClick", "ButtonFriendsMenuOnClick", "ButtonSupportMeOnClick"})
    b.Handler(none, [] {});
}

void MenuOnline::Start() {
  User::SetPoster(plat::GetEngine().Poster());
  ranked = false;
  tipologiaPartita = tipologiePartita::quindici15;
  partitaStart = false;
  SetText(UsernameText, User::UserName);
  SetText(TrofeiSingoloText, std::to_string(User::Trofei));
  SetText(TrofeiCoppiaText, "0");
  // Slot 0 is the room's owner, here the local player; the other three start empty.
  room = {User::UserName, "", "", ""};
  CreatingRoom();
}

// The trophy count is copied when the room is opened, and matchmaking later sends this copy rather
// than the current one.
void MenuOnline::CreatingRoom() {
  trofeiRoom = User::Trofei;
  User::SendTCP(Protocol::WriteCreateRoom({User::UserName}));
  User::PostRead(true);
}

// Sends the complete set-up, not just the change, so one message is enough after any choice. The
// time control goes out as its enum number: cinque3 is sent as 3.
void MenuOnline::ModifyRoom() {
  Protocol::ModifyRoom m;
  m.room = codiceRoom;
  m.timeControl = static_cast<int32_t>(tipologiaPartita);
  m.ranked = ranked;
  m.members = room;
  User::SendTCP(Protocol::WriteModifyRoom(m));
}

// The chosen button goes inactive and its counterpart active, so the pair shows the current choice
// and the same one can't be pressed twice.
void MenuOnline::ButtonRankedPlayOnClick() {
  ranked = true;
  SetInteractable(RankedPlayButton, false);
  SetInteractable(NormalPlayButton, true);
  ModifyRoom();
}

void MenuOnline::ButtonNormalPlayOnClick() {
  ranked = false;
  SetInteractable(RankedPlayButton, true);
  SetInteractable(NormalPlayButton, false);
  ModifyRoom();
}

// The choice's number is also its index among the buttons: for cinque3 (3) buttons[3],
// Button5Plus3, goes inactive and the other five become active.
void MenuOnline::ChooseTime(tipologiePartita choice) {
  const std::array<plat::Control*, 6> buttons = TimeButtons();
  for (size_t i = 0; i < buttons.size(); ++i)
    SetInteractable(buttons[i], static_cast<int32_t>(i) != static_cast<int32_t>(choice));
  tipologiaPartita = choice;
  ModifyRoom();
}

void MenuOnline::ButtonPlayPlayOnClick() {
  if (!room[2].empty() || !room[3].empty()) return;
  User::SendTCP(Protocol::WriteMatchmaking({codiceRoom, trofeiRoom}));
  SetText(LobbyMessageText, "");
  if (PanelObject) PanelObject->SetActive(false);
  if (PlayObject) PlayObject->SetActive(false);
  if (MatchmakingObject) MatchmakingObject->SetActive(true);
}

void MenuOnline::ButtonCancelMatchmakingOnClick() {
  // The original protocol has no way out of the queue short of leaving the
  // server: such a server keeps the player queued, and a match it finds
  // later still opens, as it always did.
  if (User::Extension) User::SendTCP(Protocol::WriteUnqueue({codiceRoom}));
  ShowRoom();
}

void MenuOnline::ButtonRankingMenuOnClick() {
  if (!User::Extension) return;
  User::SendTCP(Protocol::WriteRankingRequest({}));
  rankingOpen_ = true;
  ranking_.reset();
}

void MenuOnline::OnGUI() {
  if (!rankingOpen_ || left) return;
  plat::Engine& engine = plat::GetEngine();
  const int w = engine.ScreenWidth(), h = engine.ScreenHeight();
  const int row = std::max(28, std::min(w, h) / 18);
  const int boxW = std::min(w - row, row * 16);
  const int boxH = h - 2 * row;
  const int x0 = (w - boxW) / 2, top = row;
  plat::Gui& gui = plat::GetGui();
  plat::GuiSkin skin;
  // Opaque: the lobby under it must not show through the list.
  skin.boxColor = {18, 22, 34, 252};
  skin.fontSize = std::max(14, row * 2 / 3);
  gui.PushSkin(skin);
  plat::TextStyle title;
  title.size = std::max(16, row * 4 / 5);
  title.bold = true;
  title.align = plat::Align::Center;
  plat::TextStyle line;
  line.size = skin.fontSize;
  line.wrap = false;
  plat::TextStyle number = line;
  number.align = plat::Align::Right;
  plat::TextStyle own = line;
  own.align = plat::Align::Center;
  own.bold = true;
  {
    plat::GuiElementScope panel(gui, plat::GuiElement{"Ranking", "", true});
    gui.Box({x0, top, boxW, boxH});
    gui.Label({x0, top + row / 2, boxW, row}, "Ranking", &title);
    int y = top + 2 * row;
    // Below the list: the player's own place and Close.
    const int rows = std::max(0, (boxH - 6 * row) / row);
    if (!ranking_) {
      gui.Label({x0, y, boxW, row}, "Loading...", &own);
    } else {
      for (size_t i = 0; i < ranking_->top.size() && static_cast<int>(i) < rows; ++i, y += row) {
        const auto& e = ranking_->top[i];
        gui.Label({x0 + row, y, boxW - 5 * row, row}, std::to_string(i + 1) + ". " + e.name, &line);
        gui.Label({x0 + boxW - 4 * row, y, 3 * row, row}, std::to_string(e.trophies), &number);
      }
      const std::string you = ranking_->place > 0
                                  ? "Your place: " + std::to_string(ranking_->place) + ", " +
                                        std::to_string(ranking_->trophies) + " trophies"
                                  : "You are not ranked yet";
      gui.Label({x0, top + boxH - 7 * row / 2, boxW, row}, you, &own);
    }
    if (gui.Button({x0 + boxW / 2 - 3 * row, top + boxH - 2 * row, 6 * row, row * 3 / 2}, "Close"))
      rankingOpen_ = false;
  }
  gui.PopSkin();
}

void MenuOnline::ShowRoom() {
  if (PanelObject) PanelObject->SetActive(true);
  if (PlayObject) PlayObject->SetActive(true);
  if (MatchmakingObject) MatchmakingObject->SetActive(false);
}

void MenuOnline::Leave(bool signOut) {
  if (matchRequested || left) return;  // another screen is on its way
  left = true;
  if (signOut)
    User::SignOut();
  else
    User::CloseSession();
  // A box about the connection lost is about the session just left.
  if (UserConnection* monitor = UserConnection::Instance()) monitor->connesso = true;
  plat::GetEngine().LoadScreen("Menu");
}

void MenuOnline::Update() {
  // The back key closes the leaderboard first, then leaves the lobby.
  if (plat::GetInput().BackKeyDown()) {
    if (rankingOpen_)
      rankingOpen_ = false;
    else
      Leave(false);
  }
  if (left) return;
  // The bottom row's Play (this lobby), Friends and Support do nothing yet:
  // not shown. The leaderboard is the extension's.
  if (ButtonPlayMenu) ButtonPlayMenu->SetActive(false);
  if (ButtonFriendsMenu) ButtonFriendsMenu->SetActive(false);
  if (ButtonSupportMe) ButtonSupportMe->SetActive(false);
  if (ButtonRankingMenu) ButtonRankingMenu->SetActive(User::Extension);
  SetText(RoomNamePlayText, room[0] + "'s room");
  SetText(UtentiMatchMakingText, std::to_string(numeroPlayerMatchMaking) + "/4");
  if (!Protocol::SameName(room[0], User::UserName)) {
    SetInteractable(ButtonPlay, false);
    for (plat::Control* b : TimeButtons()) SetInteractable(b, false);
  }
  if (partitaStart && !matchRequested) {
    matchRequested = true;
    plat::GetEngine().LoadScreen("PlayOnline");
  }
  // A read the menu left outstanding ends before the lobby's chain can begin.
  User::PostRead(true);
  TCPMessages();
  UDPMessages();
}

void MenuOnline::TCPMessages() {
  for (const std::string& message : User::GetMessaggiTCP()) HandleMessage(message);
}

void MenuOnline::HandleMessage(const std::string& message) {
  plat::DebugLog(message);
  Protocol::Unreadable unreadable;
  const std::optional<Protocol::ServerMessage> reply = Protocol::ParseServer(message, &unreadable);
  if (!reply) {
    if (unreadable.meant)
      std::visit(Protocol::Overloaded{[](const Protocol::CreateRoomReply&) {
                                        plat::DebugLog("Skipped a malformed createRoom reply");
                                      },
                                      [](const Protocol::MatchMakingReply&) {
                                        plat::DebugLog("Skipped a malformed matchMaking report");
                                      },
                                      [](const Protocol::GameInfo&) {
                                        plat::DebugLog("Skipped a malformed gameInfo");
                                      },
                                      [](const auto&) {}},
                 *unreadable.meant);
    return;
  }
  std::visit(Protocol::Overloaded{
                 [this](const Protocol::CreateRoomReply& r) { codiceRoom = r.room; },
                 [this](const Protocol::MatchMakingReply& r) { numeroPlayerMatchMaking = r.found; },
                 [this](const Protocol::MatchFound&) {
                   // The opening of a match that is not this player's.
                   if (std::exchange(foreignMatch, false)) return;
                   partitaStart = true;
                 },
                 // After a Reconnect a refusal is heard here.
                 [](const Protocol::ConnectionError&) { User::EndUdpHandshake(); },
                 // After a Reconnect the link is confirmed again here.
                 [](const Protocol::UdpConnected&) { User::UDPConnected = true; },
                 // The answer to the announcement may come after the sign-in screen.
                 [](const Protocol::ExtensionReply&) { User::Extension = true; },
                 [this](const Protocol::RankingReply& r) { ranking_ = r; },
                 // A rated match moved them while this lobby shows.
                 [this](const Protocol::TrophiesNotice& t) {
                   User::Trofei = t.trophies;
                   trofeiRoom = t.trophies;
                   SetText(TrofeiSingoloText, std::to_string(t.trophies));
                 },
                 // What follows the opening of a match is the match screen's.
                 [this, &message](const Protocol::LeaverNotice&) { KeepForMatch(message); },
                 [this, &message](const Protocol::ReturnNotice&) { KeepForMatch(message); },
                 [this, &message](const Protocol::DrawNotice&) { KeepForMatch(message); },
                 [this, &message](const Protocol::MatchEnded&) { KeepForMatch(message); },
                 [this](const Protocol::GameInfo& info) {
                   if (!ApplyGameInfo(info)) {
                     NotOurMatch(info);
                     return;
                   }
                   foreignMatch = false;
                   gameInfoHandled = true;
                 },
                 [](const auto&) {}},
             *reply);
}

void MenuOnline::KeepForMatch(const std::string& message) {
  if (partitaStart) User::KeepForMatch(message);
}

// No seat of the match holds this player's name: playing any of them would
// move another's pieces and read the result from the wrong side. The search
// is over as far as the server is concerned, so the room shows again for the
// next one.
void MenuOnline::NotOurMatch(const Protocol::GameInfo& info) {
  plat::DebugLog("Match " + std::to_string(info.match) + " has no seat for " + User::UserName +
                 ": not played");
  foreignMatch = true;
  numeroPlayerMatchMaking = 0;
  ShowRoom();
  SetText(LobbyMessageText, kNoSeat);
}

void MenuOnline::UDPMessages() {
  // The new match's first state may already be queued: it is the match screen's.
  if (gameInfoHandled) return;
  // The result is dropped on purpose: taking the datagrams is what empties the queue before a
  // match.
  User::TakeMessaggiUDP();
}
