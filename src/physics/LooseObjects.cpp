/*
 * Turns scenery hit by a car, and parts of vehicles, into moving bodies held in a fixed pool of
 * records. Spawning takes a record, gives it a shape and links its body into the physics world;
 * the pose reaches the body only through InitLooseObjectBody, so that call must follow once
 * position, velocity and spin are set. The per-step update first tests the scenery in the grid
 * cells around unfinished cars, then copies body poses back into the records for drawing. Records
 * are in units and bodies in metres, ten units to the metre.
 */
#include "physics/LooseObjects.h"

#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/NarrowPhase.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBodyMath.h"
#include "physics/WaterBodies.h"
#include "race/state/CrashSamples.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

LooseObject LooseObjects[kMaxLooseObjects];
std::int32_t LooseObjectsInUse = 0;
std::int32_t LooseObjectsMoving = 0;

namespace {

// Raised before each use, so the first record gets 1; TakeRecord recycles the record with the
// smallest number.
std::uint32_t gSerial = 0;
constexpr int kLooseGroup = 8;
constexpr int kLooseMask = 63;

// Its own inverse, so the same function converts spin on the way into the body and on the way
// back.
Triple NegateXY(const Triple& v) { return Triple(-v.x, -v.y, v.z); }

// The scenery record's loose flag, null when the index does not lead to one.
std::uint16_t* SceneryLooseFlag(const LooseObject& o) {
  if (o.Source == kLooseFromTrackObject) {
    if (o.SceneryIndex < Tracks.Objects.size()) return &Tracks.Objects[o.SceneryIndex].Removed;
  } else if (o.Source == kLooseFromPlacement) {
    if (o.SceneryIndex < Scenario.Placements.size()) return &Scenario.Placements[o.SceneryIndex].Removed;
  }
  return nullptr;
}

// Takes the record out of the world and gives its scenery object back.
void Release(LooseObject& o) {
  // The body leaves the world before its shape is freed, so the world's list does not keep a body
  // that points at a deleted shape.
  if (o.InWorld && CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, o.Body);
  o.InWorld = 0;
  // Only a shape made for this record is deleted below; a model's shape is borrowed and stays
  // alive for others.
  if (o.Body.Shapes == o.OwnedShape) o.Body.Shapes = nullptr;
  delete o.OwnedShape;
  o.OwnedShape = nullptr;
  // With the flag back at 0, KickScenery can knock the same scenery record loose again.
  if (std::uint16_t* flag = SceneryLooseFlag(o)) *flag = 0;
}

// Takes the first free record, else releases the oldest one. Recycling leaves LooseObjectsInUse
// alone because the slot stays occupied. The old contents are still there on return; StartRecord
// wipes them.
LooseObject& TakeRecord() {
  for (LooseObject& o : LooseObjects) {
    if (!o.InUse) {
      ++LooseObjectsInUse;
      return o;
    }
  }
  LooseObject* oldest = &LooseObjects[0];
  for (LooseObject& o : LooseObjects) {
    if (o.Serial < oldest->Serial) oldest = &o;
  }
  Release(*oldest);
  return *oldest;
}

// The InWorld check keeps a body from being linked twice. Without a world the record stays in use
// but unlinked, and RestoreLooseObjectBodies can add it later.
void AddToWorld(LooseObject& o) {
  if (CollisionWorld == nullptr || o.InWorld) return;
  AddBodyToWorld(*CollisionWorld, o.Body);
  o.InWorld = 1;
}

// Water owner list of the loose objects.
int WaterCount() { return kMaxLooseObjects; }
// The index runs over all slots, so false means a slot to skip and not the end of the list.
bool WaterAt(int index, WaterOwner& owner) {
  if (index < 0 || index >= kMaxLooseObjects) return false;
  LooseObject& o = LooseObjects[index];
  if (!o.InUse || !o.InWorld) return false;
  owner.Body = &o.Body;
  owner.Level = &o.WaterLevel;
  owner.SplashTimer = &o.SplashTimer;
  owner.ClearedInWater = nullptr;
  return true;
}

void InstallWaterList() {
  WaterOwnerLists[kWaterOwnersLoose].Count = WaterCount;
  WaterOwnerLists[kWaterOwnersLoose].At = WaterAt;
}

// Searches the world's list by address and does not rely on the record's InWorld, which
// RestoreLooseObjectBodies corrects from the result.
bool BodyInWorld(const RigidBody& body) {
  if (CollisionWorld == nullptr) return false;
  for (auto* node = CollisionWorld->Bodies.First; node != nullptr; node = node->Next) {
    if (node->Item == &body) return true;
  }
  return false;
}

LooseObject& StartRecord(int model, int node, float scale) {
  InstallWaterList();
  LooseObject& o = TakeRecord();
  o.Body.ShapeInstances.clear();
  // This also nulls OwnedShape, so the shape must have been released before, as TakeRecord does
  // for a recycled record. The owner and water pointers have to be set after it or they would be
  // wiped.
  o = LooseObject{};
  InitRigidBody(o.Body);
  o.Body.Owner = &o;
  o.Body.WaterLevel = &o.WaterLevel;
  o.Serial = ++gSerial;
  o.Body.Friction = 0.66f;
  o.Body.Restitution = 0.33f;
  o.InUse = 1;
  o.Model = static_cast<std::int16_t>(model);
  o.Node = static_cast<std::int16_t>(node);
  o.Scale = scale;
  return o;
}

// The temporary body of the overlap test below. At file scope, not a local
// static: a local one is built, and its destructor registered on the heap,
// the first time a car comes near scenery, in the middle of a race step.
LooseObject gKickProbe;

// Tries to knock one scenery record loose against the car.
void KickScenery(CarRecord& car, int source, std::size_t index, int objectType, const Triple& position,
                 const Matrix3& orientation, float scale, std::uint16_t shade, std::uint16_t& looseFlag) {
  if (looseFlag) return;
  if (objectType < 0 || static_cast<std::size_t>(objectType) >= Scenario.Objects.size()) return;
  const LevelObject& type = Scenario.Objects[static_cast<std::size_t>(objectType)];
  if (type.ModelIndex < 0 || type.Kind < 0) return;
  const MoxModel* model = ModelAt(type.ModelIndex);
  if (model == nullptr) return;
  const Triple carPosition = car.Body.Position * 10.0f;
  const float r = scale * model->Radius;
  const float reach = r + car.ModelRadius;
  // Bounding spheres in units come first, sparing the costly shape test. With a scaled radius of
  // 20 and a car radius of 30 the reach is 50; an object 60 away fails, as 2500 is not above 3600.
  // The negated form also rejects a distance that is not a number.
  if (!(reach * reach > (position - carPosition).LengthSquared())) return;

  LooseObject& probe = gKickProbe;
  probe.Body.ShapeInstances.clear();
  probe = LooseObject{};
  InitRigidBody(probe.Body);
  probe.Model = type.ModelIndex;
  probe.Node = 0;
  probe.Scale = scale;
  probe.Position = position;
  probe.Orientation = orientation;
  // The order matters: the shape is chosen from Model and Node, and InitLooseObjectBody then reads
  // the centre found here.
  SetupLooseObjectShape(probe, scale, true);
  InitLooseObjectBody(probe);
  const bool touching = ConvexBodiesOverlap(probe.Body, car.Body);
  probe.Body.Shapes = nullptr;
  delete probe.OwnedShape;  // made only when the scenario has no shared box
  probe.OwnedShape = nullptr;
  if (!touching) return;

  LooseObject* o = SpawnKickedObject(objectType, scale);
  if (o == nullptr) return;
  // Keeps later cars and later steps from knocking the same record loose again, until Release
  // clears it.
  looseFlag = 1;
  o->SceneryIndex = static_cast<std::uint16_t>(index);
  o->Position = position;
  o->PreviousPosition = position;
  o->Source = static_cast<std::int16_t>(source);
  o->Orientation = orientation;
  o->SpawnerSlot = RacerPlayerSlot(car.CarIndex);
  o->ShadeValue = shade;
  o->Shade = static_cast<float>(shade);
  // SpawnKickedObject has already linked the body, but without this pose; the call moves it to
  // where the scenery stood.
  InitLooseObjectBody(*o);
  // Kicks form a run: the first one stores the time, and each one restarts the timer.
  // UpdateLooseObjects counts it down and zeroes the count when it falls below 0, so the next kick
  // starts a new run.
  if (car.Crash.KickCount == 0) car.Crash.FirstKickTime = RaceClock;
  car.Crash.KickTimer = 1.0f;
  car.Crash.KickCount += 1;
}

// Tests the scenery of each grid cell touched by a square around the car, its model radius plus 10
// units (1 m) to each side.
void KickAroundCar(CarRecord& car) {
  const LevelGrid& grid = Scenario.Grid;
  if (grid.Width <= 0 || grid.Height <= 0 || grid.Cells.size() < static_cast<std::size_t>(grid.Width) * grid.Height)
    return;
  const Triple p = car.Body.Position * 10.0f;
  const float R = car.ModelRadius + 10.0f;
  // Converting a value that is not finite to an integer is undefined, so such a car is dropped
  // before the cell lookup.
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(R)) return;
  // Cells are 1024 units wide and the world origin lies at the middle of the grid. With a width of
  // 8, x = 1500 gives 1 + 4 = 5, and x = -1 gives -1 + 4 = 3; floor is needed for the negative
  // side, where truncation would give 4.
  auto cell = [](float v, int half) { return static_cast<long long>(std::floor(v / 1024.0f)) + half; };
  long long x0 = cell(p.x - R, grid.Width / 2), x1 = cell(p.x + R, grid.Width / 2);
  long long z0 = cell(p.z - R, grid.Height / 2), z1 = cell(p.z + R, grid.Height / 2);
  if (x1 < 0 || z1 < 0 || x0 >= grid.Width || z0 >= grid.Height) return;
  x0 = std::max(x0, 0LL);
  z0 = std::max(z0, 0LL);
  x1 = std::min<long long>(x1, grid.Width - 1);
  z1 = std::min<long long>(z1, grid.Height - 1);
  for (long long z = z0; z <= z1; ++z) {
    for (long long x = x0; x <= x1; ++x) {
      const LevelCell& c = grid.Cells[static_cast<std::size_t>(z * grid.Width + x)];
      // A cell names a run of consecutive records; the second limit stops a run that reaches past
      // the end of the array.
      for (std::size_t i = c.FirstTrackObject;
           i < static_cast<std::size_t>(c.FirstTrackObject) + c.TrackObjectCount && i < Tracks.Objects.size(); ++i) {
        TrackObject& t = Tracks.Objects[i];
        KickScenery(car, kLooseFromTrackObject, i, t.ObjectIndex, t.Position, t.Orientation, t.Scale, t.Shade,
                    t.Removed);
      }
      for (std::size_t i = c.FirstPlacement;
           i < static_cast<std::size_t>(c.FirstPlacement) + c.PlacementCount && i < Scenario.Placements.size(); ++i) {
        ObjectPlacement& pl = Scenario.Placements[i];
        KickScenery(car, kLooseFromPlacement, i, pl.Object, pl.Position, PlacementOrientation(pl.Angle), pl.Scale,
                    static_cast<std::uint16_t>(pl.Darkening), pl.Removed);
      }
    }
  }
}

}  // namespace

