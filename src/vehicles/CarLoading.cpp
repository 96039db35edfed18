// The car's life cycle: building a car from a racer's set-up, loading its
// files, placing it on the track, repairing and freeing it.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "physics/WaterBodies.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "system/Utilities.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "vehicles/CarsLocal.h"
#include "vehicles/Trailers.h"
#include "world/ShadowMapShade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Builds a racer's car in stages and later resets or releases it. InitCar clears the record, has
// the parameters read from the data tables, loads models, mesh and shapes through LoadCarFiles,
// then sets up the rigid body and enters it in the collision world. PlaceCar works on a record
// that InitCar has finished, since it needs the gears and box points set there. RepairCar binds
// the damage parts and restores the vertices again without loading files, and FreeCar releases
// models, mesh and shapes. Model loads take their extra settings from the shared ModelLoadOptions,
// and towed trailers live in their own shared tables, with the car keeping just an index.
CarRecord Cars[kMaxCars];
std::int32_t CarCount = 1;

namespace {

// Water owner list of the cars: those the race uses.
int CarWaterCount() { return std::clamp(CarCount, 0, kMaxCars); }
// Hands out pointers into the record, not copies, so the caller writes straight to the car's water
// level and splash timer.
bool CarWaterAt(int index, WaterOwner& owner) {
  if (index < 0 || index >= CarCount || index >= kMaxCars) return false;
  CarRecord& car = Cars[index];
  // InitCar points the body at this record's own field, so the address comparison tells whether
  // this record has been set up.
  if (car.Body.WaterLevel != &car.WaterLevel) return false;  // no body made yet
  owner.Body = &car.Body;
  owner.Level = &car.WaterLevel;
  owner.SplashTimer = &car.SplashTimer;
  owner.ClearedInWater = nullptr;
  return true;
}

// Each InitCar runs this again; it stores the same two functions, so repeating it changes nothing.
void InstallCarWaterList() {
  WaterOwnerLists[kWaterOwnersCars].Count = CarWaterCount;
  WaterOwnerLists[kWaterOwnersCars].At = CarWaterAt;
}

constexpr int kLightFlame = 1;
constexpr int kLightHitch = 24;

VGK::CQ_NDDataSet* CarDataSetOverride = nullptr;
bool CarDataSetOverridden = false;

// The separator goes in only once there is text, so an empty first part leaves no leading
// backslash: "Autos", "x", "Textures" become Autos\x\Textures.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

void SetSoundIndicesNone(CarRecord& car) {
  for (std::int16_t& s : car.SoundIndices) s = -1;
}

// Random vinyl of a computer car: one of the body's vinyls or none ("nix").
void ChooseRandomVinyl(CarParameters& p) {
  const VGK::CQ_NDDataSet* ds = CarDataSet();
  if (ds == nullptr) return;
  // Column 77 gives the body's number of vinyls. With 3 of them the remainder by 4 picks 0 to 3,
  // and 0 stands for no vinyl.
  const int n = VGK::GetCellInt(*ds, kTableVehicle3D, p.BodyRow, 77);
  // A count of 0 leaves the car as it is, and a count of -1 would otherwise divide by zero in the
  // remainder.
  if (!(n + 1 > 1)) return;
  p.VinylIndex = GameRandom() % (n + 1);
  if (p.VinylIndex == 0) {
    CopyBounded(p.VinylName, "nix");
    return;
  }
  const std::string name = SpacesToUnderscores(VGK::GetCellText(*ds, kTableVinylSlots, p.VinylIndex, p.BodyRow));
  // The text becomes part of a path. A name that does not fit the field is refused instead of cut,
  // because a shortened name would point to another folder.
  if (!IsSafeContentName(name.c_str()) || name.size() >= sizeof p.VinylName) {
    CarLog("car %s: vinyl %d of the body is not one folder name; no vinyl", p.FolderName, p.VinylIndex);
    p.VinylIndex = 0;
    CopyBounded(p.VinylName, "nix");
    return;
  }
  CopyBounded(p.VinylName, name.c_str());
  // A mask other than 0 makes LoadCarFiles look for the vinyl under AddOns\Vinyls.
  p.VinylAddOnMask = ParseHex64(VGK::GetCellText(*ds, kTableVinyls, p.VinylIndex, p.BodyRow).c_str());
}

// The body's shape when there are no ".cpo" shapes: a hull of the ".cob"
// mesh, or, without a usable mesh, the box of the model.
CollBase* BuildCarShape(const CarRecord& car) {
  // The one Convex serves both attempts: if the mesh gives no hull, the box is built into the same
  // object. The caller owns the result; FreeCar deletes it through car.Shapes.
  auto* hull = new Convex;
  if (car.Mesh != nullptr && car.Mesh->VertexCount > 0 && car.Mesh->FaceCount > 0 &&
      BuildConvexFromMesh(car.Mesh->Vertices, car.Mesh->Faces, 3 * car.Mesh->FaceCount, car.Mesh->VertexCount,
                          car.Mesh->FaceCount, true, true, 0.1f, *hull))
    return hull;
  float lo[3] = {-8.75f, 0.0f, -22.875f}, hi[3] = {8.75f, 10.25f, 22.75f};
  if (const MoxModel* model = ModelAt(car.CarModel)) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = model->BoxMin[k];
      hi[k] = model->BoxMax[k];
    }
  }
  // Model units become physics units at a tenth: the default box, 17.5 wide and 10.25 high, gives
  // 1.75 by 1.025.
  Triple size((hi[0] - lo[0]) * 0.1f, (hi[1] - lo[1]) * 0.1f, (hi[2] - lo[2]) * 0.1f);
  // A flat model would otherwise give a box without thickness.
  for (int k = 0; k < 3; ++k) size[k] = std::max(size[k], 0.1f);
  BuildConvexBox(size, *hull);
  // The factor 0.05 is a half for the midpoint times the 0.1 scale: heights 0 and 10.25 put the
  // centre at 0.5125.
  hull->LocalOffset = Triple(lo[0] + hi[0], lo[1] + hi[1], lo[2] + hi[2]) * 0.05f;
  // The box's centre lies off the body's origin, so the offset's length is added to Size.
  hull->Reach = hull->Size + hull->LocalOffset.Length();
  CarLog("car %s: no collision shapes or mesh hull; using the model's box", car.Params.FolderName);
  return hull;
}

