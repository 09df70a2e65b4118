#pragma once
// The vocabulary every rule and screen shares: piece, team and verdict codes,
// one square, the 8x8 board and the lists that travel between rules and callers.
// The numeric values are stored in files and sent over the wire; never renumber.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

enum class Pezzi : int32_t {
  None = 0,
  PedoneBianco = 1,
  PedoneNero = 2,
  PedoneBiancoBlu = 3,
  PedoneBiancoRosso = 4,
  PedoneNeroBlu = 5,
  PedoneNeroRosso = 6,
  Torre = 7,
  TorreBiancaBlu = 8,
  TorreBiancaRossa = 9,
  TorreNeraBlu = 10,
  TorreNeraRossa = 11,
  Cavallo = 12,
  CavalloBiancoBlu = 13,
  CavalloBiancoRosso = 14,
  CavalloNeroBlu = 15,
  CavalloNeroRosso = 16,
  Alfiere = 17,
  AlfiereBiancoBlu = 18,
  AlfiereBiancoRosso = 19,
  AlfiereNeroBlu = 20,
  AlfiereNeroRosso = 21,
  Regina = 22,
  ReginaBiancaBlu = 23,
  ReginaBiancaRossa = 24,
  ReginaNeraBlu = 25,
  ReginaNeraRossa = 26,
  ReBianco = 27,
  ReNero = 28,
};

enum class Squadra : int32_t {
  None = 0,
  Bianco = 1,
  Nero = 2,
  BiancoBlu = 3,
  BiancoRosso = 4,
  NeroBlu = 5,
  NeroRosso = 6,
};

enum class CheckState : int32_t {
  None = 0,
  Stallo = 1,
  ScaccoNero = 2,
  ScaccoMattoNero = 3,
  ScaccoBianco = 4,
  ScaccoMattoBianco = 5,
};

// One square. Piece and team are None together or set together.
struct Casella {
  Pezzi pezzo = Pezzi::None;
  bool cerchioPerSpostamenti = false;
  Squadra squadra = Squadra::None;

  Casella() = default;
  Casella(Pezzi pezzot, Squadra squadrat) : pezzo(pezzot), squadra(squadrat) {}
  bool operator==(const Casella&) const = default;
};

// Indexed [x][y]: x the file from White's left, y the rank (White's home rank 0).
using Board = std::array<std::array<Casella, 8>, 8>;

// A destination (x, y); both hold whole numbers 0..7.
struct Vector2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vector2&) const = default;
};
using ListaMovimenti = std::vector<Vector2>;
using ListaCaselle = std::vector<Casella>;

// Names exactly as the enumerators are spelt (they are also image names).
std::string_view PezziName(Pezzi p);
std::string_view SquadraName(Squadra s);
std::string_view CheckStateName(CheckState c);

inline bool IsWhiteTeam(Squadra s) {
  return s == Squadra::Bianco || s == Squadra::BiancoBlu || s == Squadra::BiancoRosso;
}
inline bool IsBlackTeam(Squadra s) {
  return s == Squadra::Nero || s == Squadra::NeroBlu || s == Squadra::NeroRosso;
}
inline bool IsPawn(Pezzi p) { return static_cast<int32_t>(p) >= 1 && static_cast<int32_t>(p) <= 6; }
// True when a player of `turn` (0..3) may select a piece carrying `s`.
bool TurnMayMove(int turn, Squadra s);
// The player's own team code for a turn: BiancoBlu, NeroBlu, BiancoRosso, NeroRosso.
Squadra TurnTeam(int turn);
// The turn before `turn`, wrapping from 0 to 3.
constexpr int PreviousTurn(int turn) { return (turn + 3) & 3; }

enum class Army : int32_t { White = 0, Black = 1 };
constexpr Army ArmyOfTurn(int turn) { return (turn & 1) ? Army::Black : Army::White; }
