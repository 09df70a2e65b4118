#include "replay/manager_replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "ads/pubblicita.h"
#include "match/board_drawing.h"
#include "match/clock.h"
#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"
#include "menu/settings.h"
#include "replay/replay_file.h"
#include "rules/history.h"
#include "rules/partita.h"
#include "rules/utili.h"

namespace replay_view {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The clock entry k read as milliseconds, or nothing.
std::optional<int32_t> EntryMillis(std::string_view cronologiaTempi, int k) {
  if (k < 0) return std::nullopt;
  std::optional<std::string> e = History::ClockEntry(cronologiaTempi, k);
  if (!e) return std::nullopt;
  return ParseInt32(*e);
}

// The time of the army whose moves are the entries k, k - 2, ..., 0 or 1:
// the latest entry that reads as a number, else the starting time.
int32_t ArmyTime(std::string_view cronologiaTempi, int k, int32_t start) {
  for (; k >= 0; k -= 2)
    if (std::optional<int32_t> v = EntryMillis(cronologiaTempi, k)) return *v;
  return start;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> SecondsFieldToMillis(std::string_view text) {
  std::optional<int32_t> seconds = ParseInt32(text);
  if (!seconds) return std::nullopt;
  const int64_t ms = static_cast<int64_t>(*seconds) * 1000;
  if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(ms);
}

Clocks ClocksAt(std::string_view timeStart, std::string_view cronologiaTempi, int n) {
  const int32_t start = ParseInt32(timeStart).value_or(0);
  if (n <= 0) return {start, start};
  // Entry k belongs to move k + 1: White's for even k, Black's for odd k.
  const int last = n - 1;
  const int lastWhite = last % 2 == 0 ? last : last - 1;
  const int lastBlack = last % 2 == 1 ? last : last - 1;
  return {ArmyTime(cronologiaTempi, lastWhite, start), ArmyTime(cronologiaTempi, lastBlack, start)};
}

bool HasClockRecord(const Replay& replay) { return replay.timeStart != "0"; }

std::string CleanName(std::string_view typed) {
  std::string name(typed);
  for (char& c : name) {
    if (c == '/') c = '_';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return name;
}

std::string ClockHistoryPrefix(std::string_view cronologiaTempi, int n) {
  if (n <= 0) return "";
  return History::ClockPrefix(cronologiaTempi, n);
}

int MoveCount(std::string_view cronologiaMovimenti) {
  return static_cast<int>(cronologiaMovimenti.size() / 5);
}

MovesCheck CheckReplayMoves(const Replay& replay) {
  // The game only ever saves moves its players could make, so the history is
  // replayed the way the match played it; a promotion left open (the match was
  // left during the choice and continued) is no fault.
  MatchStart start;
  start.formazioneBianchi = replay.formazioneBianchi;
  start.formazioneNeri = replay.formazioneNeri;
  start.cronologiaMovimenti = replay.cronologiaMovimenti;
  const HistoryCheck check = Partita::Check(start);
  MovesCheck out;
  out.goodMoves = check.goodMoves;
  if (!check.problem.empty()) out.problem = check.problem;
  return out;
}

DialogLayout LayoutTimeDialog(int W, int H) {
  const int left = W / 2 - W / 4;
  DialogLayout d;
  d.box = {left, H / 2 - H / 4, W / 2, H / 2};
  d.title = {left, H / 2 - H / 4 + 50, W / 2, 150};
  d.whiteLabel = {left + 25, H / 2 - 75, W / 4, 75};
  d.whiteField = {W / 2 + 25, H / 2 - 75, W / 4 - 50, 50};
  d.blackLabel = {left + 25, H / 2 + 25, W / 4, 75};
  d.blackField = {W / 2 + 25, H / 2 + 25, W / 4 - 50, 50};
  d.addedLabel = {left + 25, H / 2 + 100, W / 4, 75};
  d.addedField = {W / 2 + 25, H / 2 + 100, W / 4 - 50, 50};
  d.play = {W / 2 - 50, H / 2 + H / 4 - 75, 100, 75};
  return d;
}

}  // namespace replay_view

// ---- The screen --------------------------------------------------------------

namespace {

void SetText(plat::Control* c, const std::string& text) {
  if (c) c->text = text;
}
void Show(plat::Control* c, bool shown) {
  if (c) c->SetActive(shown);
}

// The look of the time dialog: an opaque dark card over the board.
plat::GuiSkin DialogSkin(int h) {
  plat::GuiSkin skin;
  skin.boxColor = {22, 28, 46, 255};
  skin.buttonColor = {52, 64, 96, 255};
  skin.buttonHoverColor = {70, 84, 122, 255};
  skin.textColor = {244, 240, 228, 255};
  skin.fontSize = std::max(12, h * 30 / 1920);
  return skin;
}

constexpr const char* kMissingMessage = "This replay is no longer in the list.";

std::string DamagedAfter(int goodMoves) {
  return "This replay is damaged after move " + std::to_string(goodMoves) +
         ": it cannot be continued.";
}
std::string CannotShow(int goodMoves) {
  return "Move " + std::to_string(goodMoves + 1) + " is damaged: this position cannot be shown.";
}
constexpr const char* kNotSavedMessage = "The new name could not be saved.";

}  // namespace

void ManagerReplay::Bind(plat::Binder& binder) {
  binder.Handler("ButtonBackOnClick", [this] { ButtonBackOnClick(); });
  binder.Handler("ButtonFirstOnClick", [this] { ButtonFirstOnClick(); });
  binder.Handler("ButtonPreviewOnClick", [this] { ButtonPreviewOnClick(); });
  binder.Handler("ButtonNextOnClick", [this] { ButtonNextOnClick(); });
  binder.Handler("ButtonLastOnClick", [this] { ButtonLastOnClick(); });
  binder.Handler("ButtonPlayOnClick", [this] { ButtonPlayOnClick(); });
  binder.Handler("InputFieldOnEndEdit", [this] { InputFieldOnEndEdit(); });
  binder.Element("NomeReplay", NomeReplay);
  binder.Element("tempoBianco", tempoBianco);
  binder.Element("tempoNero", tempoNero);
  binder.Element("scaccoMattoBianco", scaccoMattoBianco);
  binder.Element("scaccoMattoNero", scaccoMattoNero);
  binder.Element("stallo", stallo);
  binder.Element("Messaggio", messaggio);
  binder.Element("Posizione", posizione);
}

bool ManagerReplay::IndexValid() const {
  return indiceReplay >= 0 && static_cast<size_t>(indiceReplay) < Settings.replays.size();
}

void ManagerReplay::Start() {
  // Block first: the service may report the end before Show returns.
  bloccatoPubblicita = true;
  std::weak_ptr<bool> token = alive_;
  if (!Pubblicita::ShowVideoWithResult([this, token](plat::ShowResult r) {
        if (token.lock()) HandleShowResult(r);
      }))
    bloccatoPubblicita = false;

  if (IndexValid()) {
    replayCorrente = Settings.replays[indiceReplay];
  } else {
    replayCorrente = Replay{};
    damaged = kMissingMessage;
    goodMoves = -1;  // not even a start position to show
  }
  SetText(NomeReplay, replayCorrente.nome);
  play = false;
  indiceTurno = 0;

  clocks_.white = clocks_.black = replay_view::ParseInt32(replayCorrente.timeStart).value_or(0);
  added_ = replay_view::ParseInt32(replayCorrente.timeAddedInATurn).value_or(0);

  if (!damaged) {
    const replay_view::MovesCheck check = replay_view::CheckReplayMoves(replayCorrente);
    goodMoves = check.goodMoves;
    if (check.problem) damaged = DamagedAfter(goodMoves);
  }
  ReloadStatoPartita();
}

int ManagerReplay::MoveTotal() const {
  return replay_view::MoveCount(replayCorrente.cronologiaMovimenti);
}

void ManagerReplay::ButtonBackOnClick() { plat::GetEngine().LoadScreen("Menu"); }

void ManagerReplay::ButtonFirstOnClick() {
  indiceTurno = 0;
  ReloadStatoPartita();
}

void ManagerReplay::ButtonPreviewOnClick() {
  if (indiceTurno > 0) --indiceTurno;
  ReloadStatoPartita();
}

void ManagerReplay::ButtonNextOnClick() {
  if (indiceTurno < MoveTotal()) ++indiceTurno;
  ReloadStatoPartita();
}

void ManagerReplay::ButtonLastOnClick() {
  indiceTurno = MoveTotal();
  ReloadStatoPartita();
}

void ManagerReplay::ReloadStatoPartita() {
  const int n = indiceTurno;
  prefix = replayCorrente.cronologiaMovimenti.substr(
      0, std::min(replayCorrente.cronologiaMovimenti.size(), static_cast<size_t>(5) * n));

  if (replay_view::HasClockRecord(replayCorrente)) {
    clocks_ = replay_view::ClocksAt(replayCorrente.timeStart, replayCorrente.cronologiaTempi, n);
    SetGraficaTempi();
  }

  // Positions after a damaged move are not shown: a wrong position is worse
  // than none, so the board stays empty.
  positionShown = n <= goodMoves;
  MatchStart start;
  start.formazioneBianchi = replayCorrente.formazioneBianchi;
  start.formazioneNeri = replayCorrente.formazioneNeri;
  if (positionShown) start.cronologiaMovimenti = prefix;
  shown_ = Partita::Build(start);
  board_ = positionShown ? shown_.ToBoard() : Board{};
  SetText(posizione, n == 0 ? "Start position"
                             : "Move " + std::to_string(n) + " of " + std::to_string(MoveTotal()));
  if (!IndexValid())
    ShowMessage(kMissingMessage);
  else if (!positionShown)
    ShowMessage(CannotShow(std::max(goodMoves, 0)));
  else
    ShowMessage(damaged.value_or(""));
}

void ManagerReplay::SetGraficaTempi() {
  // The position's times are shown whether or not a match's clocks are on.
  SetText(tempoBianco, ClockText(clocks_.white, true));
  SetText(tempoNero, ClockText(clocks_.black, true));
}

void ManagerReplay::ShowMessage(const std::string& text) {
  SetText(messaggio, text);
  Show(messaggio, !text.empty());
}

void ManagerReplay::ButtonPlayOnClick() {
  if (damaged) {
    ShowMessage(*damaged);
    return;
  }
  timeInMillisecondsForWhite = std::to_string(clocks_.white / 1000);
  timeInMillisecondsForBlack = std::to_string(clocks_.black / 1000);
  timeAddedInATurn = std::to_string(added_ / 1000);
  play = true;
}

void ManagerReplay::InputFieldOnEndEdit() {
  if (!NomeReplay) return;
  if (NomeReplay->text.empty()) {
    NomeReplay->text = replayCorrente.nome;
    return;
  }
  NomeReplay->text = replay_view::CleanName(NomeReplay->text);
  // A replay that is not in the list any more has no line to rename, and a
  // list not read from the file must not replace it.
  if (!IndexValid()) return;
  if (!Settings.replaysRead) {
    ShowMessage(kNotSavedMessage);
    return;
  }
  replayCorrente.nome = NomeReplay->text;
  Settings.replays[indiceReplay] = replayCorrente;
  if (Utili::SalvaReplay()) ShowMessage(kNotSavedMessage);
}

void ManagerReplay::HandleShowResult(plat::ShowResult) { bloccatoPubblicita = false; }

void ManagerReplay::PlayFromDialog() {
  if (damaged) return;
  // All three fields are read before anything changes, so a refused dialog
  // leaves the viewer exactly as it was.
  const std::optional<int32_t> white = replay_view::SecondsFieldToMillis(timeInMillisecondsForWhite);
  const std::optional<int32_t> black = replay_view::SecondsFieldToMillis(timeInMillisecondsForBlack);
  const std::optional<int32_t> added = replay_view::SecondsFieldToMillis(timeAddedInATurn);
  if (!white || !black || !added) return;

  PlayOfflineStart next;
  next.timeStart = replayCorrente.timeStart;
  MatchStart& m = next.match;
  m.formazioneBianchi = replayCorrente.formazioneBianchi;
  m.formazioneNeri = replayCorrente.formazioneNeri;
  m.cronologiaMovimenti = prefix;
  m.clockRecord = replay_view::HasClockRecord(replayCorrente);
  if (m.clockRecord) m.cronologiaTempi = replay_view::ClockHistoryPrefix(replayCorrente.cronologiaTempi, indiceTurno);
  m.increment = *added;
  m.white = *white;
  m.black = *black;
  m.withTime = *white > 0 || *black > 0;
  plat::GetEngine().LoadScreen("PlayOffline", next);
}

void ManagerReplay::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight());
}