// Takes the first material that carries the vinyl flag and averages its diffuse and second
// specular colour byte by byte: 200 and 100 give 150. A mean cannot exceed 255, so no byte spills
// into the next. Without such a material the result is opaque black.
std::uint32_t PaintColourOf(int modelIndex) {
  const MoxModel* model = ModelAt(modelIndex);
  if (model == nullptr) return 0xFF000000u;
  for (const ModelMaterial& m : model->Materials) {
    if (!(m.MatClass[3] & kMatFlagVinyl)) continue;
    std::uint32_t colour = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const float mean = static_cast<float>(((m.Diffuse >> shift) & 0xFF) + ((m.Specular2 >> shift) & 0xFF)) * 0.5f;
      colour |= static_cast<std::uint32_t>(std::lround(mean)) << shift;
    }
    return colour;
  }
  return 0xFF000000u;
}

// Each handle becomes -1 after it is freed, so a second call cannot free a model that has since
// taken the same slot.
void FreeCarModels(CarRecord& car) {
  FreeModel(car.CarModel);
  for (std::int32_t& m : car.RimModels) FreeModel(m), m = -1;
  for (std::int32_t& m : car.ExtraModels) FreeModel(m), m = -1;
  for (std::int32_t* m : {&car.DriverModel, &car.HeadModel, &car.CockpitModel, &car.ArmsModel}) FreeModel(*m), *m = -1;
  car.CarModel = -1;
}

}  // namespace

// When set, LoadCarFiles draws no random vinyl.
std::uint8_t FixedCarSetup = 0;

// Null ends the override: the flag drops and CarDataSet returns the option data set again.
void SetCarDataSet(VGK::CQ_NDDataSet* dataSet) {
  CarDataSetOverride = dataSet;
  CarDataSetOverridden = dataSet != nullptr;
}

VGK::CQ_NDDataSet* CarDataSet() { return CarDataSetOverridden ? CarDataSetOverride : GetOptionDataSet(); }

const char* CarRootFolder(const CarParameters& params) {
  return params.AddOnCarMask != 0 ? "AddOns\\Autos" : "Autos";
}

