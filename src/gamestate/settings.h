#pragma once
// Program-wide choices that outlive screens: the skins and the saved replays.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gamestate/replay.h"

struct SettingsState {
  std::string scacchiera = "0";  // board skin number as decimal text
  std::string pezzi = "0";       // piece skin number as decimal text
  int32_t scacchieraMax = 2;
  int32_t pezziMax = 0;
  std::vector<Replay> replays;  // in file order
  // Set once the replay file has been read into `replays` in this run. Until
  // then the list is not the file's content, so nothing may rewrite the file
  // from it (a match started straight from the command line, say).
  bool replaysRead = false;
  // What the menu's reading of the file had to tell the user (damaged lines
  // set aside, a file that could not be read); empty when all went well.
  std::string replayFileNotice;
  // A damaged preference file kept aside, until the main panel has said so.
  std::string prefsNotice;
  // A node budget per move for the computer seats chosen in the menu, 0 for
  // none; set from the command line so a scripted run plays the same moves.
  uint64_t computerNodes = 0;
};
inline SettingsState Settings;

// A stored skin number brought within the installed skins 0..max, so every
// screen draws a skin that has images (a prefs file from another build, or
// edited, may hold anything). Wide type: no stored value can overflow here.
inline int32_t ClampSkin(long long stored, int32_t max) {
  return static_cast<int32_t>(std::clamp<long long>(stored, 0, std::max<int32_t>(max, 0)));
}
