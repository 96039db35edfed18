// The heads-up display's test bench: the rules' ring track and cars, one
// camera on car 0, and a recording table of the display's drawing and sound
// calls (no device is needed).
#pragma once
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/hud/Hud.h"
#include "race/hud/HudDraw.h"
#include "race/rules/RulesFixture.h"
#include "system/Camera.h"

#include <string>
#include <vector>

namespace hudtest {

// The Quad recorder fills this by position, so the field order must follow its braced list; the
// call's last float is not kept.
struct QuadCall {
  D3DCOLOR Colour;
  float X, Y, W, H, U0, V0, U1, V1;
  bool Flip;
  IDirect3DTexture9* Texture;
};
// Text is a copy, so a test can read it after the caller's character buffer has changed or gone.
struct TextCall {
  std::string Text;
  D3DCOLOR Colour;
  float X, Y, Size, Shadow;
};
struct SoundCall {
  // The kind decides what Value means: a start stores the sample, not the voice number it
  // returned, while a stop stores the voice.
  char Kind;  // 's' start loop, 'x' stop, 'b' beep
  int Value;  // sample, voice or beep step
  float Volume;
};

struct Recorder {
  std::vector<QuadCall> Quads;
  std::vector<D3DCOLOR> Fills;
  std::vector<TextCall> Texts;
  std::vector<float> Pies;
  std::vector<SoundCall> Sounds;
  // The first loop gets voice 10, the next 11. Clear leaves this counter alone, so voice numbers
  // do not repeat within a test.
  int NextVoice = 10;
  // When false, StartLoop returns -1 and records nothing.
  bool VoicesFree = true;
  void Clear() {
    Quads.clear();
    Fills.clear();
    Texts.clear();
    Pies.clear();
    Sounds.clear();
  }
  // The texts drawn, in order.
  std::vector<std::string> TextList() const {
    std::vector<std::string> out;
    for (const TextCall& t : Texts) out.push_back(t.Text);
    return out;
  }
};
// The recording lambdas capture nothing and reach their recorder through this pointer without a
// null check, so it must be set before any of them runs.
inline Recorder* ActiveRecorder = nullptr;

inline HudCallTable RecordingCalls() {
  HudCallTable t{};
  t.Quad = [](D3DCOLOR c, float x, float y, float w, float h, float u0, float v0, float u1, float v1, bool flip,
              IDirect3DTexture9* tex, float) {
    ActiveRecorder->Quads.push_back({c, x, y, w, h, u0, v0, u1, v1, flip, tex});
  };
  t.Fill = [](D3DCOLOR c) { ActiveRecorder->Fills.push_back(c); };
  t.Text = [](const char* s, D3DCOLOR c, float x, float y, float size, float shadow) {
    ActiveRecorder->Texts.push_back({s, c, x, y, size, shadow});
  };
  // Every character is half as wide as the size.
  t.TextWidth = [](const char* s, float size) { return static_cast<float>(std::string(s).size()) * size * 0.5f; };
  t.Pie = [](D3DCOLOR, float, float, float, float fraction) { ActiveRecorder->Pies.push_back(fraction); };
  t.StartLoop = [](int sample, float volume, float) {
    if (!ActiveRecorder->VoicesFree) return -1;
    ActiveRecorder->Sounds.push_back({'s', sample, volume});
    return ActiveRecorder->NextVoice++;
  };
  t.StopLoop = [](int voice) { ActiveRecorder->Sounds.push_back({'x', voice, 0.0f}); };
  t.Beep = [](CarRecord&, int step) { ActiveRecorder->Sounds.push_back({'b', step, 0.0f}); };
  return t;
}

class HudTest : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    // The base setup runs first, so the values set below are the ones a test sees.
    RulesTest::SetUp();
    ActiveRecorder = &rec;
    savedCalls_ = HudCalls;
    HudCalls = RecordingCalls();
    savedCamera_ = CurrentCamera;
    savedMain_ = MainCamera;
    cam.CarIndex = 0;
    // 792 by 592 with its centre at (400, 300), which is why centred texts are expected around x =
    // 400.
    cam.ScreenRect = RECT{4, 4, 796, 596};
    CurrentCamera = &cam;
    MainCamera.CarIndex = 0;
    MainCamera.ScreenRect = cam.ScreenRect;
    ResetRaceCars();
    RaceCars[0] = RaceCarRecord{};
    MenuOpen = 0;
    MirrorOn = 0;
    ViewportCount = 1;
    for (int& v : ViewMode) v = 1;
    for (int i = 0; i < 4; ++i) RaceSetup.CarSlots[i] = i == 0 ? 0 : -1;
    RaceSetup.Laps = 2;
    TickVoice = -1;
    TickSecond = -1;
    HudTickSamples[0] = 5;
    HudTickSamples[1] = 6;
    CarSwitched = ContactHandOver = 0;
    RaceRules.GateBoxFlag = 0;
    for (CarRecord& car : Cars) car.Resets = CarResetRecord{};
  }
  void TearDown() override {
    // Runs while the recording table and recorder are still in place, so any display call it makes
    // is recorded; the table must then be restored before the recorder pointer is cleared.
    EndHudRace();
    HudCalls = savedCalls_;
    ActiveRecorder = nullptr;
    // CurrentCamera points at this fixture's own cam, and would dangle after the test if it were
    // not put back.
    CurrentCamera = savedCamera_;
    MainCamera = savedMain_;
    ResetRaceCars();
    RulesTest::TearDown();
  }

  Recorder rec;
  Camera cam;
  HudCallTable savedCalls_{};
  Camera* savedCamera_ = nullptr;
  Camera savedMain_;
};

}  // namespace hudtest
