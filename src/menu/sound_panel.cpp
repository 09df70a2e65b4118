#include "menu/sound_panel.h"

#include <string>

void SoundPanel::Bind(plat::Binder& b) {
  b.Element("ButtonSoundConfiguration", sound_);
  b.Element("VolumeConfiguration", volume_);
  b.Element("ButtonVolumeDownConfiguration", down_);
  b.Element("ButtonVolumeUpConfiguration", up_);
  b.Handler("OnButtonSoundConfiguration", [this] { OnButtonSoundConfiguration(); });
  b.Handler("OnButtonVolumeDownConfiguration", [this] { OnButtonVolumeDownConfiguration(); });
  b.Handler("OnButtonVolumeUpConfiguration", [this] { OnButtonVolumeUpConfiguration(); });
}

void SoundPanel::Show() {
  const plat::Audio& audio = plat::GetAudio();
  const int v = audio.Volume();
  if (sound_) sound_->text = audio.Muted() ? "Sound: off" : "Sound: on";
  if (volume_) volume_->text = "Volume " + std::to_string(v);
  // A step that cannot move is greyed rather than silently doing nothing.
  if (down_) down_->interactable = v > 0;
  if (up_) up_->interactable = v < 100;
}

void SoundPanel::OnButtonSoundConfiguration() {
  plat::Audio& audio = plat::GetAudio();
  audio.ToggleMuted();
  audio.Play(plat::Sound::Move);
  Show();
}

void SoundPanel::OnButtonVolumeDownConfiguration() { Step(-plat::Audio::kVolumeStep); }
void SoundPanel::OnButtonVolumeUpConfiguration() { Step(plat::Audio::kVolumeStep); }

void SoundPanel::Step(int by) {
  plat::Audio& audio = plat::GetAudio();
  // Rounded to the steps, so a stored 37 goes to 30 or 40.
  const int at = audio.Volume();
  const int next = by > 0 ? (at / by + 1) * by : ((at + (-by) - 1) / (-by) - 1) * (-by);
  audio.SetVolume(next);
  // Turning the volume is asking to hear it.
  audio.SetMuted(false);
  audio.Play(plat::Sound::Move);
  Show();
}
