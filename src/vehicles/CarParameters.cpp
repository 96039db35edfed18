// Car parameters: the raw values of a car from five tables of the data set,
// and the handling the driving model works with, blended between demanding
// and forgiving by the arcade level.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "input/Controllers.h"
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "vehicles/CarsLocal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns table rows into the numbers the driving model runs on, in two steps. ReadCarParameters
// copies the racer's choices, follows the model's row to its body, gearbox, engine and wheel rows,
// and raises values that later serve as divisors to a minimum. ApplyArcadeLevel then derives the
// car's handling, rigid body and wheels from these raw values, and needs the model, mesh and wheel
// nodes to be loaded by then. It also writes yaw inertia, drag and axle positions back into the
// parameters, so those no longer hold the table's values afterwards.
std::uint8_t SimulationHandling = 0;

namespace {

// The smallest values that keep the driving model's divisions finite.
constexpr float kMinEmptyWeight = 50.0f;  // kg
// Each wheel's grip is 1 / slip, so this minimum limits it to 100.
constexpr float kMinSlip = 0.01f;
constexpr float kMinSlipReduction = 1.0f;
constexpr float kMinTyreRadius = 1.0f;  // units
constexpr float kMinRpmStep = 50.0f;
constexpr float kMinMaxRpm = 1000.0f;
constexpr float kMinMaxTorque = 1.0f;
constexpr float kMinGearRatio = 0.01f;
constexpr float kMinEngineSampleRate = 500.0f;

// Without a data set each read yields the empty variant, so callers need no check of their own.
const VGK::CNDVariant& Cell(int table, int row, int column) {
  const VGK::CQ_NDDataSet* ds = CarDataSet();
  if (ds == nullptr) return VGK::EmptyVariant();
  return VGK::GetCell(*ds, table, row, column);
}

int ReadInt(int table, int row, int column) { return VGK::VariantToInt(Cell(table, row, column)); }

// An infinite or undefined number would spread through all later sums. It becomes 0 here, and
// AtLeast then lifts those that must not be 0.
float ReadNum(int table, int row, int column) {
  const float v = VGK::VariantToFloat(Cell(table, row, column));
  if (std::isfinite(v)) return v;
  CarLog("car data: table %d row %d column %d is not a finite number; read as 0", table, row, column);
  return 0.0f;
}

// Limits before narrowing: 40000 becomes 32767, where a plain cast would turn it negative.
std::int16_t ReadInt16(int table, int row, int column) {
  return static_cast<std::int16_t>(std::clamp(ReadInt(table, row, column), -32768, 32767));
}

// A cell without text gives an empty field, never a null pointer.
template <std::size_t N>
void ReadText(char (&field)[N], int table, int row, int column) {
  const char* text = VGK::VariantToText(Cell(table, row, column));
  CopyBounded(field, text != nullptr ? text : "");
}

// A value that later code divides by or that must stay positive: below the
// minimum it becomes the minimum, with a log line naming its cell.
float AtLeast(float value, float minimum, int table, int row, int column, const char* name) {
  // A value that is not a number fails this comparison too and so gets the minimum.
  if (value >= minimum) return value;
  CarLog("car data: %s (table %d row %d column %d) is %g; using %g", name, table, row, column, value, minimum);
  return minimum;
}

bool IsEmptyCellText(const char* text) { return text[0] == 0 || EqualNoCase(text, ">>LEER<<"); }

// "AMG" (any case) is drawn with the badge font's own glyph.
void BadgeText(char* text) {
  // The replacement is shorter than the text it overwrites, so it fits whatever the field's size.
  if (EqualNoCase(text, "AMG")) std::strcpy(text, "[");
}

// A vinyl or rim name of the set-up: 1 when it names something to look up.
template <std::size_t N>
int NameIndex(const char (&name)[N], const char* what) {
  if (IsEmptyCellText(name) || std::strchr(name, ':') != nullptr) return 0;
  if (!IsSafeContentName(name)) {
    CarLog("car data: %s name \"%s\" is not one folder name; ignored", what, name);
    return 0;
  }
  return 1;
}

// Searches the column that belongs to the car's body, so BodyRow must be read first. A name that
// is not found clears both index and name, and the car goes without a vinyl.
void LookUpVinyl(CarParameters& p) {
  p.VinylAddOnMask = 0;
  const VGK::CQ_NDDataSet* ds = CarDataSet();
  const VGK::CNDColumn* column = &VGK::EmptyColumn();
  if (ds != nullptr) column = &VGK::FindColumn(VGK::FindTable(*ds, kTableVinylSlots), p.BodyRow);
  const int n = VGK::GetRowCount(*column);
  int found = 0;
  // Row 0 is left out. The search runs to the end, so if a name appears twice, the later row
  // counts.
  for (int row = 1; row < n; ++row) {
    const char* text = VGK::VariantToText(column->Cells[static_cast<std::size_t>(row)]);
    if (text != nullptr && EqualNoCase(text, p.VinylName)) found = row;
  }
  if (found > 0) {
    p.VinylIndex = found;
    p.VinylAddOnMask = ParseHex64(VGK::VariantToText(Cell(kTableVinyls, found, p.BodyRow)));
  } else {
    p.VinylIndex = 0;
    p.VinylName[0] = 0;
  }
  // Done after the search, because the table is compared with the name as the set-up wrote it. The
  // std::string is a copy, so the text is not read from the field being written.
  SpacesToUnderscores(p.VinylName, sizeof p.VinylName, std::string(p.VinylName).c_str());
}

// Works like LookUpVinyl, but all bodies share one list: names in column 1, add-on masks in column
// 2.
void LookUpRim(CarParameters& p) {
  p.RimAddOnMask = 0;
  const VGK::CQ_NDDataSet* ds = CarDataSet();
  const VGK::CNDColumn* column = &VGK::EmptyColumn();
  if (ds != nullptr) column = &VGK::FindColumn(VGK::FindTable(*ds, kTableRims), 1);
  const int n = VGK::GetRowCount(*column);
  int found = 0;
  for (int row = 1; row < n; ++row) {
    const char* text = VGK::VariantToText(column->Cells[static_cast<std::size_t>(row)]);
    if (text != nullptr && EqualNoCase(text, p.RimName)) found = row;
  }
  if (found > 0) {
    p.RimIndex = found;
    p.RimAddOnMask = ParseHex64(VGK::VariantToText(Cell(kTableRims, found, 2)));
  } else {
    p.RimIndex = 0;
    p.RimName[0] = 0;
  }
  SpacesToUnderscores(p.RimName, sizeof p.RimName, std::string(p.RimName).c_str());
}

// A target mission with an option of 0 or more replaces the race's realism level. The result stays
// within 0 to 100.
int ArcadeLevel(const CarRecord& car) {
  int level = RaceSetup.RealismLevel;
  if (RaceSetup.TargetMission && RaceSetup.MissionOption >= 0) {
    level = RaceSetup.MissionOption;
    // The port is checked against both limits before it indexes PortInfos. The extra 10 stops at
    // 100: 95 becomes 100, not 105.
    if (RaceFlags.TestCentre && car.CarIndex == PlayerCarIndex && ActivePort >= 0 &&
        ActivePort < kControllerPorts && PortInfos[ActivePort].Kind == 0)
      level = std::min(level + 10, 100);
  }
  return std::clamp(level, 0, 100);
}

}  // namespace

