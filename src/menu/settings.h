#pragma once
// Program-wide choices that outlive screens: the skins and the saved replays.
#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay.h"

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
};
inline SettingsState Settings;
