#pragma once
// The desktop's sound: one SDL audio device whose callback mixes the game's
// synthesised clips. Without a device (no sound card, a CI machine, a server
// under Xvfb) the game goes on silently.
#include <memory>
#include <string>

#include "platform/audio.h"

namespace plat::sdl {

class SdlAudio : public AudioDevice {
 public:
  // Nothing when no device opens; *why says what SDL said.
  static std::unique_ptr<SdlAudio> Open(std::string* why = nullptr);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  void Play(Sound sound, int volume, long long frame) override;

 private:
  struct State;
  explicit SdlAudio(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plat::sdl
