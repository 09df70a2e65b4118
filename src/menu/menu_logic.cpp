/*
 * Works out the menu's values from texts, numbers and screen sizes, keeping no state and drawing
 * nothing. Clock texts pass through ReadIntegerField into ReadClockSetup, and the panel's notes,
 * the preset lookup and the remembered fields rest on that same reading, so they agree with it. A
 * formation is stored as four bits and rebuilt by repeating presses on the default one. The
 * remaining functions do paging arithmetic and turn design units into whole-pixel rectangles.
 */
#include "menu/menu_logic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gamestate/settings.h"
#include "protocol/fields.h"

namespace menu {

namespace {

using Protocol::TrimSpaces;

// value * factor as 32-bit milliseconds, or nothing when it does not fit.
std::optional<int32_t> ToMilliseconds(int32_t value, int32_t factor) {
  // Multiplied in 64 bits, as the product may pass 32: 35791 minutes give 2147460000 ms and fit,
  // 35792 give 2147520000 and do not.
  const int64_t ms = static_cast<int64_t>(value) * factor;
  if (ms < std::numeric_limits<int32_t>::min() || ms > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(ms);
}

// Why a set-up field cannot be used, or nothing when it can: the same test
// ReadClockSetup makes, with the limit its unit allows.
std::string FieldProblem(std::string_view text, int32_t unitMs) {
  const std::optional<int32_t> value = ReadIntegerField(text);
  if (value && ToMilliseconds(*value, unitMs)) return {};
  if (!Protocol::LooksWhole(text)) return "Not a whole number";
  // Rounded down, so one limit serves both signs: 35791 for minutes, 2147483 for seconds.
  const std::string limit = std::to_string(std::numeric_limits<int32_t>::max() / unitMs);
  // front() has a character to read, since a blank field reads as 0 and has returned above.
  return TrimSpaces(text).front() == '-' ? "Too small: at least -" + limit
                                         : "Too large: at most " + limit;
}

}  // namespace

std::optional<int32_t> ReadIntegerField(std::string_view text) {
  // A field holding only spaces looks empty to the user, so it reads as empty.
  if (TrimSpaces(text).empty()) return 0;
  return Protocol::ParseTypedNumber(text);
}

ClockSetup ReadClockSetup(std::string_view minutesText, std::string_view secondsText) {
  // Seconds are read before minutes; either failing refuses the whole set-up.
  const auto seconds = ReadIntegerField(secondsText);
  if (!seconds) return {};
  const auto minutes = ReadIntegerField(minutesText);
  if (!minutes) return {};
  const auto addedMs = ToMilliseconds(*seconds, 1000);
  const auto startMs = ToMilliseconds(*minutes, 60000);
  if (!addedMs || !startMs) return {};
  // Tested after the range check, so -3000000 seconds are refused while -1 means no clocks. Blank
  // minutes read as 0 and also end here.
  if (*seconds < 0 || *minutes < 1) return {ClockSetup::Kind::NoClocks, 0, 0};
  return {ClockSetup::Kind::Clocks, *startMs, *addedMs};
}

ClockSetupView DescribeClockSetup(std::string_view minutesText, std::string_view secondsText) {
  ClockSetupView v;
  v.setup = ReadClockSetup(minutesText, secondsText);
  v.minutesNote = FieldProblem(minutesText, 60000);
  v.secondsNote = FieldProblem(secondsText, 1000);
  const bool minutesBad = !v.minutesNote.empty(), secondsBad = !v.secondsNote.empty();
  switch (v.setup.kind) {
    case ClockSetup::Kind::Refused:
      // FieldProblem repeats both tests of ReadClockSetup, so a refusal comes with at least one
      // note and the last branch means the seconds alone.
      v.summary = minutesBad && secondsBad ? "Correct both fields to continue"
                  : minutesBad             ? "Correct the minutes to continue"
                                           : "Correct the seconds to continue";
      break;
    case ClockSetup::Kind::NoClocks:
      v.summary = "No clocks";
      // The one way to lose the clocks that the hint under the fields does not name.
      if (ReadIntegerField(secondsText).value_or(0) < 0) v.secondsNote = "Below 0: no clocks";
      break;
    case ClockSetup::Kind::Clocks:
      v.summary = std::to_string(v.setup.startMs / 60000) + " min + " +
                  std::to_string(v.setup.addedMs / 1000) + " s";
      break;
  }
  return v;
}

std::optional<int> PresetOfFields(std::string_view minutesText, std::string_view secondsText) {
  const ClockSetup fields = ReadClockSetup(minutesText, secondsText);
  if (fields.kind == ClockSetup::Kind::Refused) return std::nullopt;
  for (size_t i = 0; i < kClockPresets.size(); ++i) {
    const ClockSetup preset = ReadClockSetup(kClockPresets[i].minutes, kClockPresets[i].seconds);
    // Values are compared, not texts: minutes "0" with seconds "7" match "None", since a set-up
    // without clocks has both times at 0.
    if (preset.kind == fields.kind && preset.startMs == fields.startMs &&
        preset.addedMs == fields.addedMs)
      return static_cast<int>(i);
  }
  return std::nullopt;
}

RememberedClock RememberClock(const ClockSetup& accepted) {
  if (accepted.kind != ClockSetup::Kind::Clocks) return {};
  return {accepted.startMs / 60000, accepted.addedMs / 1000};
}

ClockFields FieldsOfRemembered(long long minutes, long long seconds) {
  // Only what RememberClock can give: minutes and seconds that make clocks.
  const ClockSetup setup = ReadClockSetup(std::to_string(minutes), std::to_string(seconds));
  // The pair was read back as text, so a stored number too large for 32 bits is refused here
  // instead of being cut short.
  if (setup.kind != ClockSetup::Kind::Clocks || minutes < 1 || seconds < 0) return {};
  return {std::to_string(minutes), std::to_string(seconds)};
}

FormationSlots DefaultFormation() {
  // Slots r and 6 - r hold the two colours for r 0 to 2, and slot 3 stands alone;
  // PressFormationRow and FormationRows depend on this arrangement.
  return {"Blu", "Blu", "Blu", "Blu", "Rosso", "Rosso", "Rossa"};
}

std::string FormationText(const FormationSlots& slots) {
  std::string text;
  // The default gives "0123"; after a press on row 0 it is "1236".
  for (int i = 0; i < 7; ++i)
    if (slots[i] == "Blu") text += static_cast<char>('0' + i);
  return text;
}

void PressFormationRow(FormationSlots& slots, int row) {
  // Rows touch separate slots and a second press undoes the first, so the order of presses on
  // different rows does not matter. A row outside 0..3 changes nothing.
  switch (row) {
    case 0:
      std::swap(slots[0], slots[6]);
      break;
    case 1:
      std::swap(slots[1], slots[5]);
      break;
    case 2:
      std::swap(slots[2], slots[4]);
      break;
    case 3:
      slots[3] = slots[3] == "Blu" ? "Rossa" : "Blu";
      break;
    default:
      break;
  }
}

int FormationRows(const FormationSlots& slots) {
  const FormationSlots start = DefaultFormation();
  int rows = 0;
  // Rows 0..2 swap the slots r and 6 - r, row 3 turns the queen: slot r tells.
  for (int r = 0; r < 4; ++r)
    if (slots[static_cast<size_t>(r)] != start[static_cast<size_t>(r)]) rows |= 1 << r;
  // Rows 0 and 3 turned give 1 + 8 = 9.
  return rows;
}

FormationSlots FormationOfRows(long long rows) {
  FormationSlots slots = DefaultFormation();
  // Without this test 17 would pass for 1, because the loop reads four bits.
  if (rows < 0 || rows > 15) return slots;
  for (int r = 0; r < 4; ++r)
    if (rows & (1LL << r)) PressFormationRow(slots, r);
  return slots;
}

int PageAfterUp(int page) { return page > 0 ? page - 1 : page; }

int PageAfterDown(int page, int replayCount) {
  // Moves on only if the next page has a row: with 11 replays page 1 goes to 2 (10 < 11) and page
  // 2 stays.
  return static_cast<int64_t>(page) * kRowsPerPage + kRowsPerPage < replayCount ? page + 1 : page;
}

PageRange RowsOfPage(int page, int replayCount) {
  const int64_t first = static_cast<int64_t>(page) * kRowsPerPage;
  if (page < 0 || first >= replayCount) return {0, 0};
  const int64_t end = std::min<int64_t>(first + kRowsPerPage, replayCount);
  return {static_cast<int>(first), static_cast<int>(end)};
}

RowPlacement PlaceRow(float w, int j) {
  RowPlacement p;
  // Each row sits 205 units below the one before: j = 2 gives -515.
  p.anchoredPosition = {w * 0.5f, -105.0f - 205.0f * static_cast<float>(j)};
  p.anchorMin = {0, 1};
  p.anchorMax = {0, 1};
  // Brings a width of w to 800, so w must not be 0.
  p.scale = {800.0f / w, 1};
  return p;
}

int NextGeneration(const std::string* firstRowName) {
  if (!firstRowName) return 1;
  const std::string& n = *firstRowName;
  int32_t value = Protocol::ParseNumber(n).value_or(0);
  // The count starts again from 1, as adding to the largest value would overflow.
  if (value == std::numeric_limits<int32_t>::max()) value = 0;
  return value + 1;
}

std::string DateText(int day, int month, int year) {
  return std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year);
}

plat::Rect ScaledRect(double x, double y, double w, double h) {
  const long x0 = std::lround(x), y0 = std::lround(y);
  // Sizes come from the rounded edges: spans 0 to 10.4 and 10.4 to 20.8 become 10 and 11 pixels
  // wide and still meet at 10.
  const long x1 = std::lround(x + w), y1 = std::lround(y + h);
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
          static_cast<int>(y1 - y0)};
}

