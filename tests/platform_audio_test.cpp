// Sounds: the synthesised clips, the mixer, volume and mute kept in the
// prefs across a restart, the M key, and the scripts' sound checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/frame_loop.h"
#include "platform/headless/headless.h"
#include "platform/headless/script.h"
#include "platform_support.h"

namespace {

using plat::Sound;

// Follows a sound from its samples to a script's verdict: clips are synthesised and measured,
// mixed into a buffer, then asked for through a real frame loop with a one-button screen. The loop
// tests look at the recorded requests, not at samples, and rebuild the loop on the same folders to
// stand for a restart. The layout and the button's handler are shared by the loop and script
// tests, so a press of Beep means one request for Capture in both, unless the sound is muted or at
// volume 0.
constexpr Sound kAll[] = {Sound::Move, Sound::Capture, Sound::Check, Sound::End, Sound::Tick};

TEST(PlatformAudioClips, EverySoundIsShortStartsAndEndsQuietAndIsItsOwn) {
  for (int rate : {22050, 48000}) {
    std::set<std::vector<int16_t>> distinct;
    for (Sound s : kAll) {
      const std::string name(plat::SoundName(s));
      EXPECT_EQ(plat::SoundNamed(name), s);
      const std::vector<int16_t> clip = plat::SynthesizeSound(s, rate);
      // Heard at once and over before the next move: none lasts a second.
      ASSERT_GT(clip.size(), static_cast<size_t>(rate / 100)) << name << " at " << rate;
      EXPECT_LT(clip.size(), static_cast<size_t>(rate)) << name;
      int peak = 0;
      for (int16_t v : clip) peak = std::max(peak, std::abs(static_cast<int>(v)));
      // Loud enough to hear, with headroom so that overlapping sounds mix.
      EXPECT_GT(peak, 32767 / 5) << name;
      // The two limits come to 6553 and 22936, so a single clip at full gain never reaches the
      // 16-bit limit by itself.
      EXPECT_LT(peak, 32767 * 7 / 10) << name;
      // No click where a clip starts or stops.
      EXPECT_EQ(clip.front(), 0) << name;
      EXPECT_EQ(clip.back(), 0) << name;
      distinct.insert(clip);
    }
    // Equal clips would collapse into one entry of the set, so a size of five proves that no two
    // sounds share their samples.
    EXPECT_EQ(distinct.size(), std::size(kAll)) << "at " << rate;
    // The same clip every run, and its length follows the rate.
    EXPECT_EQ(plat::SynthesizeSound(Sound::Capture, rate),
              plat::SynthesizeSound(Sound::Capture, rate));
  }
  // Twice the rate gives twice the samples; the slack of 2 leaves room for rounding each length to
  // a whole sample.
  EXPECT_NEAR(static_cast<double>(plat::SynthesizeSound(Sound::End, 48000).size()),
              2.0 * plat::SynthesizeSound(Sound::End, 24000).size(), 2.0);
  EXPECT_EQ(plat::SoundNamed("Capture"), std::nullopt);
  EXPECT_EQ(plat::SoundNamed(""), std::nullopt);
}

TEST(PlatformAudioMixer, OverlappingSoundsAddUpWithoutWrappingAndEndedOnesGo) {
  plat::SoundMixer mixer(22050);
  const std::vector<int16_t>& move = mixer.Clip(Sound::Move);
  const std::vector<int16_t>& capture = mixer.Clip(Sound::Capture);
  mixer.Start(Sound::Move, 1.0f);
  mixer.Start(Sound::Capture, 0.5f);
  mixer.Start(Sound::Tick, 0.0f);  // silent: not a voice at all
  EXPECT_EQ(mixer.Playing(), 2u);
  // Filled with 1234 so that a mixer which added to the buffer, or left the part past the clips
  // untouched, would be caught: Mix has to write every sample.
  std::vector<int16_t> out(capture.size() + 100, 1234);
  mixer.Mix(out.data(), static_cast<int>(out.size()));
  for (size_t i = 0; i < out.size(); ++i) {
    // A clip that has ended adds 0. While both run, move 1000 and capture 3000 at half gain give
    // 1000 + 1500 = 2500.
    const float want =
        (i < move.size() ? move[i] : 0) + 0.5f * (i < capture.size() ? capture[i] : 0);
    ASSERT_NEAR(out[i], want, 1.0) << i;
  }
  EXPECT_EQ(mixer.Playing(), 0u);
  // Many at once saturate at the 16-bit limits instead of wrapping around.
  for (size_t i = 0; i < plat::SoundMixer::kVoices + 3; ++i) mixer.Start(Sound::Capture, 1.0f);
  // Starts beyond kVoices do not raise the count, so the mix below is kVoices copies of one clip.
  EXPECT_EQ(mixer.Playing(), plat::SoundMixer::kVoices);
  std::vector<int16_t> loud(capture.size());
  mixer.Mix(loud.data(), static_cast<int>(loud.size()));
  for (size_t i = 0; i < loud.size(); ++i) {
    // A sum of 40000 has to come out as 32767; wrapped to 16 bits it would be -25536.
    const float want =
        std::clamp(static_cast<float>(plat::SoundMixer::kVoices) * capture[i], -32768.0f, 32767.0f);
    ASSERT_NEAR(loud[i], want, static_cast<float>(plat::SoundMixer::kVoices)) << i;
  }
  EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
  EXPECT_EQ(plat::GainOfVolume(100), 1.0f);
  EXPECT_EQ(plat::GainOfVolume(0), 0.0f);
  // The ends are exact, but the middle lies under half, so the curve is not a straight line.
  EXPECT_LT(plat::GainOfVolume(50), 0.5f);
}

// The Name field lies 300 to 400 below the top and 0 to 200 from the left, so a press at {50, 350}
// lands in it and misses the button.
constexpr const char* kLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "children": [
  {"name": "Beep", "kind": "button", "handler": "OnBeep", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "size": [200, 100]},
  {"name": "Name", "kind": "input", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [0, -300], "size": [200, 100]}]}})";

