#include "match/manager_play_offline.h"

#include <optional>

#include "match/board_view.h"
#include "match/shared_play_offline.h"
#include "menu/settings.h"
#include "platform/log.h"
#include "replay/replay_file.h"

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

ManagerPlayOffline::ManagerPlayOffline() : authority_(SharedPlayOffline) {
  SharedPlayOffline.authority = &authority_;
}

ManagerPlayOffline::~ManagerPlayOffline() {
  if (SharedPlayOffline.authority == &authority_) SharedPlayOffline.authority = nullptr;
}

void ManagerPlayOffline::Start() {
  plat::GetEngine().KeepDisplayAwake();
  // Loaded without arguments (a test, a bare --screen): a new match without clocks.
  const PlayOfflineStart* given = plat::GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  const PlayOfflineStart start = given ? *given : PlayOfflineStart{};
  timeStart = start.timeStart;
  BuildReport report;
  SharedPlayOffline.Begin(Partita::Build(start.match, &report));
  ReportBuild(report);
  if (message_.empty() && messageLabel_) messageLabel_->SetActive(false);
}

void ManagerPlayOffline::ReportBuild(const BuildReport& report) {
  if (!report.damaged) return;
  // The player needs to know what happened, not the character at fault.
  plat::DebugLog("Move history could not be rebuilt: " + report.reason);
  std::string text;
  if (report.keptMoves == 0)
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
  authority_.Update(input.FrameDuration());
  if (messageSecondsLeft_ > 0) {
    messageSecondsLeft_ -= input.FrameDuration();
    if (messageSecondsLeft_ <= 0) ShowMessage("", 0);
  }
}

void ManagerPlayOffline::HandleBoardPress() {
  const plat::Input& input = plat::GetInput();
  if (!input.PointerPressedThisFrame()) return;
  const std::optional<BoardView::Square> square = PressedSquare(input);
  if (!square) return;
  if (authority_.SquarePressed(Engine::Sq(square->x, square->y)) && messageSecondsLeft_ < 0)
    ShowMessage("", 0);
}

void ManagerPlayOffline::ButtonBackOnClick() {
  if (authority_.TakeBackRequested() && messageSecondsLeft_ < 0) ShowMessage("", 0);
}

void ManagerPlayOffline::ButtonExitOnClick() {
  const SharedPlayOfflineState& s = SharedPlayOffline;
  // Saving now would store a pawn that stays unpromoted on the last rank for
  // good; the chooser on screen shows why nothing happens.
  if (s.selezionePromozionePedoni()) return;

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
    replay.formazioneBianchi = s.formazioneBianchi();
    replay.formazioneNeri = s.formazioneNeri();
    replay.cronologiaMovimenti = s.CronologiaMovimenti();
    replay.timeStart = timeStart.value_or("0");
    replay.timeAddedInATurn = std::to_string(s.TimeAddedInATurn());
    replay.cronologiaTempi = s.cronologiaTempi();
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
