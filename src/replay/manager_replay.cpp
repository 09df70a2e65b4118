#include "replay/manager_replay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ads/pubblicita.h"
#include "gamestate/replay_file.h"
#include "gamestate/replay_result.h"
#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/clock.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "platform/storage.h"
#include "platform/tidy.h"
#include "protocol/fields.h"
#include "rules/partita.h"
#include "rules/utili.h"

namespace replay_view {

namespace {

// Why a dialog field cannot be used, or nothing when it can.
std::string SecondsProblem(std::string_view text) {
  if (SecondsFieldToMillis(text)) return {};
  if (text.find_first_not_of(" \t") == std::string_view::npos) return "Write a number of seconds";
  if (!Protocol::LooksWhole(text)) return "Not a whole number";
  const std::string limit = std::to_string(std::numeric_limits<int32_t>::max() / 1000);
  return text.find('-') != std::string_view::npos ? "Too small: at least -" + limit
                                                  : "Too large: at most " + limit;
}

// "45 s", "5 min", "4 min 55 s".
std::string DurationText(int32_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::string minutes = std::to_string(seconds / 60) + " min";
  return seconds % 60 == 0 ? minutes : minutes + " " + std::to_string(seconds % 60) + " s";
}

}  // namespace

std::optional<int32_t> SecondsFieldToMillis(std::string_view text) {
  std::optional<int32_t> seconds = Protocol::ParseTypedNumber(text);
  if (!seconds) return std::nullopt;
  const int64_t ms = static_cast<int64_t>(*seconds) * 1000;
  if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(ms);
}

Clocks ClocksAt(std::string_view timeStart, std::string_view cronologiaTempi, int n) {
  const int32_t start = Protocol::ParseNumber(timeStart).value_or(0);
  return ClocksAt(ClockRecord::Mend(cronologiaTempi, start), start, n);
}

Clocks ClocksAt(const ClockRecord& record, int32_t startMs, int n) {
  return {record.TimeAfter(Army::White, n, startMs), record.TimeAfter(Army::Black, n, startMs)};
}

bool HasClockRecord(const Replay& replay) { return replay.timeStart != "0"; }

std::optional<std::string> NameRefusal(std::string_view typed) {
  if (typed.find_first_not_of(" \t") == std::string_view::npos) return "A replay needs a name";
  if (typed.find('/') != std::string_view::npos) return "A name cannot contain \"/\"";
  if (typed.find_first_of("\r\n") != std::string_view::npos) return "A name must fit on one line";
  return std::nullopt;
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

DialogView DescribeDialog(std::string_view white, std::string_view black, std::string_view added) {
  DialogView v;
  v.whiteNote = SecondsProblem(white);
  v.blackNote = SecondsProblem(black);
  v.addedNote = SecondsProblem(added);
  const int refused = !v.whiteNote.empty() + !v.blackNote.empty() + !v.addedNote.empty();
  if (refused > 0) {
    v.summary =
        refused == 1 ? "Correct the marked field to play" : "Correct the marked fields to play";
    return v;
  }
  v.playable = true;
  const int32_t w = *Protocol::ParseTypedNumber(white), b = *Protocol::ParseTypedNumber(black),
                a = *Protocol::ParseTypedNumber(added);
  const std::string bonus = " + " + std::to_string(a) + " s";
  // The continued match's clocks run when either army has time.
  if (w <= 0 && b <= 0)
    v.summary = "No clocks";
  else if (w == b)
    v.summary = DurationText(w) + bonus;
  else
    v.summary = "White " + DurationText(w) + ", Black " + DurationText(b) + bonus;
  return v;
}

DialogLayout LayoutTimeDialog(int W, int H) {
  // A card of 920 x 1060 reference units; rows of label, field and the note under them.
  const double k = std::min(W / 1080.0, H / 1920.0);
  const double left = W / 2.0 - 460 * k, top = H / 2.0 - 530 * k;
  // Edges are rounded one by one, so neighbours share them exactly.
  const auto at = [&](double x, double y, double w, double h) {
    const long x0 = std::lround(left + x * k), y0 = std::lround(top + y * k);
    const long x1 = std::lround(left + (x + w) * k), y1 = std::lround(top + (y + h) * k);
    return plat::Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                      static_cast<int>(y1 - y0)};
  };
  DialogLayout d;
  d.box = at(0, 0, 920, 1060);
  d.title = at(40, 40, 840, 100);
  plat::Rect* rows[3][3] = {{&d.whiteLabel, &d.whiteField, &d.whiteNote},
                            {&d.blackLabel, &d.blackField, &d.blackNote},
                            {&d.addedLabel, &d.addedField, &d.addedNote}};
  for (int i = 0; i < 3; ++i) {
    const double y = 160 + 210 * i;
    *rows[i][0] = at(40, y, 520, 120);
    *rows[i][1] = at(580, y, 300, 120);
    *rows[i][2] = at(40, y + 122, 840, 60);
  }
  d.summary = at(40, 790, 840, 80);
  d.cancel = at(40, 890, 400, 130);
  d.play = at(480, 890, 400, 130);
  d.textPx = std::max(kMinTextPx, static_cast<int>(std::lround(44 * k)));
  d.titlePx = std::max(kMinTextPx + 6, static_cast<int>(std::lround(64 * k)));
  d.buttonPx = std::max(kMinTextPx + 2, static_cast<int>(std::lround(52 * k)));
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
plat::GuiSkin DialogSkin(int textPx) {
  plat::GuiSkin skin;
  skin.boxColor = {22, 28, 46, 255};
  skin.buttonColor = {52, 64, 96, 255};
  skin.buttonHoverColor = {70, 84, 122, 255};
  skin.textColor = {244, 240, 228, 255};
  skin.fontSize = textPx;
  return skin;
}

plat::TextStyle Style(int px, plat::Color color, plat::Align align, bool bold) {
  plat::TextStyle t;
  t.size = px;
  t.color = color;
  t.align = align;
  t.bold = bold;
  return t;
}

constexpr const char* kMissingMessage = "This replay is no longer in the list.";

std::string DamagedAfter(int goodMoves) {
  return "This replay is damaged after move " + std::to_string(goodMoves) +
         ": it cannot be continued.";
}
std::string CannotShow(int goodMoves) {
  return "Move " + std::to_string(goodMoves + 1) + " is damaged: this position cannot be shown.";
}
constexpr const char* kNotReadMessage =
    "The new name could not be saved: the replay file could not be read.";
constexpr const char* kBoardPressMessage =
    "This is a replay: press Play to go on from this position.";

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
  binder.Element("OrologioBianco", orologioBianco);
  binder.Element("OrologioNero", orologioNero);
  binder.Element("scaccoMattoBianco", scaccoMattoBianco);
  binder.Element("scaccoMattoNero", scaccoMattoNero);
  binder.Element("stallo", stallo);
  binder.Element("Messaggio", messaggio);
  binder.Element("Posizione", posizione);
  binder.Element("ButtonFirst", buttonFirst);
  binder.Element("ButtonPreview", buttonPreview);
  binder.Element("ButtonNext", buttonNext);
  binder.Element("ButtonLast", buttonLast);
  movePanel_.Bind(binder, &moves_.List());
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
  nameInFile_ = replayCorrente.nome;
  play = false;
  indiceTurno = 0;

  clockStart_ = Protocol::ParseNumber(replayCorrente.timeStart).value_or(0);
  clocks_.white = clocks_.black = clockStart_;
  added_ = Protocol::ParseNumber(replayCorrente.timeAddedInATurn).value_or(0);
  // A file edited elsewhere may hold entries that are no clock: each shows
  // its army's previous time instead.
  clockRecord_ = replay_view::HasClockRecord(replayCorrente)
                     ? ClockRecord::Mend(replayCorrente.cronologiaTempi, clockStart_)
                     : ClockRecord();

  if (!damaged) {
    const replay_view::MovesCheck check = replay_view::CheckReplayMoves(replayCorrente);
    goodMoves = check.goodMoves;
    if (check.problem) damaged = DamagedAfter(goodMoves);
  }
  // The moves are written once, so a step only moves the mark.
  moves_ = MoveListFollower();
  moves_.Sync(replayCorrente.formazioneBianchi, replayCorrente.formazioneNeri,
              HistoryPrefix(std::max(goodMoves, 0)));
  movePanel_.Start();
  RebuildShown(0);
  ReloadStatoPartita();
}

int ManagerReplay::MoveTotal() const {
  return replay_view::MoveCount(replayCorrente.cronologiaMovimenti);
}

void ManagerReplay::ButtonBackOnClick() {
  plat::GetEngine().LoadScreen("Menu", BackFromReplay{indiceReplay});
}

void ManagerReplay::Update() {
  const plat::Input& input = plat::GetInput();
  // The board takes no moves here; a press on it says where they are made
  // (a damaged replay's message already says it cannot be continued).
  if (input.PointerPressedThisFrame() && !play && !damaged && drawn_ && !input.PointerOverUi() &&
      drawn_->SquareAt(
          GuiPointFromPointer(input.PointerPosition(), plat::GetEngine().ScreenHeight())))
    ShowMessage(kBoardPressMessage);
  // F turns the board over, unless a name or a time is being typed.
  if (input.KeyPressed(plat::Key::F) && !play && !plat::GetUi().Focused())
    (void)TurnBoardOver(plat::GetPrefs(), ShownTurn());
  movePanel_.Update();
  // The keys step while no dialog is open and no name is being typed.
  if (!play && !(NomeReplay && plat::GetUi().Focused() == NomeReplay)) {
    if (input.KeyPressed(plat::Key::Left, plat::kNoMods, true)) ButtonPreviewOnClick();
    if (input.KeyPressed(plat::Key::Right, plat::kNoMods, true)) ButtonNextOnClick();
    if (input.KeyPressed(plat::Key::Home)) ButtonFirstOnClick();
    if (input.KeyPressed(plat::Key::End)) ButtonLastOnClick();
  }
  if (!input.BackKeyDown()) return;
  if (play) {
    CancelDialog();
    return;
  }
  // A press on Menu ends the editing of the name first; the key does the same.
  if (NomeReplay && plat::GetUi().Focused() == NomeReplay) InputFieldOnEndEdit();
  ButtonBackOnClick();
}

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

void ManagerReplay::ShowMove(int k) {
  indiceTurno = std::clamp(k + 1, 0, MoveTotal());
  ReloadStatoPartita();
}

std::string_view ManagerReplay::HistoryPrefix(int n) const {
  return std::string_view(replayCorrente.cronologiaMovimenti)
      .substr(0, static_cast<size_t>(std::max(n, 0)) * 5);
}

void ManagerReplay::RebuildShown(int n) {
  MatchStart start;
  start.formazioneBianchi = replayCorrente.formazioneBianchi;
  start.formazioneNeri = replayCorrente.formazioneNeri;
  start.cronologiaMovimenti = HistoryPrefix(n);
  shown_ = Partita::Build(start);
}

void ManagerReplay::MoveShownTo(int n) {
  const int at = shown_.MoveCount();
  if (n == at) return;
  // The moves up to goodMoves were all played as legal entries when the
  // replay was opened, so a step plays or takes back one; a refusal would
  // mean the two disagree, and the rebuild is the answer then.
  if (n == at + 1) {
    const Result<Played> played =
        shown_.PlayEntry(HistoryPrefix(n).substr(static_cast<size_t>(at) * 5));
    if (played.Ok()) {
      // A promotion left open passes the turn with the pawn on its last rank.
      if (shown_.PromotionPending()) (void)shown_.LeavePromotionOpen();
      return;
    }
  } else if (n == at - 1 && shown_.TakeBack().Ok()) {
    return;
  }
  RebuildShown(n);
}

void ManagerReplay::ReloadStatoPartita() {
  const int n = indiceTurno;
  if (replay_view::HasClockRecord(replayCorrente))
    clocks_ = replay_view::ClocksAt(clockRecord_, clockStart_, n);
  SetGraficaTempi();

  // Positions after a damaged move are not shown: a wrong position is worse
  // than none, so the board stays empty (and shown_ waits at goodMoves).
  positionShown = n <= goodMoves;
  if (positionShown) MoveShownTo(n);
  board_ = positionShown ? shown_.ToBoard() : Board{};
  // A step forward is heard as the move it shows.
  if (positionShown) sounds_.Observe(shown_);
  moves_.List().Show(n);
  SetText(posizione, n == 0 ? "Start position"
                            : "Move " + std::to_string(n) + " of " + std::to_string(MoveTotal()));
  // Steps that cannot go further are greyed, not silently ignored.
  for (plat::Control* back : {buttonFirst, buttonPreview})
    if (back) back->interactable = n > 0;
  for (plat::Control* on : {buttonNext, buttonLast})
    if (on) on->interactable = n < MoveTotal();
  ShowPositionMessage();
}

void ManagerReplay::ShowPositionMessage() {
  if (!IndexValid())
    ShowMessage(kMissingMessage);
  else if (!positionShown)
    ShowMessage(CannotShow(std::max(goodMoves, 0)));
  else
    ShowMessage(damaged.value_or(""));
}

BoardOrientation ManagerReplay::ShownOrientation() const {
  return OrientationFor(StoredBoardTurning(plat::GetPrefs()), ShownTurn());
}

void ManagerReplay::SetGraficaTempi() {
  // [0] the box below the board, [1] the one above it.
  plat::Control* const boxes[2] = {orologioBianco, orologioNero};
  plat::Control* const times[2] = {tempoBianco, tempoNero};
  const auto caption = [](plat::Control* box) {
    return box ? box->Find(box->name + "Caption") : nullptr;
  };
  if (!clockLooks_) {
    clockLooks_.emplace();
    for (int i = 0; i < 2; ++i) {
      ClockBoxLook& look = (*clockLooks_)[i];
      if (boxes[i]) look.panel = boxes[i]->color;
      if (plat::Control* c = caption(boxes[i])) {
        look.caption = c->style.color;
        look.captionText = c->text;
      }
      if (times[i]) {
        look.time = times[i]->style.color;
        look.timeText = times[i]->text;
      }
    }
  }
  // The boxes stay where the layout puts them and trade what they show, so
  // every layout variant keeps its places.
  const bool turned = ShownOrientation() == BoardOrientation::BlackAtBottom;
  // The position's times are shown whether or not a match's clocks are on;
  // a replay without a clock record keeps the layout's words.
  const bool record = replay_view::HasClockRecord(replayCorrente);
  const int32_t millis[2] = {clocks_.white, clocks_.black};
  for (int i = 0; i < 2; ++i) {
    const int army = turned ? 1 - i : i;
    const ClockBoxLook& look = (*clockLooks_)[army];
    if (boxes[i]) boxes[i]->color = look.panel;
    if (plat::Control* c = caption(boxes[i])) {
      c->style.color = look.caption;
      c->text = look.captionText;
    }
    if (times[i]) {
      times[i]->style.color = look.time;
      times[i]->text = record ? ClockText(millis[army], true) : look.timeText;
    }
  }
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
  if (NomeReplay->text == replayCorrente.nome) return;
  if (const std::optional<std::string> refusal = replay_view::NameRefusal(NomeReplay->text)) {
    NomeReplay->text = replayCorrente.nome;
    ShowMessage(*refusal + ": the name stays \"" + replayCorrente.nome + "\".");
    return;
  }
  // A replay that is not in the list any more has no line to rename, and a
  // list not read from the file must not replace it.
  if (!IndexValid()) return;
  if (!Settings.replaysRead) {
    ShowMessage(kNotReadMessage);
    return;
  }
  replayCorrente.nome = NomeReplay->text;
  Settings.replays[indiceReplay] = replayCorrente;
  // The list and the field have the name at once; the file is rewritten on
  // the data folder's worker and the result comes back to this frame loop.
  std::weak_ptr<bool> token = alive_;
  gamestate::SaveReplaysInBackground([this, token, name = replayCorrente.nome,
                                      before = nameInFile_](std::optional<std::string> error) {
    const bool here = !token.expired();
    if (error) {
      const std::string told = "The new name \"" + name + "\" could not be saved (" + *error +
                               "); the replay file still names it \"" +
                               (here ? nameInFile_ : before) + "\".";
      // The viewer may be gone by now: the replay list tells it then.
      if (here)
        ShowMessage(told);
      else
        Settings.replayFileNotice = told;
      return;
    }
    if (!here) return;
    nameInFile_ = name;
    ShowPositionMessage();  // an earlier refusal's or failure's message goes
  });
}

void ManagerReplay::HandleShowResult(plat::ShowResult) { bloccatoPubblicita = false; }

void ManagerReplay::PlayFromDialog() {
  if (damaged) return;
  // All three fields are read before anything changes, so a refused dialog
  // leaves the viewer exactly as it was.
  const std::optional<int32_t> white =
      replay_view::SecondsFieldToMillis(timeInMillisecondsForWhite);
  const std::optional<int32_t> black =
      replay_view::SecondsFieldToMillis(timeInMillisecondsForBlack);
  const std::optional<int32_t> added = replay_view::SecondsFieldToMillis(timeAddedInATurn);
  if (!white || !black || !added) return;

  PlayOfflineStart next;
  next.timeStart = replayCorrente.timeStart;
  MatchStart& m = next.match;
  m.formazioneBianchi = replayCorrente.formazioneBianchi;
  m.formazioneNeri = replayCorrente.formazioneNeri;
  m.cronologiaMovimenti = HistoryPrefix(indiceTurno);
  m.clockRecord = replay_view::HasClockRecord(replayCorrente);
  // The entries of the moves it inherits, as the viewer showed them.
  if (m.clockRecord) m.cronologiaTempi = clockRecord_.Prefix(indiceTurno);
  m.increment = *added;
  m.white = *white;
  m.black = *black;
  m.withTime = *white > 0 || *black > 0;
  plat::GetEngine().LoadScreen("PlayOffline", next);
}

void ManagerReplay::ShowEndingWords(const EndingWords& words) {
  for (plat::Control* banner : {scaccoMattoBianco, scaccoMattoNero, stallo}) {
    if (!banner || !banner->active || words.title.empty()) continue;
    if (plat::Control* title = banner->Find(banner->name + "Title")) title->text = words.title;
    if (plat::Control* result = banner->Find(banner->name + "Result")) result->text = words.result;
  }
}

void ManagerReplay::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight());
}

