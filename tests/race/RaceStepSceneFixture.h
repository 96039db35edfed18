// The race step's benchmark scene in a test: 8 computer-driven cars released
// from the race start's grid into 160 traffic vehicles, the replay recording
// on, in a fresh run folder with a small device. Step() is one frame of
// 1/60 s as the race runs it: the simulation step and the recorder's frame.
#pragma once
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "race/RaceFrame.h"
#include "race/RaceStepScene.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayRecorder.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

class RaceStepSceneTest : public TextureDeviceTest {
 protected:
  static constexpr float kSceneStep = 1.0f / 60.0f;

  void SetUp() override { SetUpScene(); }
  void TearDown() override {
    TearDownScene();
    TextureDeviceTest::TearDown();
  }
  // The scene loaded again from its files (the run folder stays).
  void SetUpScene() {
    if (!started_) {
      Start(false, 64, 48);
      started_ = true;
    }
    ASSERT_TRUE(SetUpRaceStepScene(dir_.Path(), data_));
  }
  void TearDownScene() {
    FinishReplayRecording();
    FreeRaceStepSceneTraffic();
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    CarCount = 0;
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    SetCarDataSet(nullptr);
  }
  static void Step() {
    RaceFrameTime = kSceneStep;
    SimulateRaceStep();
    RecordReplayFrame();
    RunClock += kSceneStep;
    RaceTime += kSceneStep;
  }

  VGK::CQ_NDDataSet data_;
  bool started_ = false;
};