// Without a set-up the choices and the model row stay as the record holds them, and only the
// tables are read. The order matters: the model row gives the other rows, and the body row is
// needed for the vinyl.
void ReadCarParameters(const RacerSetup* setup, CarRecord& car) {
  car.Parameters = &car.Params;
  CarParameters& p = car.Params;
  if (setup != nullptr) {
    p.PaintIndex = setup->ColourIndex;
    CopyBounded(p.VinylName, setup->VinylName);
    p.VinylIndex = NameIndex(p.VinylName, "vinyl");
    CopyBounded(p.RimName, setup->RimName);
    p.RimIndex = NameIndex(p.RimName, "rim");
    p.DriverNumber = std::clamp(setup->DriverIndex, 0, 11);
    p.PlateStyle = std::clamp(setup->PlateStyle, 1, 12) - 1;  // no overflow at INT_MIN
    CopyBounded(p.PlateText, setup->PlateText);
    // Row 0 is never used for a car, so lower numbers become 1.
    p.ModelRow = std::max(setup->CarNumber, 1);
  }
  const int m = p.ModelRow;

  // Table 23, the car model.
  ReadText(p.DisplayName, kTableCarModels, m, 3);
  ReadText(p.MakeText1, kTableCarModels, m, 15);
  BadgeText(p.MakeText1);
  ReadText(p.MakeText2, kTableCarModels, m, 46);
  BadgeText(p.MakeText2);
  ReadText(p.TrailerTypeName, kTableCarModels, m, 51);
  // "<...>" names no trailer; so does a missing cell.
  if (p.TrailerTypeName[0] == '<' || IsEmptyCellText(p.TrailerTypeName)) p.TrailerTypeName[0] = 0;
  // These five rows choose the lines read from the body, gearbox, engine and wheel tables below.
  p.BodyRow = ReadInt16(kTableCarModels, m, 2);
  p.GearboxRow = ReadInt16(kTableCarModels, m, 12);
  p.EngineRow = ReadInt16(kTableCarModels, m, 11);
  p.FrontWheelRow = ReadInt16(kTableCarModels, m, 13);
  p.RearWheelRow = ReadInt16(kTableCarModels, m, 14);
  // The table's number changes sign, as it marks the lower end of the wheel's travel: 5 becomes
  // -5.
  p.ReboundLimit = -ReadNum(kTableCarModels, m, 18);
  p.CompressionLimit = ReadNum(kTableCarModels, m, 19);
  p.DamperRate = static_cast<float>(ReadInt(kTableCarModels, m, 16));
  p.SpringRate = static_cast<float>(ReadInt(kTableCarModels, m, 17));
  p.AntiRollRate = ReadNum(kTableCarModels, m, 26);
  p.EmptyWeight = static_cast<float>(ReadInt(kTableCarModels, m, 32));
  // Yaw inertia and the drag below are replaced by ApplyArcadeLevel, which works them out from the
  // car's box.
  p.YawInertia = static_cast<float>(ReadInt(kTableCarModels, m, 22));
  p.Drag = ReadNum(kTableCarModels, m, 38);
  p.FrontWeightPercent = ReadInt16(kTableCarModels, m, 27);
  p.Grip = ReadNum(kTableCarModels, m, 20);
  p.RearGripFactor = ReadNum(kTableCarModels, m, 21);
  // The table counts from 1, the code from 0. An empty cell gives -1, which the range check
  // further down turns into 0.
  p.DriveType = static_cast<std::int16_t>(ReadInt16(kTableCarModels, m, 36) - 1);
  p.DiffLockPercent = ReadInt16(kTableCarModels, m, 41);
  p.OverallGearRatio = ReadNum(kTableCarModels, m, 37);
  p.FrontSlip = ReadNum(kTableCarModels, m, 23);
  p.RearSlip = ReadNum(kTableCarModels, m, 24);
  p.FrontSlipReduction = ReadInt16(kTableCarModels, m, 39);
  p.RearSlipReduction = ReadInt16(kTableCarModels, m, 40);
  p.CogHeight = ReadNum(kTableCarModels, m, 28);
  p.RestoringForce = ReadNum(kTableCarModels, m, 25);
  p.TorqueFactorPercent = ReadInt16(kTableCarModels, m, 29);
  p.Column47Value = static_cast<std::int16_t>(std::clamp(ReadInt(kTableCarModels, m, 47), 1, 5));
  p.Column48Value = static_cast<std::int16_t>(std::clamp(ReadInt(kTableCarModels, m, 48), 1, 4));
  // The inner limit comes before the cast, because converting a float outside int's range is
  // undefined. The outer one then keeps the value within 1 to 6.
  p.EngineColumn41Value =
      static_cast<std::int16_t>(std::clamp(static_cast<int>(std::clamp(ReadNum(kTableEngines, p.EngineRow, 41),
                                                                       -1e6f, 1e6f)),
                                           1, 6));
  p.Column42Flag = ReadInt(kTableCarModels, m, 42) > 2 ? 1 : 0;
  p.WheelHeight = ReadNum(kTableCarModels, m, 43);

  const int b = p.BodyRow;
  p.AddOnCarMask = ParseHex64(VGK::VariantToText(Cell(kTableVehicle3D, b, 79)));
  if (p.VinylIndex > 0) LookUpVinyl(p);
  if (p.RimIndex > 0) LookUpRim(p);

  // Table 30, the body.
  p.BodyColumn81Flag = ReadInt(kTableVehicle3D, b, 81) == 1 ? 1 : 0;
  p.HeavyVehicle = ReadInt(kTableVehicle3D, b, kHeavyVehicleColumn) == 1 ? 1 : 0;
  ReadText(p.FolderName, kTableVehicle3D, b, 2);
  p.FrontTrack = ReadNum(kTableVehicle3D, b, 5);
  p.RearTrack = ReadNum(kTableVehicle3D, b, 6);
  p.FrontAxle = ReadNum(kTableVehicle3D, b, 7);
  p.RearAxle = ReadNum(kTableVehicle3D, b, 8);
  for (int i = 0; i < 3; ++i) p.Table30Values[i] = ReadInt16(kTableVehicle3D, b, 9 + i);
  p.ChaseDistance = ReadNum(kTableVehicle3D, b, 16);
  p.ChaseHeight = ReadNum(kTableVehicle3D, b, 15);
  p.CockpitX = ReadNum(kTableVehicle3D, b, 26);
  p.CockpitHeight = ReadNum(kTableVehicle3D, b, 19);
  p.CockpitDistance = ReadNum(kTableVehicle3D, b, 20);
  p.InsideHeight = ReadNum(kTableVehicle3D, b, 17);
  p.InsideDistance = ReadNum(kTableVehicle3D, b, 18);
  p.BonnetDistance = ReadNum(kTableVehicle3D, b, 75);
  p.BonnetHeight = ReadNum(kTableVehicle3D, b, 74);
  for (int i = 0; i < 3; ++i) p.HeadPosition[i] = ReadNum(kTableVehicle3D, b, 43 + i);
  for (int i = 0; i < 4; ++i) p.SteeringWheel[i] = ReadNum(kTableVehicle3D, b, 46 + i);
  p.InstrumentModes[0] = ReadInt(kTableVehicle3D, b, 53);
  p.InstrumentModes[1] = ReadInt(kTableVehicle3D, b, 63);
  // Two instruments with nine values each: columns 54 to 62 and 64 to 72, right after their mode
  // columns 53 and 63.
  for (int k = 0; k < 9; ++k) {
    p.InstrumentValues[k][0] = ReadNum(kTableVehicle3D, b, 54 + k);
    p.InstrumentValues[k][1] = ReadNum(kTableVehicle3D, b, 64 + k);
  }

  // Table 40, the gearbox. The gear count indexes the ratio table.
  const int g = p.GearboxRow;
  // Gear g finds its ratio at g + 1: slot 1 is gear 0 with ratio 0, first gear is slot 2 from
  // column 3, and slot 0, from column 10, lies below gear 0.
  p.GearRatios[0] = ReadNum(kTableGearbox, g, 10);
  p.GearRatios[1] = 0.0f;
  for (int i = 0; i < kMaxForwardGears; ++i) p.GearRatios[2 + i] = ReadNum(kTableGearbox, g, 3 + i);
  p.GearCount = ReadInt(kTableGearbox, g, 2);
  if (p.GearCount < 1 || p.GearCount > kMaxForwardGears) {
    const int clamped = std::clamp(p.GearCount, 1, kMaxForwardGears);
    CarLog("car data: gear count (table %d row %d column 2) is %d; using %d", kTableGearbox, g, p.GearCount,
           clamped);
    p.GearCount = clamped;
  }

  // Table 39, the engine.
  const int e = p.EngineRow;
  p.RpmStep = ReadNum(kTableEngines, e, 24);
  for (int i = 0; i < kTorquePoints; ++i) p.TorqueCurve[i] = ReadNum(kTableEngines, e, 3 + i);
  p.Spare = 0;
  p.EngineMaxRpm = ReadNum(kTableEngines, e, 2);
  p.EngineSampleRate = ReadNum(kTableEngines, e, 27);
  ReadText(p.EngineSampleName, kTableEngines, e, 28);
  p.EngineVolumePercent = std::clamp(ReadInt(kTableEngines, e, 36), 50, 140);
  p.IntakeSoundId = ReadInt(kTableEngines, e, 37);
  p.LoadSoundId = ReadInt(kTableEngines, e, 38);
  p.ExhaustSoundId = ReadInt(kTableEngines, e, 39);
  p.EngineSoundId = ReadInt(kTableEngines, e, 40);

  // Table 41, the wheels: the front row, then the rear row.
  const int rows[2] = {p.FrontWheelRow, p.RearWheelRow};
  for (int k = 0; k < 2; ++k) {
    p.TyreRadius[k] = ReadNum(kTableTyresRims, rows[k], 2);
    p.RimHeight[k] = ReadNum(kTableTyresRims, rows[k], 4);
    p.TyreWidth[k] = ReadNum(kTableTyresRims, rows[k], 3);
  }

  if (p.DriveType < 0 || p.DriveType > 2) p.DriveType = 0;

  // Values the driving model divides by.
  p.EmptyWeight = AtLeast(p.EmptyWeight, kMinEmptyWeight, kTableCarModels, m, 32, "empty weight");
  p.FrontSlip = AtLeast(p.FrontSlip, kMinSlip, kTableCarModels, m, 23, "front tyre slip");
  p.RearSlip = AtLeast(p.RearSlip, kMinSlip, kTableCarModels, m, 24, "rear tyre slip");
  p.FrontSlipReduction = static_cast<std::int16_t>(
      AtLeast(p.FrontSlipReduction, kMinSlipReduction, kTableCarModels, m, 39, "front slip reduction"));
  p.RearSlipReduction = static_cast<std::int16_t>(
      AtLeast(p.RearSlipReduction, kMinSlipReduction, kTableCarModels, m, 40, "rear slip reduction"));
  p.TyreRadius[0] = AtLeast(p.TyreRadius[0], kMinTyreRadius, kTableTyresRims, rows[0], 2, "front tyre radius");
  p.TyreRadius[1] = AtLeast(p.TyreRadius[1], kMinTyreRadius, kTableTyresRims, rows[1], 2, "rear tyre radius");
  p.RpmStep = AtLeast(p.RpmStep, kMinRpmStep, kTableEngines, e, 24, "rpm step");
  p.EngineMaxRpm = AtLeast(p.EngineMaxRpm, kMinMaxRpm, kTableEngines, e, 2, "maximum rpm");
  p.EngineSampleRate = AtLeast(p.EngineSampleRate, kMinEngineSampleRate, kTableEngines, e, 27, "engine sample rate");
  // The size is tested without the sign, so -3.5 is kept, while -0.005 and 0 become 0.01.
  if (!(std::fabs(p.OverallGearRatio) >= kMinGearRatio))
    p.OverallGearRatio = AtLeast(p.OverallGearRatio, kMinGearRatio, kTableCarModels, m, 37, "overall gear ratio");
  // Top speed is divided by this ratio. With 5 gears it is slot 6, read from column 7.
  const int top = p.GearCount + 1;
  if (!(std::fabs(p.GearRatios[top]) >= kMinGearRatio))
    p.GearRatios[top] = AtLeast(p.GearRatios[top], kMinGearRatio, kTableGearbox, g, 3 + p.GearCount - 1,
                                "top gear ratio");
}

