// Car parameters from small data sets: what each table cell becomes, the
// arcade blend, and rows with missing or zero cells still giving finite
// handling values.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using VGK::CQ_NDDataSet;

// Sets a cell, growing the table's column as needed.
void Put(CQ_NDDataSet& ds, int table, int row, int column, const VGK::CNDVariant& value) {
  // The lookups work on a data set that was just reset too, and both ids are written on each call,
  // so a test can fill cells in whatever order it likes without declaring the table first.
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  t.TableId = table;
  VGK::CNDColumn& c = VGK::ColumnMapAt(t, column);
  c.Id = column;
  // Writing row 1 into an empty column makes two cells and leaves a default one at row 0. A column
  // that is already long enough is not resized, so rows written earlier keep their values.
  if (static_cast<int>(c.Cells.size()) <= row) c.Cells.resize(static_cast<std::size_t>(row + 1));
  c.Cells[static_cast<std::size_t>(row)] = value;
}
VGK::CNDVariant Int(int v) {
  VGK::CNDVariant x;
  VGK::SetVariantInt(x, v);
  return x;
}
VGK::CNDVariant Num(float v) {
  VGK::CNDVariant x;
  VGK::SetVariantFloat(x, v);
  return x;
}
VGK::CNDVariant Text(const char* v) {
  VGK::CNDVariant x;
  VGK::SetVariantString(x, v);
  return x;
}

// Each test fills ds_ and calls Read, then checks the record it returns. The car code holds a
// pointer to ds_ between SetUp and TearDown, so the fixture owns the data for the whole test.
class CarParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = RaceSetup;
    RaceSetup.TargetMission = 0;
    RaceSetup.RealismLevel = 50;
    // This global is not part of RaceSetup, so the saved copy does not cover it and it is set to 0
    // by hand both here and in TearDown.
    SimulationHandling = 0;
    SetCarDataSet(&ds_);
  }
  void TearDown() override {
    // The pointer has to go before the fixture is destroyed, or the car code would be left with
    // the address of a dead data set.
    SetCarDataSet(nullptr);
    RaceSetup = saved_;
    SimulationHandling = 0;
  }
  // Model row 1 on body, engine, gearbox and tyre rows 1.
  void Rows() {
    for (int c : {2, 11, 12, 13, 14}) Put(ds_, kTableCarModels, 1, c, Int(1));
  }
  // Without a setup the model row is taken from the record, hence the 1 stored by hand; with one
  // it comes from CarNumber. The reference returned is car_ itself, so the next Read overwrites
  // what an earlier one gave.
  CarRecord& Read(const RacerSetup* setup = nullptr) {
    // A fresh record keeps a value from the previous case from showing through where a cell is
    // missing.
    car_ = CarRecord{};
    if (setup == nullptr) car_.Params.ModelRow = 1;
    ReadCarParameters(setup, car_);
    // The blend works on the values just read, so it has to follow ReadCarParameters. Tests that
    // look at grip, slip, inertia or torque therefore see blended numbers, at realism level 50
    // unless they set another.
    ApplyArcadeLevel(car_, false);
    return car_;
  }

  CQ_NDDataSet ds_;
  CarRecord car_;
  RaceSetupRecord saved_;
};

// Every value the driving model and the physics read is finite and the ones
// they divide by are positive.
void ExpectUsable(const CarRecord& car) {
  const float values[] = {car.TopSpeed, car.MaxRpm, car.MaxTorque, car.EngineInertia, car.EngineFriction,
                          car.FrontSlip, car.RearSlip, car.FrontSlipReduction, car.RearSlipReduction,
                          car.EngineSoundReferenceRpm, car.RpmStep, car.Mass, car.TyreRadius[0], car.TyreRadius[1],
                          car.GearRatios[car.GearCount + 1]};
  for (float v : values) {
    EXPECT_TRUE(std::isfinite(v));
    // Non-zero is enough for this list, so a negative number would pass; the sign of the engine
    // inertia is checked separately below.
    EXPECT_NE(v, 0.0f);
  }
  EXPECT_GT(car.EngineInertia, 0.0f);
  EXPECT_GE(car.GearCount, 1);
  EXPECT_LE(car.GearCount, kMaxForwardGears);
  for (const WheelState& w : car.Wheels) {
    for (float v : {w.Grip, w.Friction, w.Radius, w.Spring, w.Damper, w.SpinInertia, w.AligningTorque})
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(w.Radius, 0.0f);
    EXPECT_GT(w.SpinInertia, 0.0f);
  }
  // Zero is allowed here, since an engine row may hold a curve made of nothing but zeros.
  for (float v : car.TorqueCurve) EXPECT_TRUE(std::isfinite(v));
  for (float v : car.Inertia) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(car.CentreOfGravity.y));
}