// An angle of 0 gives the identity; a quarter turn gives the first column (0, 0, -1), so the
// model's x axis then points along the world's -z.
Matrix3 PlacementOrientation(float angle) {
  Matrix3 m;
  const float c = std::cos(angle), s = std::sin(angle);
  m.SetRow(0, Triple(c, 0.0f, s));
  m.SetRow(1, Triple(0.0f, 1.0f, 0.0f));
  m.SetRow(2, Triple(-s, 0.0f, c));
  return m;
}

// Picks the shape in this order: the model's own shape for node 0, the scenario's shared box, then
// a box owned by the record. Model and Node must be set before; without a valid node a box of one
// unit a side is used.
void SetupLooseObjectShape(LooseObject& o, float scale, bool shared) {
  Triple lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
  float radius = 0.0f;
  const MoxModel* model = ModelAt(o.Model);
  if (model != nullptr && o.Node >= 0 && static_cast<std::size_t>(o.Node) < model->Nodes.size()) {
    const ModelNode& node = model->Nodes[static_cast<std::size_t>(o.Node)];
    lo = Triple(std::min(node.BoxMin[0], -0.5f), std::min(node.BoxMin[1], -0.5f), std::min(node.BoxMin[2], -0.5f));
    hi = Triple(std::max(node.BoxMax[0], 0.5f), std::max(node.BoxMax[1], 0.5f), std::max(node.BoxMax[2], 0.5f));
    radius = node.Radius;
  }
  const Triple size = (hi - lo) * (scale * 0.1f);
  const float sx = std::max(size.x, 0.1f), sy = std::max(size.y, 0.1f), sz = std::max(size.z, 0.1f);
  // A 2 x 2 x 2 m box gives sqrt(8 * 50) * 8 = 160, and each inertia component is (4 + 4) * 160 /
  // 12, about 106.7.
  o.BoxMass = std::sqrt(sx * sy * sz * 50.0f) * 8.0f;
  o.BoxInertia = Triple(sy * sy + sz * sz, sx * sx + sz * sz, sx * sx + sy * sy) * (o.BoxMass / 12.0f);
  o.Centre = (lo + hi) * 0.5f;
  o.Size = scale * radius;

  CollBase* modelShape = o.Model >= 0 && o.Model < kMaxModels ? ModelShapeSlots[o.Model] : nullptr;
  if (o.Node == 0 && modelShape != nullptr && model != nullptr) {
    o.Body.Shapes = modelShape;
    o.Centre = modelShape->LocalOffset * 10.0f;
    return;
  }
  // Corners stay unscaled here, since InitLooseObjectBody passes the scale separately as
  // ShapeScale.
  const Triple l = lo * 0.1f, h = hi * 0.1f;
  // The bits of i choose the high or low side per axis: i = 5 takes high x, low y, high z.
  for (int i = 0; i < 8; ++i) o.BoxCorners[i] = Triple((i & 1) ? h.x : l.x, (i & 2) ? h.y : l.y, (i & 4) ? h.z : l.z);
  if (shared && Scenario.UnitBox != nullptr) {
    // The shared box is resized in place, so its size holds only until the next shared call; a
    // lasting object needs its own.
    ResizeConvexBox(*Scenario.UnitBox, h, l);
    o.Body.Shapes = Scenario.UnitBox;
    return;
  }
  // A shape the record already owns is rebuilt in place; Release frees it.
  if (o.OwnedShape == nullptr) o.OwnedShape = new Convex;
  BuildConvexBox(Triple(1.0f, 1.0f, 1.0f), *o.OwnedShape);
  ResizeConvexBox(*o.OwnedShape, h, l);
  o.Body.Shapes = o.OwnedShape;
}

