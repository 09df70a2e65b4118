#pragma once
// The menu's decisions that need no screen: reading the clock set-up, the
// formation slots and their texts, replay paging and row placement, and the
// rectangles of the two immediate-mode editors.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/ui.h"

namespace menu {

// ---- Clock set-up ----------------------------------------------------------

// An input field read as a signed 32-bit decimal integer; an empty field is 0.
// Surrounding spaces and one leading sign are accepted. Nothing when the text
// is not such a number.
std::optional<int32_t> ReadIntegerField(std::string_view text);

struct ClockSetup {
  enum class Kind { Refused, NoClocks, Clocks };
  Kind kind = Kind::Refused;
  int32_t startMs = 0;  // each army's starting time (Clocks only)
  int32_t addedMs = 0;  // added after each move (Clocks only)
};

// Refused when either field is not a number or its value in milliseconds
// (minutes x 60000, seconds x 1000) does not fit 32 bits; NoClocks when
// seconds < 0 or minutes < 1; otherwise the two clock values.
ClockSetup ReadClockSetup(std::string_view minutesText, std::string_view secondsText);

// What the set-up panel shows while the player types: a line beside each
// field that cannot be used (or, for negative seconds, what they mean), and
// what Continue will give the match or why it is refused.
struct ClockSetupView {
  ClockSetup setup;
  std::string minutesNote;
  std::string secondsNote;
  std::string summary;  // "No clocks", "10 min + 5 s", or what to correct
};
ClockSetupView DescribeClockSetup(std::string_view minutesText, std::string_view secondsText);

// The set-up's time-control presets, in the order the panel shows them:
// what each writes into the minutes and seconds fields.
struct ClockPreset {
  const char* caption;
  const char* minutes;
  const char* seconds;
};
inline constexpr std::array<ClockPreset, 7> kClockPresets = {{
    {"None", "", ""},
    {"1+0", "1", "0"},
    {"3+2", "3", "2"},
    {"5+3", "5", "3"},
    {"10+5", "10", "5"},
    {"15+10", "15", "10"},
    {"30+0", "30", "0"},
}};
// The preset the two fields amount to (as Continue reads them), if any.
std::optional<int> PresetOfFields(std::string_view minutesText, std::string_view secondsText);

// The last set-up Continue accepted, as the preferences keep it: whole
// minutes and seconds, minutes 0 for a match without clocks.
struct RememberedClock {
  int32_t minutes = 0;
  int32_t seconds = 0;
};
RememberedClock RememberClock(const ClockSetup& accepted);
// The field texts that give back a remembered set-up; a stored pair that no
// set-up could have left (edited, or from another build) gives no clocks.
struct ClockFields {
  std::string minutes, seconds;
};
ClockFields FieldsOfRemembered(long long minutes, long long seconds);

// ---- Formations ------------------------------------------------------------

using FormationSlots = std::array<std::string, 7>;

// Rooks a/h, knights b/g, bishops c/f to blue and red; the queen to blue.
FormationSlots DefaultFormation();

// The ascending digits of the slots holding exactly "Blu".
std::string FormationText(const FormationSlots& slots);

// A press on editor row 0..3 (rooks, knights, bishops, queen).
void PressFormationRow(FormationSlots& slots, int row);

// A formation as the preferences keep it: bit r set when editor row r is
// turned from the default. FormationOfRows takes any stored number; one
// outside 0..15 gives the default.
int FormationRows(const FormationSlots& slots);
FormationSlots FormationOfRows(long long rows);

// ---- Replay list -----------------------------------------------------------

inline constexpr int kRowsPerPage = 5;

int PageAfterUp(int page);
int PageAfterDown(int page, int replayCount);
// Replay indices shown on a page: [first, end).
struct PageRange {
  int first = 0, end = 0;
};
PageRange RowsOfPage(int page, int replayCount);

// The j-th row of a page inside a container whose size delta is w wide.
struct RowPlacement {
  plat::Vec2 anchoredPosition;
  plat::Vec2 anchorMin, anchorMax;
  plat::Vec2 scale;
};
RowPlacement PlaceRow(float w, int j);

// Generation number of a new drawing: 1 when there are no rows, otherwise the
// number in the first row's name plus 1 (a name that is no number counts as 0).
int NextGeneration(const std::string* firstRowName);

// "7/3/2019": day, month and year without leading zeros.
std::string DateText(int day, int month, int year);

// ---- Immediate-mode editors ------------------------------------------------

// The GUI pass rounds real-valued coordinates to whole pixels edge by edge,
// so neighbouring elements share their edges exactly.
plat::Rect ScaledRect(double x, double y, double w, double h);

struct SkinChooserLayout {
  plat::Rect boardFrame, boardPreview, piecesFrame, piecesPreview;
  plat::Rect boardPrevious, boardNext, piecesPrevious, piecesNext;
};
// s = H / 1920 as a real number.
SkinChooserLayout LayoutSkinChooser(int width, int height);

struct FormationRowLayout {
  plat::Rect button;  // the box and the button share it
  plat::Rect leftImage;
  std::optional<plat::Rect> rightImage;  // the queen row has one image
};
// u = W / 1080 when W < H, otherwise H / 1920.
std::array<FormationRowLayout, 4> LayoutFormationEditor(int width, int height);

// Chooser arithmetic: a previous press lowers above 0, a next press raises
// below the maximum; no wrapping.
// The chooser's arrows: never wrap, never leave the installed skins 0..max.
int SkinPrevious(int n, int max);
int SkinNext(int n, int max);

}  // namespace menu