// Can be run again at any time after loading, as RepairCar does. With keepWheelState the wheels'
// axle, spin and torques survive, while mounts, springs and grip are still set anew.
void ApplyArcadeLevel(CarRecord& car, bool keepWheelState) {
  CarParameters& p = car.Params;
  const float t0 = static_cast<float>(ArcadeLevel(car)) * 0.01f;
  // Outside simulation handling the level never falls below a quarter: level 0 gives t = 0.25 and
  // a = 0.0625, level 60 gives 0.7 and 0.49, level 100 gives 1 and 1.
  const float t = SimulationHandling ? t0 : 0.75f * t0 + 0.25f;
  const float a = t * t;

  car.Simulation = SimulationHandling;
  car.DriveType = p.DriveType;
  car.DiffLockFactor = static_cast<float>(p.DiffLockPercent) * 0.01f;

  // The box: the model's, or the default; the collision mesh's when there is one.
  float lo[3] = {-8.75f, 0.0f, -22.875f};
  float hi[3] = {8.75f, 10.25f, 22.75f};
  float radius = 25.0f;
  if (const MoxModel* model = car.CarModel >= 0 ? ModelAt(car.CarModel) : nullptr) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = model->BoxMin[k];
      hi[k] = model->BoxMax[k];
    }
    radius = model->Radius;
  }
  // Taken before the mesh replaces the box, so radius and model limits describe the visible model
  // while the box points follow the mesh.
  car.ModelRadius = radius;
  car.ModelMaxX = hi[0];
  car.ModelMinZ = lo[2];
  car.ModelMaxZ = hi[2];
  if (car.Mesh != nullptr) {
    for (int k = 0; k < 3; ++k) {
      // The mesh header holds lowest and highest value in turn for x, y and z.
      lo[k] = car.Mesh->HeaderFloats[2 * k];
      hi[k] = car.Mesh->HeaderFloats[2 * k + 1];
    }
  }

  // The 26 box points.
  {
    // Points 0 to 3 are the bottom corners and 4 to 7 the top ones in the same order; 8 and 9 are
    // the lowest and highest corner, 10 to 13 lie at height 0, and 14 and 15 are the upper front
    // corners moved back by 4.
    Triple* q = car.BoxPoints;
    const float xs[4] = {hi[0], hi[0], lo[0], lo[0]};
    const float zs[4] = {hi[2], lo[2], lo[2], hi[2]};
    for (int i = 0; i < 4; ++i) q[i] = Triple(xs[i], lo[1], zs[i]);
    for (int i = 0; i < 4; ++i) q[4 + i] = Triple(xs[i], hi[1], zs[i]);
    q[8] = Triple(lo[0], lo[1], lo[2]);
    q[9] = Triple(hi[0], hi[1], hi[2]);
    q[10] = Triple(lo[0], 0, hi[2]);
    q[11] = Triple(hi[0], 0, hi[2]);
    q[12] = Triple(lo[0], 0, lo[2]);
    q[13] = Triple(hi[0], 0, lo[2]);
    q[14] = Triple(lo[0], hi[1], hi[2] - 4.0f);
    q[15] = Triple(hi[0], hi[1], hi[2] - 4.0f);
    for (int i = 16; i < kCarBoxPoints; ++i) q[i] = Triple();
  }

  const float mass = p.EmptyWeight;
  const float h = (hi[1] - lo[1]) * 0.1f, w = (hi[0] - lo[0]) * 0.1f, l = (hi[2] - lo[2]) * 0.1f;
  // Close to a solid box's mass / 12 rule, with 0.1 in its place. The default box, 1.75 wide and
  // 4.5625 long, at a mass of 1000 gives about 2388.
  p.YawInertia = 0.1f * mass * (l * l + w * w);
  car.Drag = 0.3f * w * h;
  p.Drag = car.Drag;

  car.EngineSoundReferenceRpm = 2.0f * p.EngineSampleRate;
  car.EngineVolume = static_cast<float>(p.EngineVolumePercent) * 0.01f;

  // Half the difference in radius goes up at the front and down at the rear, which puts both
  // tyres' lowest points level: radii 3.4 and 3.0 give 0.2, and both end 3.2 below WheelHeight.
  const float d = (p.TyreRadius[0] - p.TyreRadius[1]) * 0.5f;
  car.FrontMount = Triple(p.FrontTrack, p.WheelHeight + d, p.FrontAxle);
  car.RearMount = Triple(p.RearTrack, p.WheelHeight - d, p.RearAxle);

  for (int k = 0; k < 4; ++k) {
    WheelNodeRecord& r = car.WheelNodes[k];
    // A wheel found in the model overrides the table's axle position; without a node the table's
    // value stays. This has to happen before the centre of gravity is worked out from the axles.
    if (r.Wheel < 0) continue;
    const float track = k < 2 ? p.FrontTrack : p.RearTrack;
    r.FreeLength = track - (std::fabs(r.WheelTranslation.x) + std::fabs(r.BTranslationX));
    const float axle = r.WheelTranslation.z + r.SignedBTranslationZ;
    if (k < 2) {
      car.FrontMount.z = axle;
      p.FrontAxle = axle;
    } else {
      car.RearMount.z = axle;
      p.RearAxle = axle;
    }
  }

  const float f = static_cast<float>(p.FrontWeightPercent) * 0.01f;
  car.FrontWeightShare = f;
  float cogY = p.CogHeight;
  // This is the height of the centre of gravity above the tyres' lowest point. The next line
  // divides it by up to 2.25, so a forgiving car tips less easily: at a = 1 a height of 9 becomes
  // 4, and at a = 0 it is unchanged.
  const float k = (p.TyreRadius[0] + p.TyreRadius[1]) * 0.5f + (cogY - p.WheelHeight);
  cogY = cogY + k / (1.25f * a + 1.0f) - k;
  // A front share of 0.6 puts the point 60 percent of the way from the rear axle to the front one.
  car.CentreOfGravity = Triple(0.0f, cogY, (1.0f - f) * p.RearAxle + f * p.FrontAxle);

  // Runs from 1 to 1.5 with a. It raises inertia and torque alike and lowers the restoring force.
  const float bb = 1.0f + 0.5f * a;
  car.Inertia[0] = 1.2f * bb * p.YawInertia;
  car.Inertia[1] = bb * p.YawInertia;
  car.Inertia[2] = 0.7f * bb * p.YawInertia;

  car.FrontSlip = (1.0f + 0.25f * a) * p.FrontSlip;
  car.RearSlip = (1.0f + 0.25f * a) * p.RearSlip;
  car.FrontSlipReduction = static_cast<float>(p.FrontSlipReduction);
  car.RearSlipReduction = static_cast<float>(p.RearSlipReduction);
  car.RestoringForce = p.RestoringForce / bb;

  car.Mass = mass;
  car.ReboundLimit = p.ReboundLimit;
  car.CompressionLimit = p.CompressionLimit;
  car.DamperRate = p.DamperRate;
  car.SpringRate = p.SpringRate;
  car.AntiRollRate = p.AntiRollRate;
  car.ChaseDistance = p.ChaseDistance;
  car.ChaseHeight = p.ChaseHeight;
  car.HeavyVehicle = p.HeavyVehicle;
  car.CockpitX = p.CockpitX;
  car.CockpitHeight = p.CockpitHeight;
  car.CockpitDistance = p.CockpitDistance;
  car.InsideHeight = p.InsideHeight;
  car.InsideDistance = p.InsideDistance;
  car.BonnetDistance = p.BonnetDistance;
  car.BonnetHeight = p.BonnetHeight;
  car.TyreRadius[0] = p.TyreRadius[0];
  car.TyreRadius[1] = p.TyreRadius[1];
  car.RpmStep = p.RpmStep;

  // Draws the rear grip towards the front's as a grows: a factor of 1.2 stays 1.2 at a = 0 and
  // becomes 1.068 at a = 1.
  car.RearGripFactor = (p.RearGripFactor - 1.0f) * (1.0f - 0.66f * a) + 1.0f;

  const float r = p.OverallGearRatio * ((car.Status & kCarStatusLongGears) ? 2.48f : 1.0f);
  const int gears = std::clamp(p.GearCount, 1, kMaxForwardGears);
  car.GearCount = static_cast<std::int16_t>(gears);
  // The upper limit takes in slots 0 and 1 besides the forward gears, whose last slot is gears +
  // 1.
  for (int i = 0; i <= gears + 1; ++i) car.GearRatios[i] = r * p.GearRatios[i];

  const float tf = static_cast<float>(p.TorqueFactorPercent) * 0.01f * bb;
  float tm = 0.0f;
  // Finds where the curve first reaches zero, which sets the highest engine speed: a zero at point
  // 16 with steps of 500 gives 8000 rpm. Without a zero the whole length of the curve counts.
  int firstZero = kTorquePoints;
  for (int i = 0; i < kTorquePoints; ++i) {
    car.TorqueCurve[i] = tf * p.TorqueCurve[i];
    tm = std::max(tm, car.TorqueCurve[i]);
    if (firstZero == kTorquePoints && car.TorqueCurve[i] == 0.0f) firstZero = i;
  }
  // The array has one point more than the table, so the curve ends in zero.
  car.TorqueCurve[kTorquePoints] = 0.0f;
  if (firstZero > 0) car.MaxRpm = static_cast<float>(firstZero) * car.RpmStep;
  // Reached when the curve begins with zero and the old limit is too low, or when its first zero
  // comes below 1000 rpm.
  if (!(car.MaxRpm >= kMinMaxRpm)) car.MaxRpm = std::max(p.EngineMaxRpm, kMinMaxRpm);
  if (!(tm >= kMinMaxTorque)) {
    CarLog("car data: torque curve (table %d row %d columns 3-23, factor table %d row %d column 29) peaks at %g;"
           " using %g",
           kTableEngines, p.EngineRow, kTableCarModels, p.ModelRow, tm, kMinMaxTorque);
    tm = kMinMaxTorque;
  }

  // Drive type 1 takes the front tyres' radius; the other types take the rear's.
  const float wheelRadius = p.DriveType == 1 ? p.TyreRadius[0] : p.TyreRadius[1];
  // The factor turns rpm into radians per second, and 0.1 scales the radius. At 6000 rpm, a ratio
  // of 3 and a radius of 3 this gives 628.3 / 3 * 0.3, about 62.8.
  car.TopSpeed = car.MaxRpm * 0.10471204f / car.GearRatios[gears + 1] * wheelRadius * 0.1f;
  car.MaxTorque = tm;
  car.TwiceMaxTorque = 2.0f * tm;
  car.EngineInertia = 0.0003f * tm;
  car.EngineFriction = tm / 3000.0f;
  // Adds a friction torque that grows with engine speed: a peak of 300 gives a friction of 0.1, so
  // point 6 at steps of 500, or 3000 rpm, gains about 31.4. Points at zero stay zero, which keeps
  // the rev limit, and MaxTorque above holds the peak without this addition.
  for (int i = 0; i < 16; ++i)
    if (car.TorqueCurve[i] > 0.0f)
      car.TorqueCurve[i] += static_cast<float>(i) * car.RpmStep * car.EngineFriction * 0.10471204f;

  // The most forgiving setting doubles the table's grip.
  const float grip = (a + 1.0f) * p.Grip;
  car.Grip = grip;
  // A trailer's tyres keep the grip they were made with. The car's grip is
  // a friction level (its own wheels carry it as their friction), while a
  // tyre's grip is how steeply its side force rises with slip (a car's own
  // wheels carry 1 / slip there, about 5). With the car's grip (about 1.3)
  // there, a trailer's side force would build up only at some 20 degrees of
  // slip: it would slide wide in the bends and swing on, barely damped,
  // after every swerve.

  for (int i = 0; i < 3; ++i) car.HeadPosition[i] = p.HeadPosition[i];
  for (int i = 0; i < 4; ++i) car.SteeringWheel[i] = p.SteeringWheel[i];
  for (int i = 0; i < 2; ++i) car.InstrumentModes[i] = p.InstrumentModes[i];
  std::memcpy(car.InstrumentValues, p.InstrumentValues, sizeof car.InstrumentValues);

  // Scales the mass InitCar gave the body, so SetBodyMass must have run before. The yaw inertia is
  // then read back from the body and replaces the estimate from the box.
  ScaleBodyMass(car.Body, mass);
  p.YawInertia = car.Body.Inertia[1][1];
  car.Body.LocalCentreOfMass = car.CentreOfGravity * 0.1f;

  for (int k2 = 0; k2 < 4; ++k2) {
    WheelState& wheel = car.Wheels[k2];
    const bool front = k2 < 2;
    // Splits springs and dampers by weight so that the two axles' shares add up to 2: a front
    // share of 0.55 gives 1.1 in front and 0.9 behind.
    const float share = front ? 2.0f * f : 2.0f * (1.0f - f);
    const Triple& mount = front ? car.FrontMount : car.RearMount;
    // Wheels 0 and 2 are the left ones, so their mounts take the negative side.
    const float x = (k2 == 0 || k2 == 2) ? -mount.x : mount.x;
    wheel.MountPoint = Triple(x, mount.y, mount.z) * 0.1f;
    if (!keepWheelState) wheel.Axle = Triple(1, 0, 0);
    wheel.SuspensionAxis = Triple(0, 1, 0);
    wheel.Radius = (front ? p.TyreRadius[0] : p.TyreRadius[1]) * 0.1f;
    if (!keepWheelState) {
      wheel.SpinInertia = 3.0f * wheel.Radius;
      wheel.SpinRate = 0;
      wheel.SpinAngle = 0;
      wheel.DriveTorque = 0;
      wheel.BrakeTorque = 0;
    }
    wheel.Friction = front ? grip : grip * car.RearGripFactor;
    car.WheelGrip[k2] = wheel.Friction;
    wheel.GroundDrag = 0;
    // ReboundLimit is negative, so the travel runs from below the mount up to CompressionLimit.
    // The wheel rests at its lowest point.
    wheel.LowestPosition = car.ReboundLimit * 0.1f;
    wheel.RestPosition = wheel.LowestPosition;
    wheel.HighestPosition = car.CompressionLimit * 0.1f;
    wheel.Position = 0;
    wheel.FreePosition = 0;
    wheel.Spring = share * car.SpringRate;
    wheel.Damper = share * car.DamperRate * 20.0f;
    // The inverse of slip: a slip of 0.2 gives 5. The arcade level raises slip by up to a quarter
    // and so softens the tyre's response.
    wheel.Grip = 1.0f / (front ? car.FrontSlip : car.RearSlip);
    wheel.AntiRoll = car.AntiRollRate;
    wheel.AligningTorque = car.RestoringForce;
    // Comes last, when the wheel's mount, axis and radius and the body's centre of mass are all
    // set.
    UpdateWheel(car.Body, wheel, 0.0f);
  }
}