// Fails only when the folder name is refused or the body model cannot be loaded; without shapes,
// rims or driver the car still counts as loaded. With noShapes, as for the car viewer, it gets no
// random vinyl, shape file, dirt layers or trailer. CarIndex and the parameters must be set before
// the call.
bool LoadCarFiles(CarRecord& car, bool noShapes, bool keepVinyl) {
  CarParameters& p = car.Params;
  if (!IsSafeContentName(p.FolderName)) {
    CarLog("car row %d: folder name \"%s\" is not one folder name", p.ModelRow, p.FolderName);
    return false;
  }
  const std::string root = CarRootFolder(p);
  const std::string name = p.FolderName;

  // Must run before the load options are filled, because it may change the vinyl's index, name and
  // mask.
  if (!noShapes && !keepVinyl && p.VinylIndex < 1 && !FixedCarSetup) ChooseRandomVinyl(p);

  const std::string textures = Join({root, name, "Textures"});
  // These options are shared by all model loads, so they are reset after the load; otherwise the
  // paint and vinyl would carry over to the next model.
  ModelLoadOptions.colourVariant = p.PaintIndex;
  ModelLoadOptions.vinylOn = p.VinylIndex;
  if (p.VinylIndex > 0) {
    if (p.VinylAddOnMask != 0) {
      // For an add-on vinyl the folder is named after the vinyl and the name after the car; for a
      // built-in one the vinyl's own name is used and the folder stays empty.
      ModelLoadOptions.vinylName = name;
      ModelLoadOptions.vinylFolder = Join({"AddOns", "Vinyls", p.VinylName});
    } else {
      ModelLoadOptions.vinylName = p.VinylName;
      ModelLoadOptions.vinylFolder.clear();
    }
  }
  car.CarModel = LoadMoxModel(Join({root, name, name + ".mox"}).c_str(), textures.c_str(), true, nullptr, nullptr);
  ResetModelLoadOptions();
  MoxModel* model = ModelAt(car.CarModel);
  if (model == nullptr) {
    CarLog("car %s: the body model %s cannot be loaded", name.c_str(), Join({root, name, name + ".mox"}).c_str());
    car.CarModel = -1;
    return false;
  }
  model->DirtState = 1;

  // Loaded even with noShapes: ApplyArcadeLevel takes the car's box from it, and BuildCarShape its
  // hull.
  car.Mesh = LoadCollisionMesh(Join({root, name, name + "_colli.mox"}).c_str());
  if (noShapes) {
    car.Shapes = nullptr;
  } else {
    const std::string shapes = Join({root, name, name + "_colli.cpo"});
    car.Shapes = LoadCpoShapes(shapes.c_str());
    if (car.Shapes == nullptr)
      CarLog("car %s: the collision shapes %s cannot be used; the fallback shape is used", name.c_str(), shapes.c_str());
    AttachDirtLayers(car.CarModel, textures.c_str());
  }

  BindDamageParts(car.CarModel, &car.Body, car.DamageParts);
  FindWheelNodes(car);

  // Emitters keep the index of their light point in the model. Flame points beyond
  // kMaxFlameEmitters are skipped.
  car.FlameCount = 0;
  for (std::size_t i = 0; i < model->LightPoints.size() && car.FlameCount < kMaxFlameEmitters; ++i)
    if (model->LightPoints[i].Kind == kLightFlame) car.Flames[car.FlameCount++] = FlameEmitter{static_cast<int>(i), {}};

  // Rims: the chosen rims, or the car's own.
  std::string rimRoot = root, rimName = name, rimTextures = textures;
  if (p.RimIndex > 0) {
    rimRoot = p.RimAddOnMask != 0 ? "AddOns\\3DFelgen" : "3DFelgen";
    rimName = p.RimName;
    rimTextures = Join({rimRoot, rimName, "Textures"});
  }
  TyreSize front, rear;
  ComputeRimSize(car, true, front);
  ComputeRimSize(car, false, rear);
  // Slots 0 and 1 are the front wheels and 2 and 3 the rear ones, the order in which
  // ApplyArcadeLevel fills WheelNodes and Wheels.
  const struct {
    const char* suffix;
    int slot;
    const TyreSize* size;
  } rims[4] = {{"_r_hl.mox", 2, &rear}, {"_r_hr.mox", 3, &rear}, {"_r_vl.mox", 0, &front}, {"_r_vr.mox", 1, &front}};
  for (const auto& r : rims) {
    car.RimModels[r.slot] =
        LoadMoxModel(Join({rimRoot, rimName, rimName + r.suffix}).c_str(), rimTextures.c_str(), false, nullptr, r.size);
    ResetModelLoadOptions();
  }

  // Driver and head.
  const std::string driverTextures = Join({root, name, "Driver", "Textures"});
  for (std::int32_t& m : car.ExtraModels) m = -1;
  car.CockpitValue = 0;
  char file[64];
  // Driver 3 loads "_dr03" without a file ending, as pose files are asked for, and the head
  // "_hd03.mox". Driver 0 loads the single model "_dr00_1.mox" and has no separate head.
  if (p.DriverNumber > 0) {
    std::snprintf(file, sizeof file, "%s_dr%02d", name.c_str(), p.DriverNumber);
    ModelLoadOptions.poseFiles = true;
    car.DriverModel = LoadMoxModel(Join({root, name, "Driver", file}).c_str(), driverTextures.c_str(), false, nullptr,
                                   nullptr);
    ResetModelLoadOptions();
    std::snprintf(file, sizeof file, "%s_hd%02d.mox", name.c_str(), p.DriverNumber);
    car.HeadModel = LoadMoxModel(Join({root, name, "Driver", file}).c_str(), driverTextures.c_str(), false, nullptr,
                                 nullptr);
    ResetModelLoadOptions();
  } else {
    std::snprintf(file, sizeof file, "%s_dr%02d_1.mox", name.c_str(), 0);
    car.DriverModel = LoadMoxModel(Join({root, name, "Driver", file}).c_str(), driverTextures.c_str(), false, nullptr,
                                   nullptr);
    ResetModelLoadOptions();
    car.HeadModel = -1;
  }

  SetSoundIndicesNone(car);
  // Falls with the car's index, so that no two cars share a value: car 0 gets 1.0, car 10 gets
  // 0.763.
  car.BeaconPower = 1.0f - 0.0237f * static_cast<float>(car.CarIndex);
  p.TrailerInstance = -1;

  // Hitch: the rear of the model, or the last hitch light point.
  Triple hitch(0.0f, 0.0f, model->BoxMin[2]);
  for (const ModelLightPoint& light : model->LightPoints)
    if (light.Kind == kLightHitch) hitch = light.Position();
  hitch = hitch * 0.1f;
  p.HitchPoint[0] = hitch.x;
  p.HitchPoint[1] = hitch.y;
  p.HitchPoint[2] = hitch.z;

  // The type is loaded into the next free slot, and the slot is counted only once that worked, so
  // a failed load leaves it free. TrailerInstance stays -1 unless both a type and an instance were
  // found.
  if (p.TrailerTypeName[0] != 0 && !noShapes) {
    if (TrailerTypeCount >= kMaxTrailerTypes) {
      CarLog("car %s: no free trailer type for %s", name.c_str(), p.TrailerTypeName);
    } else if (LoadTrailerType(p.TrailerTypeName, TrailerTypes[TrailerTypeCount])) {
      TrailerType& type = TrailerTypes[TrailerTypeCount++];
      if (TrailerInstanceCount < kMaxTrailers) {
        CreateTrailer(TrailerInstances[TrailerInstanceCount], type, car.Body, hitch);
        p.TrailerInstance = TrailerInstanceCount++;
      } else {
        CarLog("car %s: no free trailer for %s", name.c_str(), p.TrailerTypeName);
      }
    }
  }
  return true;
}