TEST_F(CarParametersTest, MissingOrZeroCellsGiveFiniteHandling) {
  // fill runs after Rows, so a case can overwrite the row links as well as add cells. The name is
  // also compared in the loop below, so renaming the first case changes what it tests.
  struct Case {
    const char* name;
    std::function<void(CQ_NDDataSet&)> fill;
  } cases[] = {
      {"no tables at all", [](CQ_NDDataSet&) {}},
      {"rows but no values", [](CQ_NDDataSet&) {}},
      {"zero slips and slip reductions",
       [](CQ_NDDataSet& ds) {
         for (int c : {23, 24, 39, 40}) Put(ds, kTableCarModels, 1, c, Int(0));
       }},
      {"torque curve of zeros",
       [](CQ_NDDataSet& ds) {
         // Columns 3 to 23 are the 21 torque points and column 24 is the rpm step between them.
         for (int c = 3; c <= 23; ++c) Put(ds, kTableEngines, 1, c, Num(0));
         Put(ds, kTableEngines, 1, 24, Num(500));
       }},
      {"negative torque and zero rpm step",
       [](CQ_NDDataSet& ds) {
         for (int c = 3; c <= 23; ++c) Put(ds, kTableEngines, 1, c, Num(-50));
         Put(ds, kTableEngines, 1, 24, Num(0));
       }},
      {"zero top gear and overall ratio",
       [](CQ_NDDataSet& ds) {
         Put(ds, kTableGearbox, 1, 2, Int(5));
         // With five gears set, columns 3 to 6 get 2.0 and columns 7 to 9 get 0, which makes the
         // top gear's ratio one of the zeros.
         for (int c = 3; c <= 9; ++c) Put(ds, kTableGearbox, 1, c, Num(c < 7 ? 2.0f : 0.0f));
         Put(ds, kTableCarModels, 1, 37, Num(0));
       }},
      {"gear count beyond the table",
       [](CQ_NDDataSet& ds) {
         // Only seven ratio columns are filled, so a count of 40 must be brought down to
         // kMaxForwardGears or less before it is used as an index.
         Put(ds, kTableGearbox, 1, 2, Int(40));
         for (int c = 3; c <= 9; ++c) Put(ds, kTableGearbox, 1, c, Num(1.5f));
       }},
      {"negative gear count", [](CQ_NDDataSet& ds) { Put(ds, kTableGearbox, 1, 2, Int(-3)); }},
      {"texts that are not numbers",
       [](CQ_NDDataSet& ds) {
         // The C library's number parsing accepts "nan" and "inf" as values, so a plain conversion
         // of these texts would put non-finite numbers into the handling.
         for (int c : {20, 23, 24, 28, 32, 37}) Put(ds, kTableCarModels, 1, c, Text("nan"));
         Put(ds, kTableTyresRims, 1, 2, Text("inf"));
       }},
      {"zero tyre radius and mass",
       [](CQ_NDDataSet& ds) {
         Put(ds, kTableTyresRims, 1, 2, Num(0));
         Put(ds, kTableCarModels, 1, 32, Int(0));
         Put(ds, kTableEngines, 1, 27, Num(0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cells of the previous case must not remain, as each case relies on everything it does not
    // set being missing.
    ds_.Reset();
    if (std::string(c.name) != "no tables at all") Rows();
    c.fill(ds_);
    ExpectUsable(Read());
  }
}

TEST_F(CarParametersTest, CellsBecomeTheirFields) {
  Rows();
  Put(ds_, kTableCarModels, 1, 3, Text("Testwagen"));
  Put(ds_, kTableCarModels, 1, 15, Text("amg"));
  Put(ds_, kTableCarModels, 1, 46, Text("GTI"));
  // This text stands for no trailer and comes back as an empty type name.
  Put(ds_, kTableCarModels, 1, 51, Text("<kein>"));
  Put(ds_, kTableCarModels, 1, 18, Num(1.5f));
  Put(ds_, kTableCarModels, 1, 16, Num(88.9f));  // an int column read from a float: truncated
  // Values outside a column's range are brought back into it: 9 in column 47 is read as 5, 0 in
  // column 48 as 1, and 3 in column 42 as the flag 1.
  Put(ds_, kTableCarModels, 1, 47, Int(9));
  Put(ds_, kTableCarModels, 1, 48, Int(0));
  Put(ds_, kTableCarModels, 1, 42, Int(3));
  Put(ds_, kTableEngines, 1, 36, Int(200));
  Put(ds_, kTableEngines, 1, 41, Num(3.7f));
  Put(ds_, kTableVehicle3D, 1, 2, Text("Testwagen"));
  // The mask is stored as hexadecimal text, here with a prefix; "0x00ff" is read as 255.
  Put(ds_, kTableVehicle3D, 1, 79, Text("0x00ff"));
  Put(ds_, kTableVehicle3D, 1, 81, Int(1));
  Put(ds_, kTableVehicle3D, 1, kHeavyVehicleColumn, Int(1));
  const CarParameters& p = Read().Params;
  EXPECT_STREQ(p.DisplayName, "Testwagen");
  EXPECT_STREQ(p.MakeText1, "[");
  EXPECT_STREQ(p.MakeText2, "GTI");
  EXPECT_STREQ(p.TrailerTypeName, "");
  // The cell holds a positive 1.5 and the field its negative.
  EXPECT_FLOAT_EQ(p.ReboundLimit, -1.5f);
  EXPECT_FLOAT_EQ(p.DamperRate, 88.0f);
  EXPECT_EQ(p.Column47Value, 5);
  EXPECT_EQ(p.Column48Value, 1);
  EXPECT_EQ(p.Column42Flag, 1);
  EXPECT_EQ(p.EngineVolumePercent, 140);
  EXPECT_EQ(p.EngineColumn41Value, 3);
  EXPECT_EQ(p.AddOnCarMask, 0xffu);
  EXPECT_EQ(p.BodyColumn81Flag, 1);
  EXPECT_EQ(p.HeavyVehicle, 1);
  EXPECT_EQ(car_.HeavyVehicle, 1) << "the car's own copy, which its chase cameras read";
  EXPECT_STREQ(CarRootFolder(p), "AddOns\\Autos");
}

TEST_F(CarParametersTest, RacerSetUpValues) {
  Rows();
  for (int row = 1; row <= 2; ++row) Put(ds_, kTableCarModels, row, 3, Text(row == 1 ? "eins" : "zwei"));
  RacerSetup r;
  r.CarNumber = 0;  // row 0 or below reads row 1
  // Index 15 is expected to come back as driver number 11.
  r.DriverIndex = 15;
  r.PlateStyle = 0;
  std::snprintf(r.PlateText, sizeof r.PlateText, "HH 1");
  EXPECT_STREQ(Read(&r).Params.DisplayName, "eins");
  EXPECT_EQ(car_.Params.ModelRow, 1);
  EXPECT_EQ(car_.Params.DriverNumber, 11);
  EXPECT_EQ(car_.Params.PlateStyle, 0);
  EXPECT_STREQ(car_.Params.PlateText, "HH 1");
  // The same setup is read again with only the row and the plate style changed. Style 20 comes
  // back as 11, while the 0 above was kept.
  r.CarNumber = 2;
  r.PlateStyle = 20;
  EXPECT_STREQ(Read(&r).Params.DisplayName, "zwei");
  EXPECT_EQ(car_.Params.PlateStyle, 11);
}

TEST_F(CarParametersTest, DriveTypeFromAntrieb) {
  // Pairs of cell value and expected type: 1 to 3 become 0 to 2, and the values outside that
  // range, 4, 0 and -7, fall back to 0.
  const int table[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}, {-7, 0}};
  for (const auto& t : table) {
    SCOPED_TRACE(t[0]);
    ds_.Reset();
    Rows();
    Put(ds_, kTableCarModels, 1, 36, Int(t[0]));
    EXPECT_EQ(Read().Params.DriveType, t[1]);
  }
}

TEST_F(CarParametersTest, VinylAndRimNamesAreLookedUpInTheCatalogues) {
  Rows();
  Put(ds_, kTableVinylSlots, 0, 1, Text(""));
  Put(ds_, kTableVinylSlots, 1, 1, Text("Flammen"));
  Put(ds_, kTableVinylSlots, 2, 1, Text("Streifen"));
  // Row 2's name is contained in this one, so the lookup has to compare whole names: "rote
  // streifen" must find row 3, not row 2.
  Put(ds_, kTableVinylSlots, 3, 1, Text("Rote Streifen"));
  // The slot row found by name also picks the row here. Its text is hexadecimal without a prefix,
  // so "a0" gives the mask 0xa0.
  Put(ds_, kTableVinyls, 3, 1, Text("a0"));
  Put(ds_, kTableRims, 1, 1, Text("Sport Felge"));
  Put(ds_, kTableRims, 1, 2, Text("1"));
  // A match ignores case, and the name returned is the requested one with spaces turned into
  // underscores. An unknown plain name is emptied, while the empty marker and names with a colon,
  // a backslash or two dots come back unchanged with index 0.
  struct Case {
    const char* vinyl;
    int index;
    const char* name;
    std::uint64_t mask;
  } cases[] = {{"rote streifen", 3, "rote_streifen", 0xa0}, {"Flammen", 1, "Flammen", 0}, {"C:Flammen", 0, "C:Flammen", 0},
               {"Unbekannt", 0, "", 0},  {">>LEER<<", 0, ">>LEER<<", 0},       {"..", 0, "..", 0},
               {"a\\b", 0, "a\\b", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vinyl);
    RacerSetup r;
    r.CarNumber = 1;
    std::snprintf(r.VinylName, sizeof r.VinylName, "%s", c.vinyl);
    std::snprintf(r.RimName, sizeof r.RimName, "sport felge");
    const CarParameters& p = Read(&r).Params;
    EXPECT_EQ(p.VinylIndex, c.index);
    EXPECT_STREQ(p.VinylName, c.name);
    EXPECT_EQ(p.VinylAddOnMask, c.mask);
    EXPECT_EQ(p.RimIndex, 1);
    EXPECT_STREQ(p.RimName, "sport_felge");
    EXPECT_EQ(p.RimAddOnMask, 1u);
  }
}

TEST_F(CarParametersTest, ArcadeLevelBlendsTheHandling) {
  Rows();
  Put(ds_, kTableCarModels, 1, 20, Num(1.0f));
  Put(ds_, kTableCarModels, 1, 23, Num(0.2f));
  Put(ds_, kTableCarModels, 1, 24, Num(0.2f));
  Put(ds_, kTableCarModels, 1, 32, Int(1000));
  struct Case {
    int level;
    std::uint8_t simulation;
    // The blend factor. Without simulation it is (0.25 + 0.75 * level / 100) squared, so level 50
    // gives 0.625 squared; with simulation it is (level / 100) squared, so level 50 gives 0.25.
    float a;
  } cases[] = {{100, 0, 1.0f}, {0, 0, 0.0625f}, {50, 0, 0.625f * 0.625f}, {50, 1, 0.25f}, {0, 1, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level * 10 + c.simulation);
    RaceSetup.RealismLevel = c.level;
    SimulationHandling = c.simulation;
    const CarRecord& car = Read();
    EXPECT_NEAR(car.Grip, (c.a + 1.0f) * 1.0f, 1e-5f);
    EXPECT_NEAR(car.FrontSlip, (1.0f + 0.25f * c.a) * 0.2f, 1e-6f);
    // With 1000 from the mass column this is about 2388, and the factor 1 raises it by half to
    // about 3582. The tolerance below is relative because the numbers are this large.
    const float yaw = 0.1f * 1000.0f * (4.5625f * 4.5625f + 1.75f * 1.75f);  // the default box
    EXPECT_NEAR(car.Inertia[1], (1.0f + 0.5f * c.a) * yaw, yaw * 1e-5f);
    EXPECT_EQ(car.Simulation, c.simulation);
  }
}

TEST_F(CarParametersTest, MaximumRpmFromTheFirstZeroTorquePoint) {
  Rows();
  Put(ds_, kTableCarModels, 1, 29, Int(100));
  Put(ds_, kTableEngines, 1, 24, Num(600));
  Put(ds_, kTableEngines, 1, 2, Num(5000));
  for (int i = 0; i < 21; ++i) Put(ds_, kTableEngines, 1, 3 + i, Num(i < 10 ? 100.0f + i : 0.0f));
  const CarRecord& car = Read();
  // Points 0 to 9 have torque and point 10 is the first zero, so the maximum is 10 * 600 = 6000
  // and not the 5000 from column 2.
  EXPECT_FLOAT_EQ(car.MaxRpm, 6000.0f);
  // Level 50 gives the factor 0.390625, so b is about 1.195. The highest point is number 9 with
  // 109, which makes the peak about 130.3.
  const float b = 1.0f + 0.5f * 0.625f * 0.625f;
  EXPECT_NEAR(car.MaxTorque, 109.0f * b, 1e-3f);
  EXPECT_FLOAT_EQ(car.TorqueCurve[kTorquePoints], 0.0f);
  // Friction is added to the first 16 points with torque.
  EXPECT_NEAR(car.TorqueCurve[3], 103.0f * b + 3 * 600.0f * car.EngineFriction * 0.10471204f, 1e-3f);
  // A point without torque gets no friction added, so it stays exactly zero.
  EXPECT_FLOAT_EQ(car.TorqueCurve[12], 0.0f);
}

TEST_F(CarParametersTest, TheSampleDataSetRowsReadAsTheirCars) {
  VGK::BuildSampleDataSet(ds_);
  // Rows 1 and 4 share a folder, so the list is indexed by row and not by distinct car.
  const char* folders[] = {"Flitzer", "Limousine", "Pickup", "Flitzer"};
  for (int row = 1; row <= 4; ++row) {
    SCOPED_TRACE(row);
    RacerSetup r;
    r.CarNumber = row;
    const CarRecord& car = Read(&r);
    EXPECT_STREQ(car.Params.FolderName, folders[row - 1]);
    EXPECT_STREQ(car.Params.TrailerTypeName, row == 3 ? "Anhaenger" : "");
    ExpectUsable(car);
  }
}

}  // namespace
