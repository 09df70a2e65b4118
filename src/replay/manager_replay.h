#pragma once
// The replay viewer screen ("Replay"): steps through a saved match with its
// clocks, renames it and continues it as a new local match.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gamestate/replay.h"
#include "match/board_play.h"
#include "match/board_view.h"
#include "match/match_sounds.h"
#include "match/move_list.h"
#include "match/move_list_view.h"
#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "rules/clock_record.h"
#include "rules/partita.h"

struct EndingWords;

// The viewer's decisions that need no screen.
namespace replay_view {

// A dialog field of whole seconds as milliseconds; nothing when the field is
// not such a number or its value times 1000 does not fit 32 bits.
std::optional<int32_t> SecondsFieldToMillis(std::string_view text);

struct Clocks {
  int32_t white = 0;
  int32_t black = 0;
  bool operator==(const Clocks&) const = default;
};

// Each army's time as it stood after the first n moves: the entry of its
// latest move shown, or the starting time before its first move. An entry
// that is missing or damaged gives way to that army's previous entry, and
// finally to the starting time (0 when that is no number either).
Clocks ClocksAt(std::string_view timeStart, std::string_view cronologiaTempi, int n);
// The same from a record read once (ClockRecord::Mend), so that a viewer step
// costs the same at move 200,000 as at move 2.
Clocks ClocksAt(const ClockRecord& record, int32_t startMs, int n);

// A replay keeps a clock record unless its starting time is "0".
bool HasClockRecord(const Replay& replay);

// Why a typed name cannot be stored, or nothing when it can: a blank name,
// or one holding the file's field separator "/" or a line break (its record
// separator).
std::optional<std::string> NameRefusal(std::string_view typed);

// The number of moves of a history: its length / 5.
int MoveCount(std::string_view cronologiaMovimenti);

// How much of a replay's move history is what the game would have saved:
// every entry a legal move of the player to move, in order.
struct MovesCheck {
  int goodMoves = 0;                   // the moves before the first bad one
  std::optional<std::string> problem;  // what is wrong with the next one
};
MovesCheck CheckReplayMoves(const Replay& replay);

// What the time dialog says about its three fields as typed: a note under
// each one that cannot be used, and what "PLAY!" will give the match.
struct DialogView {
  std::string whiteNote, blackNote, addedNote;
  std::string summary;  // "No clocks", "5 min + 2 s", or what to correct
  bool playable = false;
};
DialogView DescribeDialog(std::string_view white, std::string_view black, std::string_view added);

// The time dialog for a W x H screen: a card scaled like the layouts (the
// smaller of W / 1080 and H / 1920), centred, never smaller than readable.
struct DialogLayout {
  plat::Rect box, title;
  plat::Rect whiteLabel, whiteField, whiteNote;
  plat::Rect blackLabel, blackField, blackNote;
  plat::Rect addedLabel, addedField, addedNote;
  plat::Rect summary;
  plat::Rect cancel, play;
  int textPx = 14;  // labels, fields, notes
  int titlePx = 20;
  int buttonPx = 14;
};
inline constexpr int kMinTextPx = 14;
inline constexpr int kMinButtonPx = 32;
DialogLayout LayoutTimeDialog(int width, int height);

}  // namespace replay_view

// The start argument of "Menu" when the viewer goes back to it: the replay
// list opens again on the page of the replay that was viewed.
struct BackFromReplay {
  int indiceReplay = 0;
};

class ManagerReplay : public plat::Component {
 public:
  // Index in Settings.replays of the replay to show; set before "Replay" is loaded.
  static inline int indiceReplay = 0;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  // The back key: closes the time dialog first, then does what Menu does. A
  // press on the board says that moves are made after Play. Left and Right
  // step back and on, Home and End go to the start and the last move.
  void Update() override;
  void OnGUI() override;
  // One GUI pass on an explicit GUI and screen.
  void Draw(plat::Gui& gui, int screenWidth, int screenHeight);
  // "square XY": its centre on the board of the last pass; nothing while an advert blocks it.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;

  void ButtonBackOnClick();
  void ButtonFirstOnClick();
  void ButtonPreviewOnClick();
  void ButtonNextOnClick();
  void ButtonLastOnClick();
  void ButtonPlayOnClick();
  void InputFieldOnEndEdit();
  // The advert's completion: any result lifts the block.
  void HandleShowResult(plat::ShowResult result);