LooseObject* SpawnLooseObject(int model, int node, float x, float y, float z, const Matrix3& orientation,
                              float scale) {
  LooseObject& o = StartRecord(model, node, scale);
  o.Kind = 2;
  o.Source = kLooseFromVehicle;
  o.Position = o.PreviousPosition = Triple(x, y, z);
  o.Orientation = orientation;
  o.KickSample = CrashSamples.CarTerrainHigh;
  o.BounceSample = CrashSamples.CarTerrainLow;
  SetupLooseObjectShape(o, scale, false);
  AddToWorld(o);
  return &o;
}

// The type is checked before StartRecord, so a refused type neither uses up a record nor recycles
// one.
LooseObject* SpawnKickedObject(int objectType, float scale) {
  if (objectType < 0 || static_cast<std::size_t>(objectType) >= Scenario.Objects.size()) return nullptr;
  const LevelObject& type = Scenario.Objects[static_cast<std::size_t>(objectType)];
  if (type.Kind < 0 || type.ModelIndex < 0) return nullptr;
  LooseObject& o = StartRecord(type.ModelIndex, 0, scale);
  o.Kind = type.Kind;
  o.KickSample = type.KickSample;
  o.BounceSample = type.BounceSample;
  SetupLooseObjectShape(o, scale, false);
  AddToWorld(o);
  return &o;
}