SkinChooserLayout LayoutSkinChooser(int width, int height) {
  const double s = height / 1920.0;
  const double cx = width / 2, cy = height / 2;  // integer halves
  SkinChooserLayout l;
  l.boardFrame = ScaledRect(cx - 150 * s, cy - 400 * s, 300 * s, 300 * s);
  l.boardPreview = ScaledRect(cx - 130 * s, cy - 380 * s, 260 * s, 260 * s);
  l.piecesFrame = ScaledRect(cx - 150 * s, cy + 100 * s, 300 * s, 300 * s);
  l.piecesPreview = ScaledRect(cx - 130 * s, cy + 120 * s, 260 * s, 260 * s);
  // The arrows leave 25 units beside the frame and are centred on its height.
  l.boardPrevious = ScaledRect(cx - 275 * s, cy - 300 * s, 100 * s, 100 * s);
  l.boardNext = ScaledRect(cx + 175 * s, cy - 300 * s, 100 * s, 100 * s);
  l.piecesPrevious = ScaledRect(cx - 275 * s, cy + 200 * s, 100 * s, 100 * s);
  l.piecesNext = ScaledRect(cx + 175 * s, cy + 200 * s, 100 * s, 100 * s);
  return l;
}

std::array<FormationRowLayout, 4> LayoutFormationEditor(int width, int height) {
  const double u = width < height ? width / 1080.0 : height / 1920.0;
  const double cx = width / 2, cy = height / 2;  // integer halves
  std::array<FormationRowLayout, 4> rows;
  // Rows of 150 stand 225 apart, leaving gaps of 75; row 3 continues the series at cy + 225.
  const double ys[3] = {cy - 450 * u, cy - 225 * u, cy};
  for (int r = 0; r < 3; ++r) {
    rows[r].button = ScaledRect(cx - 150 * u, ys[r], 300 * u, 150 * u);
    rows[r].leftImage = ScaledRect(cx - 150 * u, ys[r], 150 * u, 150 * u);
    rows[r].rightImage = ScaledRect(cx, ys[r], 150 * u, 150 * u);
  }
  rows[3].button = ScaledRect((width - 150 * u) / 2, cy + 225 * u, 150 * u, 150 * u);
  rows[3].leftImage = rows[3].button;
  return rows;
}

int SkinPrevious(int n, int max) {
  // Steps from what ClampSkin gives rather than from n, as SkinNext does.
  const int at = ClampSkin(n, max);
  return at > 0 ? at - 1 : at;
}
int SkinNext(int n, int max) {
  const int at = ClampSkin(n, max);
  return at < max ? at + 1 : at;
}

}  // namespace menu