void ManagerReplay::Draw(plat::Gui& gui, int w, int h) {
  drawn_.reset();
  if (bloccatoPubblicita) return;
  Utili::DisegnaScacchiera(gui, w, h, Settings.scacchiera);
  const BoardView view = SharedPlayOffline.vista;
  drawn_ = view;

  const CheckState verdict = ShownVerdict();
  if (positionShown) {
    if (indiceTurno > 0) DrawLastMove(gui, view, prefix);
    DrawSquares(gui, view, board_, verdict, Settings.pezzi);
  }
  Utili::DisegnaBoxTurno(gui, w, h, ShownTurn());

  Show(scaccoMattoBianco, verdict == CheckState::ScaccoMattoBianco);
  Show(scaccoMattoNero, verdict == CheckState::ScaccoMattoNero);
  Show(stallo, verdict == CheckState::Stallo);

  if (!play) return;
  const replay_view::DialogLayout r = replay_view::LayoutTimeDialog(w, h);
  skin = DialogSkin(h);  // the screen may have changed size
  gui.PushSkin(skin);
  gui.Box(r.box, "");
  plat::TextStyle title;
  title.align = plat::Align::Center;
  title.bold = true;
  title.size = skin.fontSize * 3 / 2;
  title.color = skin.textColor;
  gui.Label(r.title, "Choose the time", &title);
  gui.Label(r.whiteLabel, "White time in seconds:");
  timeInMillisecondsForWhite = gui.TextField(r.whiteField, timeInMillisecondsForWhite);
  gui.Label(r.blackLabel, "Black time in seconds:");
  timeInMillisecondsForBlack = gui.TextField(r.blackField, timeInMillisecondsForBlack);
  gui.Label(r.addedLabel, "Second added each turn:");
  timeAddedInATurn = gui.TextField(r.addedField, timeAddedInATurn);
  // The one button is gold with dark text, as large as its fixed size allows.
  plat::GuiSkin button = skin;
  button.buttonColor = {226, 178, 72, 255};
  button.buttonHoverColor = {240, 198, 104, 255};
  button.textColor = {24, 24, 32, 255};
  button.fontSize = std::min(28, std::max(12, h * 40 / 1920));
  gui.PushSkin(button);
  const bool pressed = gui.Button(r.play, "PLAY!");
  gui.PopSkin();
  gui.PopSkin();
  if (pressed) PlayFromDialog();
}

std::optional<plat::Vec2> ManagerReplay::Locate(std::string_view what) const {
  return LocateSquare(what, drawn_);
}