// Returns 1 for a finished car and 0 when its files could not be loaded. A negative index builds
// the car viewer's car.
int InitCar(CarRecord& car, int index, const RacerSetup* setup) {
  // What the record held was freed by the race's unload; only the keys are its own.
  ClearVertexKeys(car.Dents.Keys);
  car = CarRecord{};
  car.BeaconPower = 1.0f;
  SetSoundIndicesNone(car);
  ReadCarParameters(setup, car);

  bool loaded;
  if (index >= 0) {
    car.CarIndex = index;
    bool keepVinyl;
    // In split screen the vinyls are left alone with fewer than three racers; with more, each car
    // without one may be given a random vinyl. Otherwise only the player's car is left alone.
    if (RaceSetup.SplitScreen)
      keepVinyl = RaceSetup.RacerCount < 3;
    else
      keepVinyl = index == PlayerCarIndex;
    loaded = LoadCarFiles(car, false, keepVinyl);
  } else {
    car.CarIndex = 0;
    loaded = LoadCarFiles(car, true, false);
  }
  if (!loaded) {
    // Some files may be loaded already when LoadCarFiles fails, so they are released here.
    FreeCar(car);
    return 0;
  }

  RigidBody& body = car.Body;
  InitRigidBody(body);
  // Owner, water level, wheels and dents all hold addresses inside this record, so it must not be
  // moved or copied elsewhere while the body is in use.
  body.Owner = &car;
  body.WaterLevel = &car.WaterLevel;
  car.WaterLevel = NoWaterLevel;
  car.SplashTimer = 0;
  InstallCarWaterList();
  car.Dents.StrengthScale = 2.0f;
  car.Dents.Keys.ModelIndex = car.CarModel;
  car.Dents.Parts = &car.DamageParts;
  car.Dents.Body = &body;
  car.Dents.InnerBandMin = car.Params.RearAxle;
  car.Dents.InnerBandMax = car.Params.FrontAxle;
  // From here on the body has a shape, also in the car viewer, where LoadCarFiles left it null.
  if (car.Shapes == nullptr) car.Shapes = BuildCarShape(car);
  body.Shapes = car.Shapes;
  body.Kind = kBodyCar;
  body.Group = 1;
  body.Mask = 0x3f;
  // A race car and the trailer it tows share one owner id, so that the
  // hitched pair never collides with itself: the trailer swings into the
  // towing car's corners in every tight bend. Negative, as the traffic
  // vehicles take their index + 1; the car viewer's car collides with nothing.
  if (index >= 0) {
    // The + 1 keeps car 0 away from id 0: cars 0 and 4 get -1 and -5.
    body.OwnerId = -(index + 1);
    const int t = car.Params.TrailerInstance;
    if (t >= 0 && t < kMaxTrailers) TrailerInstances[t].Body.OwnerId = body.OwnerId;
  }
  if (CollisionWorld != nullptr) AddBodyToWorld(*CollisionWorld, body);
  car.ShapeBuilt = 1;
  // A provisional mass; ApplyArcadeLevel scales it to the car's weight below, so it has to be set
  // first.
  SetBodyMass(body, 100.0f, 1.4f);
  body.Awake = 1;
  body.WheelCount = 4;
  body.Wheels = car.Wheels;

  car.Gear = car.GearCopy = 1;
  car.GearCount = static_cast<std::int16_t>(car.Params.GearCount);
  // Stays in force only if the torque curve begins with zero; otherwise ApplyArcadeLevel works out
  // the limit from the curve.
  car.MaxRpm = car.Params.EngineMaxRpm;
  car.Rpm = car.RpmValues[0] = car.RpmValues[1] = 1000.0f;
  car.SteeringTarget = car.SteeringAngle = 0;
  car.Matrix = Matrix3::Identity();
  car.PreviousMatrix = Matrix3::Identity();
  // Must be clear before ApplyArcadeLevel, which lengthens the gears if the long-gears bit is set.
  car.Status = 0;
  car.Active = 1;
  car.Finished = 0;
  car.PlacedAtRaceTime = RaceTime;
  car.PlacementConstants[0] = -5000.0f;
  car.PlacementConstants[1] = 30.0f;
  car.PlacementConstants[2] = 0.0f;

  ApplyArcadeLevel(car, false);
  car.PaintColour = PaintColourOf(car.CarModel);
  return 1;
}