  // Read by tests and scripted checks.
  int IndiceTurno() const { return indiceTurno; }
  bool DialogOpen() const { return play; }
  bool Blocked() const { return bloccatoPubblicita; }
  const Replay& Current() const { return replayCorrente; }
  const std::optional<std::string>& Damaged() const { return damaged; }
  bool PositionShown() const { return positionShown; }
  // The position shown: its board, turn, verdict and clocks.
  const Board& ShownBoard() const { return board_; }
  int ShownTurn() const { return positionShown ? shown_.Turn() : indiceTurno % 4; }
  CheckState ShownVerdict() const { return positionShown ? shown_.Verdict() : CheckState::None; }
  // The pieces taken up to the position shown, in the order they were taken.
  ListaCaselle ShownCaptured() const { return positionShown ? shown_.Captured() : ListaCaselle{}; }
  replay_view::Clocks ShownClocks() const { return clocks_; }
  // Which way up the board of the position shown is drawn, as the "Board" setting gives it.
  BoardOrientation ShownOrientation() const;
  // The board of the last pass, if it drew one.
  const std::optional<BoardView>& Drawn() const { return drawn_; }
  // The replay's moves in notation, the one shown marked.
  const MoveList& Moves() const { return moves_.List(); }
  MoveListPanel& MovePanel() { return movePanel_; }
  // Shows the position after move k of the list (from 0), as a click on it does.
  void ShowMove(int k);
  // The three dialog fields, as typed.
  std::string& WhiteField() { return timeInMillisecondsForWhite; }
  std::string& BlackField() { return timeInMillisecondsForBlack; }
  std::string& AddedField() { return timeAddedInATurn; }
  // "PLAY!" pressed in the dialog.
  void PressPlay() { PlayFromDialog(); }
  // The dialog's Cancel: closed, nothing changed.
  void CancelDialog() { play = false; }

 private:
  void ReloadStatoPartita();
  // Brings shown_ to the position after n moves: one entry played or taken
  // back for a step, a rebuild from the start for a jump.
  void MoveShownTo(int n);
  void RebuildShown(int n);
  // The first n entries of the replay's history.
  std::string_view HistoryPrefix(int n) const;
  // The two clock boxes keep their places; the top one shows the army at the
  // top of the board (its caption, colours and time), the other the army below.
  void SetGraficaTempi();
  // The shown banner's title and result, as the match screen words them.
  void ShowEndingWords(const EndingWords& words);
  void PlayFromDialog();
  void ShowMessage(const std::string& text);
  // The message the position itself calls for (a damaged or missing replay), or none.
  void ShowPositionMessage();
  int MoveTotal() const;
  bool IndexValid() const;

  Replay replayCorrente;
  plat::Control* NomeReplay = nullptr;
  plat::Control* tempoBianco = nullptr;
  plat::Control* tempoNero = nullptr;
  plat::Control* orologioBianco = nullptr;  // the box below the board, in the layout White's
  plat::Control* orologioNero = nullptr;    // the box above it, in the layout Black's
  // An army's box as the layout draws it: [0] White's, [1] Black's; taken at the first pass.
  struct ClockBoxLook {
    plat::Color panel, caption, time;
    std::string captionText, timeText;
  };
  std::optional<std::array<ClockBoxLook, 2>> clockLooks_;
  plat::Control* scaccoMattoBianco = nullptr;
  plat::Control* scaccoMattoNero = nullptr;
  plat::Control* stallo = nullptr;
  plat::Control* messaggio = nullptr;
  plat::Control* posizione = nullptr;  // which move is shown
  plat::Control* buttonFirst = nullptr;
  plat::Control* buttonPreview = nullptr;
  plat::Control* buttonNext = nullptr;
  plat::Control* buttonLast = nullptr;
  int indiceTurno = 0;
  bool play = false;
  plat::GuiSkin skin;
  std::string timeInMillisecondsForWhite = "0";
  std::string timeInMillisecondsForBlack = "0";
  std::string timeAddedInATurn = "0";
  bool bloccatoPubblicita = false;

  // Set when the replay's moves are not all what the game saves (the file was
  // edited outside it): later positions say so instead of showing, and
  // "PLAY!" is refused.
  std::optional<std::string> damaged;
  int goodMoves = 0;           // positions up to this many moves can be shown
  bool positionShown = false;  // the board holds the position of indiceTurno
  Partita shown_;  // the match after the moves shown, or after goodMoves when they are not
  MatchSounds sounds_;
  Board board_{};               // its pieces, or an empty board when not shown
  replay_view::Clocks clocks_;  // each army's time at that position
  // The replay's clock record as shown (damaged entries mended) and its starting time.
  ClockRecord clockRecord_;
  int32_t clockStart_ = 0;
  int32_t added_ = 0;               // the replay's time added per move
  std::string nameInFile_;          // the name the replay file holds, as far as this screen knows
  std::optional<BoardView> drawn_;  // the board of the last pass, if it drew one
  BoardAnimator animator_;          // a step forward or back slides
  MoveListFollower moves_;          // written once, for the moves that can be shown
  MoveListPanel movePanel_;
  // The advert's callback may outlive the screen; it checks this first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
