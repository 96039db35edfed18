// A run folder with the sample cars and the sample data set, the game's
// device and the physics world, for the tests that load whole cars.
#pragma once
#include "models/ModelTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "physics/CollisionWorld.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/SampleCars.h"
#include "vehicles/Trailers.h"
#include "support/ContentCache.h"

// Gives each test a loaded world and takes it down again afterwards. SetUp writes the sample cars
// into the run folder, hands dataSet_ to the car code by address and sets the global race options
// before it creates the collision world. TearDown frees cars and trailers while that world still
// exists, then detaches the data set and puts RaceSetup back.
class CarFilesTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    VGK::BuildSampleDataSet(dataSet_);
    SetCarDataSet(&dataSet_);
    savedSetup_ = RaceSetup;
    RaceSetup.SplitScreen = 0;
    RaceSetup.TargetMission = 0;
    RaceSetup.RealismLevel = 50;
    PlayerCarIndex = 0;
    CreateCollisionWorld();
  }
  void TearDown() override {
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    FreeTrailers();
    DestroyCollisionWorld();
    // The data set is a member of this fixture, so the global pointer must not outlive it.
    SetCarDataSet(nullptr);
    RaceSetup = savedSetup_;
    ModelDeviceTest::TearDown();
  }
  static RacerSetup Racer(int modelRow, const char* plate = "M 42") {
    RacerSetup r;
    r.CarNumber = modelRow;
    r.ColourIndex = 0;
    r.DriverIndex = 1;
    r.PlateStyle = 1;
    // A plate longer than the field is cut short and still ends in a zero.
    std::snprintf(r.PlateText, sizeof r.PlateText, "%s", plate);
    return r;
  }
  static int WorldBodies() {
    int n = 0;
    for (auto* node = CollisionWorld->Bodies.First; node != nullptr; node = node->Next) ++n;
    return n;
  }
  static int WorldJoints() {
    int n = 0;
    for (auto* node = CollisionWorld->Joints.First; node != nullptr; node = node->Next) ++n;
    return n;
  }

  VGK::CQ_NDDataSet dataSet_;
  RaceSetupRecord savedSetup_;
};