void InitLooseObjectBody(LooseObject& o) {
  RigidBody& b = o.Body;
  b.Position = o.Position * 0.1f;
  b.ShapeScale = o.Scale;
  b.LinearVelocity = o.Velocity;
  // Must come before the angular velocity and the quaternion, which are both derived from this
  // matrix.
  b.Matrix = o.Orientation.Transposed();
  // Undoes the conversion in UpdateLooseObjects: there spin is the matrix times the angular
  // velocity with x and y negated, here the transpose turns it back.
  b.AngularVelocity = b.Matrix.TransposeTimes(NegateXY(o.Spin));
  b.LocalCentreOfMass = o.Centre * 0.1f;
  QuaternionFromMatrix3(b.Matrix, b.Orientation);
  b.AirDrag = o.AirDrag;
  b.Kind = kBodyLoose;
  b.Group = kLooseGroup;
  b.Mask = kLooseMask;
  SetBodyMass(b, 100.0f, 1.0f);
  b.Heavy = b.Mass >= 40.0f ? 1 : 0;
  UpdateBodyDerived(b);
}

void UpdateLooseObjects() {
  LooseObjectsMoving = 0;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (car.Finished) continue;
    // The countdown runs before the kick test, so a kick in this step leaves the timer at its full
    // 1.0.
    car.Crash.KickTimer -= RaceFrameTime;
    if (car.Crash.KickTimer < 0.0f) {
      car.Crash.KickTimer = 0.0f;
      car.Crash.KickCount = 0;
    }
    KickAroundCar(car);
  }
  for (LooseObject& o : LooseObjects) {
    if (!o.InUse) continue;
    const RigidBody& b = o.Body;
    o.PreviousPosition = o.Position;
    o.Position = b.Position * 10.0f;
    o.Orientation = b.Matrix.Transposed();
    o.Velocity = b.LinearVelocity;
    o.Spin = NegateXY(b.Matrix * b.AngularVelocity);
    o.Resting = b.SleepState != kSleepAwake ? 1 : 0;
    if (!o.Resting) ++LooseObjectsMoving;
  }
}

