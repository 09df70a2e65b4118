#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plat {
namespace {

constexpr std::array<std::string_view, kSoundCount> kNames = {"move", "capture", "check", "end",
                                                              "tick"};

// A fixed noise source, so every run synthesises the same clips.
class Noise {
 public:
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }

 private:
  uint32_t state_ = 0x2545F491u;
};

constexpr double kTau = 2 * std::numbers::pi;

// A tone that starts after a short linear attack and dies away exponentially.
double Ping(double t, double hz, double attack, double decay) {
  if (t < 0) return 0;
  const double rise = attack > 0 ? std::min(1.0, t / attack) : 1.0;
  return rise * std::exp(-t / decay) * std::sin(kTau * hz * t);
}

// The clip as floats in about -1..1, `seconds` long.
std::vector<float> Shape(Sound sound, int rate, double& seconds) {
  Noise noise;
  std::vector<float> out;
  auto fill = [&](double length, auto&& sample) {
    seconds = length;
    const size_t n = static_cast<size_t>(length * rate);
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<float>(sample(static_cast<double>(i) / rate));
  };
  switch (sound) {
    case Sound::Move:
      // A soft wooden click: a low body, a little knock, hardly any noise.
      fill(0.08, [&](double t) {
        return 0.6 * Ping(t, 430, 0.0015, 0.018) + 0.25 * Ping(t, 980, 0.001, 0.009) +
               0.12 * noise.Next() * std::exp(-t / 0.003);
      });
      break;
    case Sound::Capture:
      // Sharper and fuller: a harder attack, a deeper body and more crack.
      fill(0.13, [&](double t) {
        return 0.55 * Ping(t, 250, 0.0005, 0.035) + 0.35 * Ping(t, 1450, 0.0003, 0.012) +
               0.4 * noise.Next() * std::exp(-t / 0.006) +
               0.25 * Ping(t - 0.018, 320, 0.0005, 0.025);
      });
      break;
    case Sound::Check:
      // Two tones, the second a fifth higher: a warning, not an alarm.
      fill(0.30, [&](double t) {
        auto tone = [&](double start, double hz, double length) {
          const double u = t - start;
          if (u < 0 || u > length) return 0.0;
          const double edge = std::min({1.0, u / 0.006, (length - u) / 0.02});
          return edge * (std::sin(kTau * hz * u) + 0.2 * std::sin(2 * kTau * hz * u));
        };
        return 0.45 * (tone(0.0, 880, 0.11) + tone(0.13, 1320, 0.16));
      });
      break;
    case Sound::End:
      // C, E, G and the octave, struck one after another and left to ring.
      fill(0.95, [&](double t) {
        const double notes[4] = {523.25, 659.25, 783.99, 1046.5};
        double v = 0;
        for (int k = 0; k < 4; ++k) {
          const double u = t - 0.045 * k;
          v += Ping(u, notes[k], 0.004, 0.38) + 0.15 * Ping(u, 2 * notes[k], 0.004, 0.2);
        }
        return 0.22 * v;
      });
      break;
    case Sound::Tick:
      fill(0.03, [&](double t) {
        return 0.5 * Ping(t, 2100, 0.0005, 0.004) + 0.1 * noise.Next() * std::exp(-t / 0.002);
      });
      break;
  }
  return out;
}

// How loud each sound is against the others, as a share of full scale.
float PeakOf(Sound sound) {
  switch (sound) {
    case Sound::Move:
      return 0.45f;
    case Sound::Capture:
      return 0.65f;
    case Sound::Check:
      return 0.45f;
    case Sound::End:
      return 0.5f;
    case Sound::Tick:
      return 0.3f;
  }
  return 0.4f;
}

}  // namespace

std::string_view SoundName(Sound sound) {
  const auto i = static_cast<size_t>(sound);
  return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

std::optional<Sound> SoundNamed(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Sound>(i);
  return std::nullopt;
}

void SoundRecorder::Play(Sound sound, int volume, long long frame) {
  if (requests_.size() >= kRecorded)
    requests_.erase(requests_.begin(), requests_.begin() + kRecorded / 2);
  requests_.push_back({sound, volume, frame});
}

PrefsAudio::PrefsAudio(Prefs& prefs, AudioDevice* device) : prefs_(prefs), device_(device) {
  // A hand-edited or foreign prefs file may hold anything.
  volume_ = std::clamp(prefs_.GetInt(kVolumeKey, kDefaultVolume), 0, 100);
  muted_ = prefs_.GetInt(kMutedKey, 0) != 0;
}

void PrefsAudio::Play(Sound sound) {
  if (muted_ || volume_ <= 0 || !device_) return;
  device_->Play(sound, volume_, frame_);
}

void PrefsAudio::SetVolume(int volume) {
  volume = std::clamp(volume, 0, 100);
  if (volume == volume_ && prefs_.HasKey(kVolumeKey)) return;
  volume_ = volume;
  prefs_.SetInt(kVolumeKey, volume_);
}

void PrefsAudio::SetMuted(bool muted) {
  if (muted == muted_ && prefs_.HasKey(kMutedKey)) return;
  muted_ = muted;
  prefs_.SetInt(kMutedKey, muted_ ? 1 : 0);
}

std::vector<int16_t> SynthesizeSound(Sound sound, int sampleRate) {
  sampleRate = std::clamp(sampleRate, 8000, 192000);
  double seconds = 0;
  std::vector<float> shape = Shape(sound, sampleRate, seconds);
  float peak = 0;
  for (float v : shape) peak = std::max(peak, std::abs(v));
  const size_t fade = std::min(shape.size(), static_cast<size_t>(sampleRate / 200));   // 5 ms
  const size_t rise = std::min(shape.size(), static_cast<size_t>(sampleRate / 2000));  // 0.5 ms
  std::vector<int16_t> out(shape.size());
  const float scale = peak > 0 ? PeakOf(sound) * 32767.0f / peak : 0;
  for (size_t i = 0; i < shape.size(); ++i) {
    float v = shape[i] * scale;
    // The clip starts and ends on silence, whatever the shape does, so it never clicks.
    if (i < rise) v *= static_cast<float>(i) / rise;
    if (const size_t left = shape.size() - 1 - i; left < fade) v *= static_cast<float>(left) / fade;
    out[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32767.0f, 32767.0f)));
  }
  return out;
}

SoundMixer::SoundMixer(int sampleRate) {
  for (int i = 0; i < kSoundCount; ++i)
    clips_[static_cast<size_t>(i)] = SynthesizeSound(static_cast<Sound>(i), sampleRate);
  voices_.reserve(kVoices);
}

void SoundMixer::Start(Sound sound, float gain) {
  const auto i = static_cast<size_t>(sound);
  if (i >= clips_.size() || !(gain > 0)) return;
  if (voices_.size() >= kVoices) voices_.erase(voices_.begin());
  voices_.push_back({&clips_[i], 0, std::min(gain, 1.0f)});
}

void SoundMixer::Mix(int16_t* out, int frames) {
  for (int f = 0; f < frames; ++f) {
    float sum = 0;
    for (Voice& v : voices_) {
      if (v.at < v.clip->size()) sum += v.gain * (*v.clip)[v.at++];
    }
    out[f] = static_cast<int16_t>(std::lround(std::clamp(sum, -32768.0f, 32767.0f)));
  }
  std::erase_if(voices_, [](const Voice& v) { return v.at >= v.clip->size(); });
}

float GainOfVolume(int volume) {
  const float v = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
  return v * v;
}

}  // namespace plat
