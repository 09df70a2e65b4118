#include "match/manager_play_offline.h"

#include <optional>

#include "match/board_view.h"
#include "match/shared_play_offline.h"
#include "menu/settings.h"
#include "platform/log.h"
#include "replay/replay_file.h"
#include "rules/history.h"
#include "rules/utili.h"

namespace {
constexpr float kNoticeSeconds = 6.0f;
constexpr float kUntilPlayGoesOn = -1.0f;

// The square under this frame's press on the board of the last GUI pass;
// nothing off the squares or before any board was drawn.
std::optional<BoardView::Square> PressedSquare(const plat::Input& input) {
  const plat::Vec2 gui = GuiPointFromPointer(input.PointerPosition(), plat::GetEngine().ScreenHeight());
  return SharedPlayOffline.vista.SquareAt(gui);
}
}  // namespace

void ManagerPlayOffline::Bind(plat::Binder& binder) {
  binder.Handler("ButtonBackOnClick", [this] { ButtonBackOnClick(); });
  binder.Handler("ButtonExitOnClick", [this] { ButtonExitOnClick(); });
  binder.Element("Message", messageLabel_);
}

void ManagerPlayOffline::Start() {
  plat::GetEngine().KeepDisplayAwake();
  SharedPlayOfflineState& s = SharedPlayOffline;
  s.turn = 0;
  s.checkState = CheckState::None;
  s.selezionePromozionePedoni = false;
  s.PezziMangiati.clear();
  s.FinePartita = false;
  ReportRebuild(s.RebuildFromHistory());
  if (message_.empty() && messageLabel_) messageLabel_->SetActive(false);
}

void ManagerPlayOffline::ReportRebuild(const RebuildReport& report) {
  if (!report.error) return;
  // The player needs to know what happened, not the character at fault.
  plat::DebugLog("Move history could not be rebuilt: " + *report.error);
  std::string text;
  if (!report.positionLaidOut)
    text = "Damaged match: the position could not be set up.";
  else if (report.keptMoves == 0)
    text = "Damaged move history: the match starts from the beginning.";
  else
    text = "Damaged move history: the match goes on after move " +
           std::to_string(report.keptMoves) + ".";
  ShowMessage(std::move(text), kNoticeSeconds);
}

void ManagerPlayOffline::ShowMessage(std::string text, float seconds) {
  message_ = std::move(text);
  messageSecondsLeft_ = seconds;
  if (messageLabel_) {
    messageLabel_->text = message_;
    messageLabel_->SetActive(!message_.empty());
  }
}

void ManagerPlayOffline::Update() {
  const plat::Input& input = plat::GetInput();
  HandleBoardPress();
  RunClock(input.FrameDuration());
  if (messageSecondsLeft_ > 0) {
    messageSecondsLeft_ -= input.FrameDuration();
    if (messageSecondsLeft_ <= 0) ShowMessage("", 0);
  }
}

void ManagerPlayOffline::HandleBoardPress() {
  SharedPlayOfflineState& s = SharedPlayOffline;
  const plat::Input& input = plat::GetInput();
  if (s.selezionePromozionePedoni || s.FinePartita || s.checkState == CheckState::Stallo ||
      !input.PointerPressedThisFrame())
    return;
  const std::optional<BoardView::Square> square = PressedSquare(input);
  if (!square) return;
  const int x = square->x;
  const int y = square->y;

  if (messageSecondsLeft_ < 0) ShowMessage("", 0);
  const Vector2 pressed{static_cast<float>(x), static_cast<float>(y)};
  if (s.Scacchiera[x][y].cerchioPerSpostamenti) {
    s.Movimento(x, y);
  } else if (s.casellaSelezionata != pressed) {
    s.casellaSelezionata = pressed;
    s.MostraPossibiliMovimenti(x, y);
  } else {
    s.casellaSelezionata.reset();
    s.ClearMarkers();
  }
}

void ManagerPlayOffline::RunClock(float frameSeconds) {
  SharedPlayOfflineState& s = SharedPlayOffline;
  if (!s.withTime || s.FinePartita || s.checkState == CheckState::Stallo ||
      s.checkState == CheckState::ScaccoMattoNero || s.checkState == CheckState::ScaccoMattoBianco)
    return;
  int32_t& left = s.ArmyClock(s.turn);
  if (left >= 1) {
    left = SaturatingAdd(left, -clock_.TakeMilliseconds(frameSeconds));
    return;
  }
  left = 0;
  s.FinePartita = true;
  s.checkState = s.turn % 2 == 0 ? CheckState::ScaccoMattoBianco : CheckState::ScaccoMattoNero;
}

void ManagerPlayOffline::ButtonBackOnClick() {
  SharedPlayOfflineState& s = SharedPlayOffline;
  if (s.selezionePromozionePedoni || s.CronologiaMovimenti().empty()) return;
  if (messageSecondsLeft_ < 0) ShowMessage("", 0);
  s.SetCronologiaMovimenti(History::RemoveLast(s.CronologiaMovimenti()));

  // The assignment above may have recorded one clock entry; dropping the last
  // two pieces removes it together with the undone move's own entry.
  std::vector<std::string_view> pieces;
  std::string_view rest = s.cronologiaTempi;
  while (true) {
    size_t amp = rest.find('&');
    pieces.push_back(rest.substr(0, amp));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  std::string trimmed;
  for (size_t i = 0; i + 2 < pieces.size(); ++i) {
    if (i > 0) trimmed += '&';
    trimmed += pieces[i];
  }
  s.cronologiaTempi = std::move(trimmed);

  ReportRebuild(s.RebuildFromHistory());
  s.ClearMarkers();
}

void ManagerPlayOffline::ButtonExitOnClick() {
  SharedPlayOfflineState& s = SharedPlayOffline;
  // Saving now would store a pawn that stays unpromoted on the last rank for
  // good; the chooser on screen shows why nothing happens.
  if (s.selezionePromozionePedoni) return;

  if (!s.CronologiaMovimenti().empty()) {
    // The list must hold the file's replays before the file is rewritten from it.
    if (!Settings.replaysRead) {
      ReplayLoadResult loaded = LoadReplays();
      if (loaded.error) {
        ShowMessage("Could not save the replay: " + *loaded.error + ".", kUntilPlayGoesOn);
        return;
      }
    }
    const plat::LocalDate today = plat::GetStorage().Today();
    Replay replay;
    replay.nome = "Match" + std::to_string(Settings.replays.size() + 1);
    replay.data = Date{today.day, today.month, today.year};
    replay.formazioneBianchi = s.formazioneBianchi;
    replay.formazioneNeri = s.formazioneNeri;
    replay.cronologiaMovimenti = s.CronologiaMovimenti();
    replay.timeStart = timeStart.value_or("0");
    replay.timeAddedInATurn = std::to_string(s.TimeAddedInATurn);
    replay.cronologiaTempi = s.cronologiaTempi;
    Settings.replays.push_back(std::move(replay));
    if (std::optional<std::string> error = Utili::SalvaReplay()) {
      // The list keeps matching the file; pressing exit again retries with
      // the match as it then stands.
      Settings.replays.pop_back();
      ShowMessage("Could not save the replay: " + *error, kUntilPlayGoesOn);
      return;
    }
  }
  plat::GetEngine().LoadScreen("Menu");
}
