#pragma once
// Short sounds the game asks for, a volume and a mute kept in the prefs, and
// the devices that play them: the desktop's SDL audio, or a silent recorder
// (headless runs, tests, a machine without a sound card).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/storage.h"

namespace plat {

enum class Sound : int32_t {
  Move = 0,
  Capture = 1,
  Check = 2,
  End = 3,
  Tick = 4,
};
inline constexpr int kSoundCount = 5;

// "move", "capture", "check", "end", "tick": as scripts name them.
std::string_view SoundName(Sound sound);
std::optional<Sound> SoundNamed(std::string_view name);

// What components use (plat::GetAudio()). Play asks for a sound; nothing is
// heard while muted or at volume 0. Volume and mute are remembered in the
// prefs at once.
class Audio {
 public:
  static constexpr int kDefaultVolume = 80;
  static constexpr int kVolumeStep = 10;
  virtual ~Audio() = default;
  virtual void Play(Sound sound) = 0;
  virtual int Volume() const = 0;          // 0..100
  virtual void SetVolume(int volume) = 0;  // clamped to 0..100
  virtual bool Muted() const = 0;
  virtual void SetMuted(bool muted) = 0;
  void ToggleMuted() { SetMuted(!Muted()); }
};

// Where a backend's sounds go. Only audible requests reach it, with the
// volume they are heard at (1..100) and the frame that asked.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Play(Sound sound, int volume, long long frame) = 0;
};

struct SoundRequest {
  Sound sound = Sound::Move;
  int volume = 0;
  long long frame = 0;
};

// The silent device: it keeps what was asked, the newest kRecorded, so tests
// and scripts can read what a player would have heard.
class SoundRecorder : public AudioDevice {
 public:
  static constexpr size_t kRecorded = 4096;
  void Play(Sound sound, int volume, long long frame) override;
  const std::vector<SoundRequest>& Requests() const { return requests_; }
  void Clear() { requests_.clear(); }

 private:
  std::vector<SoundRequest> requests_;
};

// The frame loop's Audio: volume and mute read from the prefs once and
// written on change; audible requests go to the device.
class PrefsAudio : public Audio {
 public:
  static constexpr const char* kVolumeKey = "Sound Volume";
  static constexpr const char* kMutedKey = "Sound Muted";
  PrefsAudio(Prefs& prefs, AudioDevice* device);
  void SetDevice(AudioDevice* device) { device_ = device; }
  void SetFrame(long long frame) { frame_ = frame; }
  void Play(Sound sound) override;
  int Volume() const override { return volume_; }
  void SetVolume(int volume) override;
  bool Muted() const override { return muted_; }
  void SetMuted(bool muted) override;

 private:
  Prefs& prefs_;
  AudioDevice* device_;
  long long frame_ = 0;
  int volume_ = kDefaultVolume;
  bool muted_ = false;
};

// ---- synthesis and mixing, shared by every backend that makes noise ----

// A mono clip of 16-bit samples at `sampleRate`, synthesised (nothing is
// read from disk): a soft click for a move, a sharper knock for a capture,
// two rising tones for check, a short chord for the end, a tick.
std::vector<int16_t> SynthesizeSound(Sound sound, int sampleRate);

// Plays overlapping clips into one mono stream. Not thread-safe: the owner
// locks around Start and Mix (SDL's audio lock).
class SoundMixer {
 public:
  static constexpr size_t kVoices = 12;  // the oldest gives way beyond these
  explicit SoundMixer(int sampleRate);
  // gain 0..1
  void Start(Sound sound, float gain);
  // Fills `frames` samples with the sum of the playing voices, limited to
  // the 16-bit range; voices that end are dropped.
  void Mix(int16_t* out, int frames);
  size_t Playing() const { return voices_.size(); }
  const std::vector<int16_t>& Clip(Sound sound) const { return clips_[static_cast<size_t>(sound)]; }

 private:
  struct Voice {
    const std::vector<int16_t>* clip;
    size_t at;
    float gain;
  };
  std::array<std::vector<int16_t>, kSoundCount> clips_;
  std::vector<Voice> voices_;
};

// Volume 1..100 as a gain: loudness follows roughly the square.
float GainOfVolume(int volume);

}  // namespace plat
