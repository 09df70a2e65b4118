/*
 * Copies command-line match settings into an offline start, touching the clock fields only when a
 * start time is given.
 */
#include "app/match_setup.h"

PlayOfflineStart MatchFromCommandLine(const MatchSetup& setup) {
  PlayOfflineStart start;
  start.match.formazioneBianchi = setup.formazioneBianchi;
  start.match.formazioneNeri = setup.formazioneNeri;
  // The history is given without a clock record.
  start.match.cronologiaMovimenti = setup.history;
  // Presence is tested, not the value: a start of 0 still turns the clocks on.
  if (setup.startMs) {
    start.match.withTime = true;
    start.match.white = start.match.black = *setup.startMs;
    start.match.increment = setup.addedMs;
    start.match.clockRecord = true;
    start.timeStart = std::to_string(*setup.startMs);
  }
  return start;
}
