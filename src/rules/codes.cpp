/*
 * Turns the codes for pieces, teams and verdicts into their enumerator names by table lookup, and
 * tells which team codes belong to a turn. The name functions go through one bounds-checked
 * helper. The turn functions keep only the low two bits of their argument, so a running move
 * number works as well as 0..3.
 */
#include "rules/codes.h"

#include <array>

namespace {

// Indexed by the enumerator's value, so the order must follow Pezzi: code 8 reads
// "TorreBiancaBlu".
constexpr std::array<std::string_view, 29> kPezziNames = {
    "None",           "PedoneBianco",     "PedoneNero", "PedoneBiancoBlu",  "PedoneBiancoRosso",
    "PedoneNeroBlu",  "PedoneNeroRosso",  "Torre",      "TorreBiancaBlu",   "TorreBiancaRossa",
    "TorreNeraBlu",   "TorreNeraRossa",   "Cavallo",    "CavalloBiancoBlu", "CavalloBiancoRosso",
    "CavalloNeroBlu", "CavalloNeroRosso", "Alfiere",    "AlfiereBiancoBlu", "AlfiereBiancoRosso",
    "AlfiereNeroBlu", "AlfiereNeroRosso", "Regina",     "ReginaBiancaBlu",  "ReginaBiancaRossa",
    "ReginaNeraBlu",  "ReginaNeraRossa",  "ReBianco",   "ReNero",
};

constexpr std::array<std::string_view, 7> kSquadraNames = {
    "None", "Bianco", "Nero", "BiancoBlu", "BiancoRosso", "NeroBlu", "NeroRosso",
};

constexpr std::array<std::string_view, 6> kCheckStateNames = {
    "None", "Stallo", "ScaccoNero", "ScaccoMattoNero", "ScaccoBianco", "ScaccoMattoBianco",
};

// N comes from the table passed in, so a longer table widens the range by itself. With the 29
// piece names, 28 gives "ReNero" and 29 or -1 gives "?".
template <std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, int32_t value) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) return "?";
  return names[static_cast<std::size_t>(value)];
}

}  // namespace

std::string_view PezziName(Pezzi p) { return NameOf(kPezziNames, static_cast<int32_t>(p)); }
std::string_view SquadraName(Squadra s) { return NameOf(kSquadraNames, static_cast<int32_t>(s)); }
std::string_view CheckStateName(CheckState c) {
  return NameOf(kCheckStateNames, static_cast<int32_t>(c));
}

// Each turn accepts its army-wide code and its own: turn 2 may move Bianco and BiancoRosso, but
// not BiancoBlu.
bool TurnMayMove(int turn, Squadra s) {
  switch (turn & 3) {
    case 0:
      return s == Squadra::Bianco || s == Squadra::BiancoBlu;
    case 1:
      return s == Squadra::Nero || s == Squadra::NeroBlu;
    case 2:
      return s == Squadra::Bianco || s == Squadra::BiancoRosso;
    default:
      return s == Squadra::Nero || s == Squadra::NeroRosso;
  }
}

Squadra TurnTeam(int turn) {
  switch (turn & 3) {
    case 0:
      return Squadra::BiancoBlu;
    case 1:
      return Squadra::NeroBlu;
    case 2:
      return Squadra::BiancoRosso;
    default:
      return Squadra::NeroRosso;
  }
}