void ManagerReplay::Draw(plat::Gui& gui, int w, int h) {
  drawn_.reset();
  // The board may have turned since the last pass (the F key, the setting, a
  // step with the board following the move); the clocks turn with it.
  SetGraficaTempi();
  if (bloccatoPubblicita) return;
  // With a layout that names the board's area and the turn box, the board is
  // the largest square between the controls, as on the match screen.
  plat::Ui& ui = plat::GetUi();
  plat::Control* area = ui.Find("scacchiera");
  plat::Control* turnBox = ui.Find("TurnBox");
  const bool laidOut = area && turnBox && area->active && turnBox->active;
  const plat::Prefs& prefs = plat::GetPrefs();
  BoardView board = laidOut ? BoardInLayout(ui, *area, w, h) : BoardView::ForScreen(w, h);
  board.orientation = ShownOrientation();
  match::DisegnaScacchiera(gui, board, Settings.scacchiera);
  const BoardView view = board;
  drawn_ = view;

  CheckState verdict = ShownVerdict();
  // At its last position a replay ends as its match did: a resignation, an
  // agreed draw or a fallen flag shows like a mate or a stalemate.
  // Its words need only how it ended, not the position (a copy of a long
  // replay's match every frame would cost).
  std::optional<Partita> ended;
  if (positionShown && indiceTurno == MoveTotal() && replayCorrente.ending != StoredEnding::None) {
    ended.emplace();
    ApplyStoredEnding(*ended, replayCorrente.ending);
  }
  if (positionShown) {
    const double now = plat::GetInput().TimeSinceStart();
    animator_.Observe(board_, now, StoredAnimations(prefs));
    const std::string skin = Settings.pezzi;
    const std::string history =
        indiceTurno > 0 ? std::string(HistoryPrefix(indiceTurno)) : std::string();
    BoardLook look;
    look.history = history;
    look.pieceImage = [skin](const Casella& c) { return PieceImage(skin, c.pezzo); };
    look.animator = &animator_;
    look.now = now;
    DrawBoardContents(gui, view, board_, verdict, look);
  }
  if (laidOut)
    DrawTurnBox(gui, TurnBoxIn(ui.ScreenRect(*turnBox), ShownTurn()), false);
  else
    match::DisegnaBoxTurno(gui, w, h, ShownTurn());

  if (ended) verdict = ended->Verdict();
  // A click on a move shows its position; not under the dialog.
  if (laidOut)
    if (const std::optional<int> k = movePanel_.Draw(gui, ui, !play)) ShowMove(*k);

  Show(scaccoMattoBianco, verdict == CheckState::ScaccoMattoBianco);
  Show(scaccoMattoNero, verdict == CheckState::ScaccoMattoNero);
  Show(stallo, verdict == CheckState::Stallo);
  ShowEndingWords(positionShown ? WordsForEnding(ended ? *ended : shown_) : EndingWords{});

  if (!play) return;
  const replay_view::DialogLayout r = replay_view::LayoutTimeDialog(w, h);
  skin = DialogSkin(r.textPx);  // the screen may have changed size
  // The card lies over the board and the layout by design.
  const plat::GuiElementScope card(gui, {"TimeDialog", "", true, false});
  gui.PushSkin(skin);
  gui.Box(r.box, "");
  const plat::TextStyle title = Style(r.titlePx, skin.textColor, plat::Align::Center, true);
  gui.Label(r.title, "Choose the time", &title);
  const plat::TextStyle label = Style(r.textPx, skin.textColor, plat::Align::Left, false);
  gui.Label(r.whiteLabel, "White time in seconds:", &label);
  timeInMillisecondsForWhite = gui.TextField(r.whiteField, timeInMillisecondsForWhite);
  gui.Label(r.blackLabel, "Black time in seconds:", &label);
  timeInMillisecondsForBlack = gui.TextField(r.blackField, timeInMillisecondsForBlack);
  gui.Label(r.addedLabel, "Second added each turn:", &label);
  timeAddedInATurn = gui.TextField(r.addedField, timeAddedInATurn);
  // What this frame's typing gives: a note under each field it cannot use,
  // and what the match will get.
  const replay_view::DialogView v = replay_view::DescribeDialog(
      timeInMillisecondsForWhite, timeInMillisecondsForBlack, timeAddedInATurn);
  const plat::TextStyle note = Style(r.textPx, {255, 196, 120, 255}, plat::Align::Left, false);
  for (const auto& [rect, text] :
       {std::pair{r.whiteNote, &v.whiteNote}, std::pair{r.blackNote, &v.blackNote},
        std::pair{r.addedNote, &v.addedNote}})
    if (!text->empty()) gui.Label(rect, *text, &note);
  const plat::TextStyle summary =
      Style(r.textPx, v.playable ? plat::Color{226, 178, 72, 255} : note.color, plat::Align::Center,
            true);
  gui.Label(r.summary, v.summary, &summary);

  plat::GuiSkin cancelSkin = skin;
  cancelSkin.fontSize = r.buttonPx;
  gui.PushSkin(cancelSkin);
  const bool cancelled = gui.Button(r.cancel, "Cancel");
  gui.PopSkin();
  plat::GuiSkin playSkin = cancelSkin;
  playSkin.buttonColor = {226, 178, 72, 255};
  playSkin.buttonHoverColor = {240, 198, 104, 255};
  playSkin.textColor = {24, 24, 32, 255};
  gui.PushSkin(playSkin);
  const bool pressed = gui.Button(r.play, "PLAY!");
  gui.PopSkin();
  gui.PopSkin();
  if (cancelled)
    CancelDialog();
  else if (pressed)
    PlayFromDialog();
}

std::optional<plat::Vec2> ManagerReplay::Locate(std::string_view what) const {
  return LocateSquare(what, drawn_);
}