struct Beeper : plat::Component {
  void Bind(plat::Binder& b) override {
    b.Handler("OnBeep", [] { plat::GetAudio().Play(Sound::Capture); });
  }
};

class PlatformAudioLoop : public ::testing::Test {
 protected:
  void SetUp() override { folders.Layout("Beep", kLayout); }
  void Open() {
    // The old loop goes before the new one is built; a plain assignment would have both alive at
    // once on the same folders.
    loop.reset();
    loop = std::make_unique<plat::FrameLoop>(folders.Options(), nullptr);
    loop->GetEngine().RegisterScreen("Beep", [](plat::Screen& s) { s.Add<Beeper>(); });
    loop->Start("Beep");
  }
  void Frame(const std::string& typed = "", bool press = false, plat::Vec2 at = {}) {
    plat::InputFrame f = platform_test::Idle(at.x, at.y);
    f.typedText = typed;
    f.pointerPressed = f.pointerDown = press;
    // A call without a position is neither press nor release. A click takes two calls at one
    // place, the first with press set, and needs x above 0 for its release to count.
    f.pointerReleased = !press && at.x > 0;
    loop->Step(f);
  }
  void Beep() {
    // The click is only queued here; the handler runs in the step that follows. Find's result is
    // used unchecked, so the open layout must have a Beep.
    loop->QueueClick(*loop->GetUi().Find("Beep"));
    Frame();
  }

  // Declared before the loop, so destroyed after it: the loop never outlives its folders.
  platform_test::Folders folders;
  std::unique_ptr<plat::FrameLoop> loop;
};

TEST_F(PlatformAudioLoop, VolumeAndMuteAreRememberedAcrossARestart) {
  Open();
  EXPECT_EQ(loop->GetAudio().Volume(), plat::Audio::kDefaultVolume);
  EXPECT_FALSE(loop->GetAudio().Muted());
  Beep();
  ASSERT_EQ(loop->Sounds().Requests().size(), 1u);
  EXPECT_EQ(loop->Sounds().Requests()[0].sound, Sound::Capture);
  EXPECT_EQ(loop->Sounds().Requests()[0].volume, plat::Audio::kDefaultVolume);
  EXPECT_EQ(loop->Sounds().Requests()[0].frame, loop->FrameCount());

  loop->GetAudio().SetVolume(30);
  loop->GetAudio().SetMuted(true);
  Beep();
  // Still the one request from before the mute: a muted sound leaves no record.
  EXPECT_EQ(loop->Sounds().Requests().size(), 1u) << "muted: nothing is heard";
  Open();
  EXPECT_EQ(loop->GetAudio().Volume(), 30);
  EXPECT_TRUE(loop->GetAudio().Muted());
  loop->GetAudio().SetMuted(false);
  loop->GetAudio().SetVolume(250);
  EXPECT_EQ(loop->GetAudio().Volume(), 100);
  Open();
  EXPECT_FALSE(loop->GetAudio().Muted());
  EXPECT_EQ(loop->GetAudio().Volume(), 100);
  Beep();
  // One, not two: the record belongs to the loop and starts empty after each Open.
  ASSERT_EQ(loop->Sounds().Requests().size(), 1u);
  EXPECT_EQ(loop->Sounds().Requests()[0].volume, 100);
  // Volume 0 is as silent as muted.
  loop->GetAudio().SetVolume(0);
  loop->Sounds().Clear();
  Beep();
  EXPECT_TRUE(loop->Sounds().Requests().empty());
}

