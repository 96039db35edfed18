// The race rules' test bench: a 16-point ring track (or a straight), four
// plain car records without models or bodies, a race set-up to restore and a
// small data set for the results and the standard texts.
#pragma once
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "world/TrackCheckpoints.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/rules/RaceRules.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/TrackFixtures.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rulestest {

constexpr float kRingRadius = 1000.0f;
constexpr int kRingPoints = 16;
// One segment of the ring and the lap span (units).
inline float RingStep() { return kRingRadius * 2.0f * 3.14159265f / kRingPoints; }
inline float RingSpan() { return RingStep() * kRingPoints; }

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedCopy_ = RaceSetupCopy;
    savedOptions_ = GameOptions;
    ResetCars(4);
    trackfixtures::Install(trackfixtures::Circle(kRingPoints, kRingRadius, true), true);
    for (CheckpointRow& row : CheckpointTable) row = CheckpointRow{};
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RacerCount = 4;
    RaceSetup.Laps = 2;
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.OpponentPerformance = 100;
    RaceSetup.RulesActive = 1;
    RaceSetup.MarkerSize = 1.2f;
    RaceSetup.TrafficDamping = 1;
    for (int i = 0; i < 4; ++i) {
      RaceSetup.Racers[i].ID = i + 1;
      RaceSetup.Racers[i].StartPosition = i + 1;
    }
    RaceSetupCopy = RaceSetup;
    GameOptions = GameOptionsRecord{};
    RaceFrameTime = 0.05f;
    RoutePath.State = 0;
    PlayerCarIndex = CameraCarIndex = 0;
    FakeDisplayActive = 0;
  }
  void TearDown() override {
    ClearRoutePath();
    SetCarDataSet(nullptr);
    FreeTracks();
    ResetCars(0);
    RaceSetup = savedSetup_;
    RaceSetupCopy = savedCopy_;
    GameOptions = savedOptions_;
    RaceRules = RaceRulesState{};
    RacePhase = 0;
    RacePhaseClock = 0;
    RaceAnnouncements = 0;
    RaceClock = 0;
    RaceTime = 0;
    FakeDisplayActive = 0;
    StartFinishPoints = StartFinishPointPair{};
  }
  // Plain car records 40 units long and 20 wide; the first is human-driven.
  static void ResetCars(int count) {
    for (int i = 0; i < kMaxCars; ++i) {
      CarRecord& car = Cars[i];
      car.Race = CarRaceFields{};
      car.Resets = CarResetRecord{};
      car.Status = 0;
      car.Finished = 0;
      car.Damage = 0;
      car.Crash = CarCrashRecord{};
      car.Wear = CarWear{};
      car.Stunts = StuntEventRing{};
      car.Speed = 0;
      car.DriverState = 0;
      car.InputPort = i == 0 ? 1 : -1;
      car.CarIndex = i;
      car.ModelMinZ = -20.0f;
      car.ModelMaxZ = 20.0f;
      car.ModelMaxX = 10.0f;
      car.Position = Triple();
      car.Matrix = Matrix3();
      car.Track = TrackPosition{};
      car.GearCount = 5;
    }
    CarCount = count;
  }
  // Puts the car on the ring at the lap coordinate (units) with the lateral
  // offset and runs the track query as the step does.
  static void PutOnRing(CarRecord& car, float coordinate, float lateral = 0.0f) {
    const float a = coordinate / kRingRadius;
    car.Position = Triple((kRingRadius + lateral) * std::cos(a), 0, (kRingRadius + lateral) * std::sin(a));
    car.Matrix.SetColumn(0, Triple(std::cos(a), 0, std::sin(a)));
    car.Matrix.SetColumn(1, Triple(0, 1, 0));
    car.Matrix.SetColumn(2, Triple(-std::sin(a), 0, std::cos(a)));
    TrackQuery(car.Track, car.Position.x, car.Position.y, car.Position.z);
  }
  // A data set with the result tables, the mission table and the standard texts.
  void UseDataSet() {
    const std::vector<std::pair<int, std::vector<int>>> tables = {
        {3, {1, 3}},
        {7, {3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}},
        {9, {1}},
        {13, {17}},
    };
    for (const auto& [id, columns] : tables) {
      VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds_, id);
      t.TableId = id;
      for (int c : columns) VGK::ColumnMapAt(t, c).Id = c;
      t.SetRowCount(id == 9 ? 1100 : 40);
    }
    ds_.StandardUID = VGK::CellAddress{9, 1, 0};
    for (int id : {125, 529, 534, 575, 1074})
      VGK::SetCellText(ds_, 9, id, 1, "T" + std::to_string(id));
    SetCarDataSet(&ds_);
  }
  std::string Text(int table, int row, int column) { return VGK::GetCellText(ds_, table, row, column); }
  int Int(int table, int row, int column) { return VGK::GetCellInt(ds_, table, row, column); }

  VGK::CQ_NDDataSet ds_;
  RaceSetupRecord savedSetup_, savedCopy_;
  GameOptionsRecord savedOptions_;
};

}  // namespace rulestest
