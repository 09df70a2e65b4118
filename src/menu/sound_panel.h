#pragma once
// The sound row of the skins panel: a mute switch and volume steps. Unlike
// the skins they act at once and are remembered at once, as the M key is:
// a volume is judged by ear, and a step plays a move's sound at it.
#include "platform/engine.h"

class SoundPanel {
 public:
  void Bind(plat::Binder& binder);
  // Shows the current choice (the M key may have changed it on any screen).
  void Show();
  void OnButtonSoundConfiguration();
  void OnButtonVolumeDownConfiguration();
  void OnButtonVolumeUpConfiguration();

 private:
  void Step(int by);

  plat::Control* sound_ = nullptr;
  plat::Control* volume_ = nullptr;
  plat::Control* down_ = nullptr;
  plat::Control* up_ = nullptr;
};