// Does nothing while a cockpit model is held, so it can be called repeatedly; after FreeCarModels
// has set the handle to -1 it loads again.
void LoadCockpit(CarRecord& car) {
  if (car.CockpitModel >= 0) return;
  const CarParameters& p = car.Params;
  if (!IsSafeContentName(p.FolderName)) return;
  const std::string root = CarRootFolder(p), name = p.FolderName;
  const std::string textures = Join({root, name, "Cpit", "Textures"});
  car.CockpitValue = 0;
  ModelLoadOptions.colourVariant = p.PaintIndex;
  car.CockpitModel =
      LoadMoxModel(Join({root, name, "Cpit", "CPIT_" + name + ".MOX"}).c_str(), textures.c_str(), false, nullptr, nullptr);
  ResetModelLoadOptions();
  char file[64];
  std::snprintf(file, sizeof file, "Arms%02d_%s.MOX", p.DriverNumber, name.c_str());
  car.ArmsModel = LoadMoxModel(Join({root, name, "Cpit", file}).c_str(), textures.c_str(), false, nullptr, nullptr);
  if (MoxModel* arms = ModelAt(car.ArmsModel)) arms->ArmsBend = 1;
}

// Puts a finished car at rest on the track. Previous position, matrix and spin are set equal to
// the current ones, so that the next step sees no jump from the old place. The trailer follows
// last, after the car's body is in place.
void PlaceCar(const Matrix3& orientation, CarRecord& car, int, float x, float y, float z, int trackPoint) {
  car.Position = car.PreviousPosition = Triple(x, y, z);
  car.BoostLatch = 0;
  car.BoostHold = 0;
  car.LandingImpact = 0;
  car.Lowering = 0;

  // The matrix's third column is the car's forward axis and its second the up axis; this point
  // lies 40 units behind the car.
  car.BehindPoint = car.Position - Triple(orientation[0][2], orientation[1][2], orientation[2][2]) * 40.0f;
  car.UpAtPlacement = Triple(orientation[0][1], orientation[1][1], orientation[2][1]);
  car.Matrix = orientation;
  car.PreviousMatrix = orientation;

  // TrackQuery is handed the record, so the caller's track point has to be in it first.
  car.Track.PointIndex = trackPoint;
  TrackQuery(car.Track, x, y, z);

  car.PlacedAtRaceTime = RaceTime;
  car.PlacementValues[0] = car.PlacementValues[1] = 4.0f;

  car.Velocity = Triple();
  car.AngularVelocity = car.PreviousAngularVelocity = Triple();

  // Picks the lowest gear that is not blocked; if all are blocked, the old gear stays. A held car
  // waits in gear 0, whose ratio is 0.
  if (!(car.Status & kCarStatusHeld)) {
    for (int g = 1; g <= car.GearCount; ++g)
      if (!car.GearBlocked[g]) {
        car.Gear = static_cast<std::int16_t>(g);
        break;
      }
  } else {
    car.Gear = 0;
  }
  car.GearCopy = car.Gear;
  car.Rpm = car.RpmValues[0] = car.RpmValues[1] = 1000.0f;
  car.ReverseState = 0;
  car.Clutch = 0;
  car.ImpliedRpm = 0;
  car.SteeringTarget = 0;
  car.Throttle = 0;
  car.Brake = 1.0f;
  car.PlacementConstants[0] = -5000.0f;
  car.PlacementConstants[1] = 30.0f;
  car.PlacementConstants[2] = 0.0f;

  for (int i = 0; i < 4; ++i) car.SpinRates[i] = 0;
  ResetCarDriving(car);

  // Points 8 and 9 are the box's lowest and highest corners, so the shade is sampled at half the
  // car's height: 5.125 above y for the default box.
  const float midY = y + (car.BoxPoints[9].y + car.BoxPoints[8].y) * 0.5f;
  car.ShadeByte = ShadowMapShade(x, midY, z) ? 1 : 0;
  car.Shade = static_cast<float>(car.ShadeByte);
  car.LargestImpact = 0;
  // The grace after a placement: the referee lets it run out before the
  // car counts as settled again (trigger type 10).
  car.Race.ResetGraceTimer = 1.99f;
  car.Race.ResetGraceFlag = 1;

  SyncCarBody(car.Body);
  const int t = car.Params.TrailerInstance;
  if (t >= 0 && t < kMaxTrailers && TrailerInstances[t].Hitch != nullptr) {
    TrailerInstance& trailer = TrailerInstances[t];
    PlaceTrailer(trailer.Body);
    trailer.PlacementValues[0] = -5000.0f;
    trailer.PlacementValues[1] = 0.0f;
    trailer.PlacementFlag = 1;
    trailer.PlacementValue = -5.0f;
  }
}