TEST_F(PlatformAudioLoop, AStoredVolumeOutOfRangeIsBroughtWithinIt) {
  struct Case {
    const char* stored;
    int volume;
    bool muted;
  };
  const Case cases[] = {
      {"-5", 0, false}, {"100", 100, false}, {"2147483647", 100, false}, {"55", 55, false}};
  for (const Case& c : cases) {
    // Written before Open, which reads it: -5 is raised to 0, and 2147483647, the largest 32-bit
    // int, is lowered to 100.
    folders.dir.Write("data/prefs.json", std::string("{\"Sound Volume\": ") + c.stored +
                                             ", \"Sound Muted\": " + (c.muted ? "1" : "0") + "}");
    Open();
    EXPECT_EQ(loop->GetAudio().Volume(), c.volume) << c.stored;
    EXPECT_EQ(loop->GetAudio().Muted(), c.muted) << c.stored;
  }
  // A 7 counts as muted, so the flag is not compared with 1.
  folders.dir.Write("data/prefs.json", "{\"Sound Muted\": 7}");
  Open();
  EXPECT_TRUE(loop->GetAudio().Muted());
}

TEST_F(PlatformAudioLoop, TheMKeyMutesAndUnmutesUnlessAFieldIsTyping) {
  Open();
  Frame("m");
  EXPECT_TRUE(loop->GetAudio().Muted());
  Frame("M");
  EXPECT_FALSE(loop->GetAudio().Muted());
  Frame("mm");  // pressed twice in one frame: back where it was
  EXPECT_FALSE(loop->GetAudio().Muted());
  // Other letters in the same frame are passed over; the one m still toggles.
  Frame("xm");
  EXPECT_TRUE(loop->GetAudio().Muted());
  Open();
  EXPECT_TRUE(loop->GetAudio().Muted()) << "the key's choice is remembered too";
  // In a text field the letter is typed, not taken as the key.
  Frame("", true, {50, 350});
  Frame("", false, {50, 350});
  ASSERT_TRUE(loop->TextFocus());
  Frame("Emma");
  EXPECT_EQ(loop->GetUi().Find("Name")->text, "Emma");
  EXPECT_TRUE(loop->GetAudio().Muted());
}

TEST(PlatformAudioScript, SoundChecksAndTheMKeyParse) {
  const auto script = plat::headless::ParseScript(
      "key m\nexpect sound capture\nexpect no-sound\nwait 1 sound tick\n");
  ASSERT_EQ(script.error, "");
  ASSERT_EQ(script.commands.size(), 4u);
  EXPECT_EQ(script.commands[0].press.key, plat::Key::M);
  EXPECT_EQ(script.commands[1].kind, plat::headless::Command::Kind::ExpectSound);
  EXPECT_EQ(script.commands[1].name, "capture");
  EXPECT_EQ(script.commands[2].kind, plat::headless::Command::Kind::ExpectNoSound);
  // A wait keeps its condition as a command of its own, the same kind an expect line gives.
  EXPECT_EQ(script.commands[3].until.at(0).kind, plat::headless::Command::Kind::ExpectSound);
  struct Bad {
    const char* line;
    const char* says;
  };
  const Bad bad[] = {
      {"expect sound", "missing name"},
      {"expect sound bell", "unknown sound 'bell'; sounds: move, capture, check, end, tick"},
      {"expect sound move capture", "too many words"},
      {"expect no-sound move", "too many words"},
      {"key mm", "unknown key 'mm'"}};
  for (const Bad& b : bad) {
    const auto parsed = plat::headless::ParseScript(b.line);
    EXPECT_NE(parsed.error.find(b.says), std::string::npos) << b.line << ": " << parsed.error;
  }
  const std::string help = plat::headless::ScriptHelp();
  for (const char* word : {"expect sound NAME", "expect no-sound", "key NAME", "m mutes"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(PlatformAudioScript, AScriptHearsWhatWasAskedSinceItsLastSoundCheck) {
  platform_test::Folders folders;
  folders.Layout("Beep", kLayout);
  auto run = [&](const std::string& text, std::string* said) {
    plat::headless::HeadlessOptions o;
    o.loop = folders.Options();
    o.firstScreen = "Beep";
    std::ostringstream messages;
    o.messages = &messages;
    const int status = plat::headless::RunHeadlessText(o, text, "s.txt", [](plat::Engine& e) {
      e.RegisterScreen("Beep", [](plat::Screen& s) { s.Add<Beeper>(); });
    });
    *said = messages.str();
    return status;
  };
  std::string said;
  // Each sound check uses up what was heard before it, so the no-sound right after the capture
  // check passes. The m is pressed twice, so the run ends unmuted.
  EXPECT_EQ(run("frames 1\nexpect no-sound\npress Beep\nexpect sound capture\nexpect no-sound\n"
                "key m\npress Beep\nexpect no-sound\nkey m\npress Beep\nexpect sound capture\n",
                &said),
            plat::headless::kRunPassed)
      << said;
  EXPECT_EQ(run("press Beep\nexpect sound move\n", &said), plat::headless::kRunFailed);
  EXPECT_NE(said.find("s.txt:2: expect sound move: no sound \"move\" was heard since the last "
                      "sound check; heard: "
                      "capture (frame 1)"),
            std::string::npos)
      << said;
  // Mute drops the request, so the check fails, and the message has to name the reason.
  EXPECT_EQ(run("key m\npress Beep\nexpect sound capture\n", &said), plat::headless::kRunFailed);
  EXPECT_NE(said.find("the game is muted"), std::string::npos) << said;
}

}  // namespace
