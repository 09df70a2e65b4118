#include "app/match_setup.h"

#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"

void SetUpMatchFromCommandLine(const MatchSetup& setup) {
  SharedPlayOffline = {};
  SharedPlayOffline.formazioneBianchi = setup.formazioneBianchi;
  SharedPlayOffline.formazioneNeri = setup.formazioneNeri;
  // The history is given without a clock record; with timeStart still "0"
  // assigning it records no clock entry.
  ManagerPlayOffline::timeStart.emplace(1, '0');
  SharedPlayOffline.SetCronologiaMovimenti(setup.history);
  SharedPlayOffline.cronologiaTempi.clear();
  if (setup.startMs) {
    SharedPlayOffline.withTime = true;
    SharedPlayOffline.TimeInMillisecondsForWhite = *setup.startMs;
    SharedPlayOffline.TimeInMillisecondsForBlack = *setup.startMs;
    SharedPlayOffline.TimeAddedInATurn = setup.addedMs;
    ManagerPlayOffline::timeStart = std::to_string(*setup.startMs);
  } else {
    SharedPlayOffline.withTime = false;
    SharedPlayOffline.TimeAddedInATurn = 0;
  }
}
