#pragma once
// The replay viewer screen ("Replay"): steps through a saved match with its
// clocks, renames it and continues it as a new local match.
#include <cstdint>
#include <string>

#include "platform/engine.h"

class ManagerReplay : public plat::Component {
 public:
  // Index in Settings.replays of the replay to show; set before "Replay" is loaded.
  static inline int indiceReplay = 0;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  void OnGUI() override;

  void ButtonBackOnClick();
  void ButtonFirstOnClick();
  void ButtonPreviewOnClick();
  void ButtonNextOnClick();
  void ButtonLastOnClick();
  void ButtonPlayOnClick();
  void InputFieldOnEndEdit();
};
