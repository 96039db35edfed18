// The sample front end's menu sounds, as makecontent writes them: moving the
// focus, choosing, going back and stepping a slider each play their own sound
// resource through the front end's sound class, and the effects volume of
// table 64 row 13 is the volume of the voice that plays (a step of the
// effects slider sounds at the volume it set).
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/video/CKAVVideo.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/FrontEndMessages.h"
#include "platform/audio/DirectSound.h"
#include "player/Player.h"
#include "race/RaceSession.h"
#include "sound/CKAVSoundSystem.h"
#include "sound/SoundSys.h"
#include "support/SampleContent.h"
#include "support/FakeConsole.h"
#include "support/Spawn.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace front_end_sounds_test {

namespace {

constexpr int kW = 640, kH = 480;

class SoundsPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = kW;
    h = kH;
    return true;
  }
};

LRESULT SoundsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class FrontEndSounds : public TextureDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::MakeSampleContent(dir_.Path(), {"--no-demo-replays", "--no-film"}));
    Start(false, kW, kH);
    WNDCLASSA wc{};
    wc.lpfnWndProc = SoundsWndProc;
    wc.lpszClassName = "FrontEndSoundsWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "FrontEndSoundsWindow", "sounds", 0, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    // A sound device that plays only when pumped: a sound started stays playing.
    plat::UseManualSoundDevice(48000, 480);
    savedEnable_ = ConfigSettings.SoundEnable;
    ConfigSettings.SoundEnable = 1;
    ASSERT_TRUE(SoundSysInit());
  }
  void TearDown() override {
    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    if (player_) player_->Shutdown();
    player_.reset();
    theSoundSystem.Shutdown(true);
    ResetSoundSys();
    ReleaseDirectSound();
    plat::UseManualSoundDevice(0, 0);
    SoundSys = SoundSysState{};
    ConfigSettings.SoundEnable = savedEnable_;
    if (window_) DestroyWindow(window_);
    UnregisterClassA("FrontEndSoundsWindow", nullptr);
    TextureDeviceTest::TearDown();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(UpdatePlayerFrame(player_.get(), 16)) << "the front end ended";
      player_->viewer.Render();
    }
  }
  void Key(int vk) {
    PlayerKeyHandler(WM_KEYDOWN, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
    PlayerKeyHandler(WM_KEYUP, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
  }
  void Hover(const std::string& name) {
    auto* e = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    ASSERT_NE(e, nullptr) << name;
    const VGK::BoundingBox b = e->GetBounds();
    const auto cx = static_cast<unsigned>(b.X + b.Width / 2 - 104.0f), cy = static_cast<unsigned>(b.Y + b.Height / 2);
    PlayerKeyHandler(WM_MOUSEMOVE, 0, static_cast<LPARAM>((cy << 16) | cx), player_.get());
    Frames(1);
  }
  std::string Top() const {
    return player_->project.OpenDialogs.empty() ? std::string() : player_->project.OpenDialogs.back();
  }
  std::string Focus() const { return player_->processor.Ports[1].Focus; }
  VGK::CQ_NDDataSet& Data() { return player_->project.GetDataSet(); }
  VGK::CQ_Sound* Sound(const char* name) {
    return dynamic_cast<VGK::CQ_Sound*>(player_->project.FindObject(name));
  }
  // The menu sounds that play now.
  std::vector<std::string> Playing() {
    std::vector<std::string> out;
    for (const char* name : {"KlangFokus", "KlangWahl", "KlangZurueck", "KlangSchritt"}) {
      VGK::CQ_Sound* s = Sound(name);
      if (s && s->SoundId != 0 && theSoundSystem.IsPlaying(s->SoundId)) out.push_back(name);
    }
    return out;
  }
  LONG VoiceVolume(const char* name) {
    LONG v = 1;
    VGK::CQ_Sound* s = Sound(name);
    if (s && s->SoundId != 0 && theSoundSystem.Item(s->SoundId)) theSoundSystem.Item(s->SoundId)->buffer->GetVolume(&v);
    return v;
  }

  std::unique_ptr<SoundsPlayer> player_;
  HWND window_ = nullptr;
  std::uint8_t savedEnable_ = 1;
};

using Names = std::vector<std::string>;

TEST_F(FrontEndSounds, FocusChoiceBackAndSliderStepsSoundAtTheEffectsVolume) {
  testsupport::FakeConsole console;
  player_ = std::make_unique<SoundsPlayer>();
  ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
  theVideoPlayer.SetWindow(window_);
  for (const char* name : {"KlangFokus", "KlangWahl", "KlangZurueck", "KlangSchritt"})
    ASSERT_NE(Sound(name), nullptr) << name << " is a sound resource of the project";
  Frames(2);
  VideoWndProc(window_, WM_KEYDOWN, VK_SPACE, 0);  // the intro film ends
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  ASSERT_EQ(Focus(), "HmRennen");

  theSoundSystem.StopAll();
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "HmOptionen");
  EXPECT_EQ(Playing(), Names{"KlangFokus"}) << "the focus moved";

  theSoundSystem.StopAll();
  PlayerKeyHandler(WM_KEYDOWN, VK_RETURN, 0, player_.get());
  Frames(1);
  EXPECT_EQ(Playing(), Names{"KlangWahl"}) << "a choice";
  PlayerKeyHandler(WM_KEYUP, VK_RETURN, 0, player_.get());
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");

  // The effects slider's "+" steps 64:1:13 by 5; its step sounds at the new volume.
  struct Step {
    int before;
    const char* arrow;
    int after;
  } steps[] = {{75, "OpEffektePlus", 80}, {30, "OpEffektePlus", 35}, {5, "OpEffekteMinus", 0}, {100, "OpEffekteMinus", 95}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.arrow << " from " << s.before);
    VGK::SetVariantInt(VGK::GetCell(Data(), 64, 13, 1), s.before);
    Hover(s.arrow);
    ASSERT_EQ(Focus(), s.arrow);
    theSoundSystem.StopAll();
    Key(VK_RETURN);
    Frames(2);
    EXPECT_EQ(VGK::GetCellInt(Data(), 64, 13, 1), s.after);
    EXPECT_EQ(Playing(), Names{"KlangSchritt"});
    EXPECT_EQ(VoiceVolume("KlangSchritt"), CKAVSoundSystem::VolumeTable(s.after));
  }
  // Every other menu sound takes the same volume: the focus sound after the
  // cell was set below full.
  VGK::SetVariantInt(VGK::GetCell(Data(), 64, 13, 1), 40);
  theSoundSystem.StopAll();
  Hover("OpSprache");
  ASSERT_EQ(Focus(), "OpSprache");
  EXPECT_EQ(Playing(), Names{"KlangFokus"});
  EXPECT_EQ(VoiceVolume("KlangFokus"), CKAVSoundSystem::VolumeTable(40));
  EXPECT_NE(CKAVSoundSystem::VolumeTable(40), CKAVSoundSystem::VolumeTable(100));

  // Back: Escape on a button.
  theSoundSystem.StopAll();
  PlayerKeyHandler(WM_KEYDOWN, VK_ESCAPE, 0, player_.get());
  Frames(1);
  EXPECT_EQ(Playing(), Names{"KlangZurueck"}) << "back";
  PlayerKeyHandler(WM_KEYUP, VK_ESCAPE, 0, player_.get());
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");

  // The sounds are heard: the mixed output of a pumped period is not silent.
  VGK::SetVariantInt(VGK::GetCell(Data(), 64, 13, 1), 100);
  theSoundSystem.StopAll();
  Key(VK_DOWN);
  std::vector<std::int16_t> out(480 * 2);
  ASSERT_TRUE(plat::PumpSoundDevice(480, out.data()));
  int peak = 0;
  for (std::int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 1000);
}

}  // namespace

}  // namespace front_end_sounds_test