void DrawLooseObjects() {
  if (LooseObjectsInUse <= 0 || CurrentCamera == nullptr) return;
  const Triple camera = CurrentCamera->Position;
  int seen = 0;
  for (LooseObject& o : LooseObjects) {
    // Stops once all records in use have been met, without walking the free slots behind them.
    if (seen >= LooseObjectsInUse) break;
    if (!o.InUse) continue;
    ++seen;
    if (!((o.Position - camera).LengthSquared() < kLooseObjectDrawRange * kLooseObjectDrawRange)) continue;
    QueueModelInstance(nullptr, o.Model, o.Position.x, o.Position.y, o.Position.z, o.Scale, o.Orientation, o.Shade,
                       0.0f, nullptr, o.Node, 4, 0);
  }
}

void ClearLooseObjects() {
  for (LooseObject& o : LooseObjects) {
    // Release needs the record's source and index to find the scenery flag, so it runs while they
    // still stand; StartRecord resets them on the next use.
    if (o.InUse) Release(o);
    o.InUse = 0;
  }
  LooseObjectsInUse = 0;
  LooseObjectsMoving = 0;
}

// Brings the count and the world back in line with the records. A body already in the world is
// left as it is; another gets its pointers and shape anew and is linked, keeping the pose it
// holds.
void RestoreLooseObjectBodies() {
  LooseObjectsInUse = 0;
  for (LooseObject& o : LooseObjects) {
    if (!o.InUse) continue;
    ++LooseObjectsInUse;
    o.InWorld = BodyInWorld(o.Body) ? 1 : 0;
    if (o.InWorld) continue;
    InstallWaterList();
    o.Body.Owner = &o;
    o.Body.WaterLevel = &o.WaterLevel;
    SetupLooseObjectShape(o, o.Scale, false);
    AddToWorld(o);
  }
}