// Also resets wheel spin and torques, because ApplyArcadeLevel is told not to keep the wheel
// state. A record without a body model is left alone.
void RepairCar(CarRecord& car, bool restore) {
  if (car.CarModel < 0) return;
  BindDamageParts(car.CarModel, &car.Body, car.DamageParts);
  FindWheelNodes(car);
  ApplyArcadeLevel(car, false);
  RestoreModelVertices(car.Dents.Keys, restore);
  const int t = car.Params.TrailerInstance;
  if (t >= 0 && t < kMaxTrailers && TrailerInstances[t].Type != nullptr) {
    TrailerInstance& trailer = TrailerInstances[t];
    RestoreModelVertices(trailer.Dents.Keys, restore);
    BindDamageParts(trailer.Type->BodyModel, &trailer.Body, trailer.DamageParts);
    // The intact shape comes back with the damage parts' shape selection.
  }
}

void FreeCar(CarRecord& car) {
  FreeCarModels(car);
  FreeCollisionMesh(car.Mesh);
  car.Mesh = nullptr;
  // The body leaves the world before its shapes are deleted; otherwise the world would still hold
  // a body with freed shapes.
  if (CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, car.Body);
  car.Body.Shapes = nullptr;
  delete car.Shapes;
  car.Shapes = nullptr;
  car.ShapeBuilt = 0;
  ClearVertexKeys(car.Dents.Keys);
}
