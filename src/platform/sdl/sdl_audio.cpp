#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <optional>

namespace plat::sdl {

struct SdlAudio::State {
  SDL_AudioDeviceID device = 0;
  std::optional<SoundMixer> mixer;  // touched under the device's lock only

  static void Callback(void* self, Uint8* stream, int bytes) {
    auto* s = static_cast<State*>(self);
    s->mixer->Mix(reinterpret_cast<int16_t*>(stream), bytes / static_cast<int>(sizeof(int16_t)));
  }
  ~State() {
    if (device) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

std::unique_ptr<SdlAudio> SdlAudio::Open(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  auto state = std::make_unique<State>();
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // About 10 ms: a move is heard with the frame that shows it.
  want.samples = 512;
  want.callback = &State::Callback;
  want.userdata = state.get();
  SDL_AudioSpec have{};
  // Any rate the device likes: the clips are synthesised for it. Format and
  // channels stay ours, SDL converts.
  state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!state->device) {
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  state->mixer.emplace(have.freq);
  SDL_PauseAudioDevice(state->device, 0);
  return std::unique_ptr<SdlAudio>(new SdlAudio(std::move(state)));
}

SdlAudio::SdlAudio(std::unique_ptr<State> state) : state_(std::move(state)) {}

SdlAudio::~SdlAudio() = default;

void SdlAudio::Play(Sound sound, int volume, long long /*frame*/) {
  SDL_LockAudioDevice(state_->device);
  state_->mixer->Start(sound, GainOfVolume(volume));
  SDL_UnlockAudioDevice(state_->device);
}

}  // namespace plat::sdl
