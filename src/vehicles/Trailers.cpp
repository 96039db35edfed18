#include "vehicles/Trailers.h"

#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/CpoFile.h"
#include "physics/WaterBodies.h"
#include "race/state/RaceSession.h"
#include "system/Camera.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "vehicles/CarsLocal.h"
#include "world/ModelDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

TrailerType TrailerTypes[kMaxTrailerTypes];
std::int32_t TrailerTypeCount = 0;
TrailerInstance TrailerInstances[kMaxTrailers];
std::int32_t TrailerInstanceCount = 0;

namespace {

// Water owner list of the trailers made for the race.
int TrailerWaterCount() { return std::clamp(TrailerInstanceCount, 0, kMaxTrailers); }
bool TrailerWaterAt(int index, WaterOwner& owner) {
  if (index < 0 || index >= kMaxTrailers) return false;
  TrailerInstance& t = TrailerInstances[index];
  if (t.Type == nullptr || t.Body.WaterLevel != &t.WaterLevel) return false;
  owner.Body = &t.Body;
  owner.Level = &t.WaterLevel;
  owner.SplashTimer = &t.SplashTimer;
  owner.ClearedInWater = &t.WaterValues;
  return true;
}

constexpr int kTrailersLightHitch = 24;
constexpr int kLightTrailerWheel = 20;
constexpr int kNodeLoadPart = 6;

std::string TrailerPath(const char* name, const char* suffix) {
  return std::string("Haenger\\") + name + "\\" + name + suffix;
}

void FreeTypeModels(TrailerType& type) {
  FreeModel(type.BodyModel);
  FreeModel(type.LeftWheelModel);
  FreeModel(type.RightWheelModel);
  type.BodyModel = type.LeftWheelModel = type.RightWheelModel = -1;
}

// Spring and damper of each wheel from the body's mass.
void SetWheelSprings(TrailerInstance& trailer) {
  const int count = trailer.Body.WheelCount;
  for (int i = 0; i < count; ++i) {
    trailer.Wheels[i].Spring = trailer.Body.Mass * 19.62f / static_cast<float>(count);
    trailer.Wheels[i].Damper = trailer.Wheels[i].Spring * 0.5f;
  }
}

}  // namespace

bool LoadTrailerType(const char* name, TrailerType& type) {
  type = TrailerType{};
  if (name == nullptr || EqualNoCase(name, "kein")) return false;
  if (!IsSafeContentName(name) || std::strlen(name) >= sizeof type.Name) {
    CarLog("trailer: \"%s\" is not a trailer folder name", name);
    return false;
  }
  CopyBounded(type.Name, name);

  const std::string textures = std::string("Haenger\\") + name + "\\Textures";
  type.BodyModel = LoadMoxModel(TrailerPath(name, ".mox").c_str(), textures.c_str(), true, nullptr, nullptr);
  ResetModelLoadOptions();
  MoxModel* body = ModelAt(type.BodyModel);
  if (body == nullptr) {
    CarLog("trailer %s: no body model", name);
    type.BodyModel = -1;
    return false;
  }

  bool hitch = false;
  for (const ModelLightPoint& light : body->LightPoints)
    if (light.Kind == kTrailersLightHitch) {
      type.Hitch = light.Position() * 0.1f;
      hitch = true;
      break;
    }
  if (!hitch) {
    CarLog("trailer %s: the body model has no hitch light point", name);
    FreeTypeModels(type);
    return false;
  }

  for (ModelNode& node : body->Nodes)
    if (node.Kind() == kNodeLoadPart) {
      node.Flags &= ~2u;
      type.HasDamagedShape = 1;
    }

  type.Shape = LoadCpoShapes(TrailerPath(name, "_colli.cpo").c_str());
  if (type.Shape == nullptr) {
    CarLog("trailer %s: no collision shapes", name);
    FreeTypeModels(type);
    return false;
  }
  if (type.HasDamagedShape) {
    type.DamagedShape = LoadCpoShapes(TrailerPath(name, "_colli2.cpo").c_str());
    if (type.DamagedShape == nullptr) type.HasDamagedShape = 0;
  }

  AttachDirtLayers(type.BodyModel, nullptr);

  type.LeftWheelModel = LoadMoxModel(TrailerPath(name, "_r_l.mox").c_str(), textures.c_str(), false, nullptr, nullptr);
  ResetModelLoadOptions();
  type.RightWheelModel =
      LoadMoxModel(TrailerPath(name, "_r_r.mox").c_str(), textures.c_str(), false, nullptr, nullptr);
  ResetModelLoadOptions();
  if (type.LeftWheelModel < 0 || type.RightWheelModel < 0) {
    FreeModel(type.LeftWheelModel);
    FreeModel(type.RightWheelModel);
    type.LeftWheelModel = type.RightWheelModel = -1;
    type.WheelCount = 0;
    return true;
  }

  for (const ModelLightPoint& light : body->LightPoints) {
    if (type.WheelCount >= kMaxTrailerWheels) break;
    const Triple p = light.Position();
    if (light.Kind != kLightTrailerWheel || !(p.x > 0.0f)) continue;
    type.WheelMounts[type.WheelCount++] = Triple(-p.x, p.y, p.z) * 0.1f;
    type.WheelMounts[type.WheelCount++] = p * 0.1f;
  }
  type.WheelRadius = ModelAt(type.LeftWheelModel)->BoxMax[1] * 0.098f;
  return true;
}

void CreateTrailer(TrailerInstance& trailer, TrailerType& type, RigidBody& towingBody, const Triple& towingHitch) {
  // The instances outlive their races: a new trailer starts from a fresh
  // record, with nothing of the one the last race left in the slot (the
  // spark clock of its last scrape, a fire still burning). Left in place,
  // the spark clock of a trailer scraped late in one race kept its first
  // scrape in the next from throwing sparks, which draw the shared random
  // numbers: the race went on differently after a race than freshly. Only
  // the hitch and the dent keys are the record's own to free.
  delete trailer.Hitch;
  ClearVertexKeys(trailer.Dents.Keys);
  trailer = TrailerInstance{};
  RigidBody& body = trailer.Body;
  InitRigidBody(body);
  body.Kind = kBodyTrailer;
  body.Group = 16;
  body.Mask = 63;
  body.Friction = 0.75f;
  body.Owner = &trailer;
  body.WaterLevel = &trailer.WaterLevel;
  WaterOwnerLists[kWaterOwnersTrailers].Count = TrailerWaterCount;
  WaterOwnerLists[kWaterOwnersTrailers].At = TrailerWaterAt;
  trailer.Type = &type;
  trailer.Hitch = new BallJoint;
  trailer.Hitch->BodyA = &towingBody;
  trailer.Hitch->BodyB = &body;
  trailer.Hitch->AnchorA = towingHitch;
  trailer.Hitch->AnchorB = type.Hitch;
  if (CollisionWorld != nullptr) {
    AddBodyToWorld(*CollisionWorld, body);
    AppendListNode(CollisionWorld->Joints, trailer.Hitch);
  }

  body.Shapes = type.Shape;
  SetBodyMass(body, 100.0f, 1.0f);
  if (type.Shape != nullptr) {
    Triple centre = type.Shape->ChainCentre;
    centre.y = std::min(centre.y, 0.2f);
    body.LocalCentreOfMass = centre;
  }

  body.WheelCount = type.WheelCount;
  body.Wheels = trailer.Wheels;
  for (int i = 0; i < type.WheelCount; ++i) {
    WheelState& w = trailer.Wheels[i];
    w = WheelState{};
    w.MountPoint = type.WheelMounts[i];
    w.Axle = Triple(1, 0, 0);
    w.SuspensionAxis = Triple(0, 1, 0);
    w.Radius = type.WheelRadius;
    w.LowestPosition = -0.2f;
    w.HighestPosition = 0.2f;
    w.RestPosition = -0.2f;
    w.AntiRoll = 0.5f;
    w.Grip = 5.0f;
    w.Friction = 1.0f;
    w.SpinInertia = w.Radius * 10.0f;
    w.Position = -0.2f;
  }
  SetWheelSprings(trailer);
  for (int i = 0; i < type.WheelCount; ++i) UpdateWheel(body, trailer.Wheels[i], 0.0f);
  if (type.WheelCount <= 2) {
    ScaleBodyMass(body, body.Mass * 0.5f);
    SetWheelSprings(trailer);
  }

  BindDamageParts(type.BodyModel, &body, trailer.DamageParts);
  trailer.BrakeFactor = 0;
  trailer.SelectedShape = 0;
  trailer.Dents.StrengthScale = 12.0f;
  trailer.Dents.Colour = 0x202020u;
  trailer.Dents.Keys.ModelIndex = type.BodyModel;
  trailer.Dents.Parts = &trailer.DamageParts;
  trailer.Dents.Body = &body;
  PlaceTrailer(body);

  const MoxModel* model = ModelAt(type.BodyModel);
  const float minZ = model != nullptr ? model->BoxMin[2] : 0.0f;
  trailer.RearOffset = towingHitch.z - (type.Hitch.z - minZ * 0.1f);
  trailer.DrawDistance = 4000.0f;
  trailer.Visible = 0;
  trailer.WaterLevel = -5000.0f;
  trailer.SplashTimer = 0;
  if (model != nullptr)
    body.AirDrag = ((model->BoxMax[1] - model->BoxMin[1]) * 0.1f) * ((model->BoxMax[0] - model->BoxMin[0]) * 0.1f) * 0.2f;
}

void PlaceTrailer(RigidBody& trailerBody) {
  auto* trailer = static_cast<TrailerInstance*>(trailerBody.Owner);
  if (trailer == nullptr || trailer->Hitch == nullptr || trailer->Hitch->BodyA == nullptr) return;
  BallJoint& joint = *trailer->Hitch;
  const RigidBody& tow = *joint.BodyA;
  trailerBody.Mask = 63;
  trailerBody.Filter = 0;
  joint.Enabled = 1;
  trailerBody.Position = tow.Position;
  trailerBody.Orientation = tow.Orientation;
  trailerBody.LinearVelocity = tow.LinearVelocity;
  trailerBody.AngularVelocity = tow.AngularVelocity;
  UpdateBodyDerived(trailerBody);
  Triple a, b;
  Matrix3TransformVector(a, tow.Matrix, joint.AnchorA);
  Matrix3TransformVector(b, trailerBody.Matrix, joint.AnchorB);
  trailerBody.Position += (tow.Position + a) - (trailerBody.Position + b);
  UpdateBodyDerived(trailerBody);
}

namespace {

// Each wheel's brake torque from the trailer's brake factor and the wheel's
// friction.
void SetTrailerBrakeTorque(TrailerInstance& trailer) {
  const RigidBody& body = trailer.Body;
  const int count = std::min(body.WheelCount, kMaxTrailerWheels);
  for (int i = 0; i < count; ++i) {
    WheelState& w = trailer.Wheels[i];
    w.BrakeTorque = w.Friction * w.Radius * (body.Mass * kGravity / static_cast<float>(count)) * trailer.BrakeFactor;
  }
}

}  // namespace

void UpdateTrailers() {
  for (int n = 0; n < TrailerInstanceCount && n < kMaxTrailers; ++n) {
    SetTrailerBrakeTorque(TrailerInstances[n]);
    // The shape change on a dropped load and the part update come with the
    // damage parts' own update.
  }
}

void StepTowedTrailer(CarRecord& car, float dt) {
  const int t = car.Params.TrailerInstance;
  if (t < 0 || t >= TrailerInstanceCount || t >= kMaxTrailers) return;
  TrailerInstance& trailer = TrailerInstances[t];
  trailer.BrakeFactor = 0.7f * car.Brake;
  // The trailer's tyres run in the car's rear wheels' track and grip as
  // those do (the car's grip level, the surface, a computer driver's extra
  // grip). Left at a grip of their own below the car's, the trailer brakes
  // far less per its weight than its car: the hitch pushes it, and on a
  // touch of the steering it pushes the car round.
  const float friction = 0.5f * (car.Wheels[2].Friction + car.Wheels[3].Friction);
  if (friction > 0.0f && std::isfinite(friction))
    for (int i = 0; i < trailer.Body.WheelCount && i < kMaxTrailerWheels; ++i) trailer.Wheels[i].Friction = friction;
  // The brakes follow the pedal in the same sub-step as the car's: set
  // once a frame, after it, a trailer braked a frame late and on after the
  // car let go (at 5 frames a second for a fifth of a second), pushing its
  // car as it began to brake and pulling back as it accelerated out of a
  // bend.
  SetTrailerBrakeTorque(trailer);

  // The hitch damps the trailer's swing: an angular impulse about the car's
  // up axis against the trailer's yaw rate relative to the car, shared
  // between the two bodies, at most enough to stop that relative turn.
  // Behind a car driven at 40 m/s the trailer swings at about one cycle a
  // second and its tyres alone damp that only while they grip; a swerve of
  // the car (a change of line, a touch of the brakes in a bend) set it
  // swinging wider each cycle, up to a jack-knife. Steady turning, where
  // the two turn together, is not resisted.
  BallJoint* hitch = trailer.Hitch;
  if (hitch == nullptr || !hitch->Enabled || hitch->BodyA != &car.Body || !(dt > 0.0f)) return;
  RigidBody& towing = car.Body;
  RigidBody& towed = trailer.Body;
  const Triple up = towing.Matrix.Row(1);
  const float relative = (towed.AngularVelocity - towing.AngularVelocity).Dot(up);
  Triple towedTurn, towingTurn;  // the yaw rate a unit impulse gives each body
  Matrix3TransformVector(towedTurn, towed.InverseWorldInertia, up);
  Matrix3TransformVector(towingTurn, towing.InverseWorldInertia, up);
  const float k = towedTurn.Dot(up) + towingTurn.Dot(up);
  if (!(k > 0.0f) || !std::isfinite(relative)) return;
  const float most = std::fabs(relative) / k;
  const float impulse = std::clamp(kHitchSwayDamping * towed.Mass * relative * dt, -most, most);
  towed.AngularVelocity -= towedTurn * impulse;
  towing.AngularVelocity += towingTurn * impulse;
}

const TrailerInstance* TowedTrailer(const CarRecord& car) {
  const int t = car.Params.TrailerInstance;
  if (t < 0 || t >= TrailerInstanceCount || t >= kMaxTrailers || TrailerInstances[t].Type == nullptr) return nullptr;
  return &TrailerInstances[t];
}

void DrawTrailer(TrailerInstance& trailer) {
  RigidBody& body = trailer.Body;
  if (!body.Awake || !trailer.Visible || trailer.Type == nullptr) return;
  const Triple position = body.Position * 10.0f;
  if (CurrentCamera != nullptr && (position - CurrentCamera->Position).Length() > trailer.DrawDistance) return;
  Matrix3 orientation;
  Matrix3AssignTransposed(orientation, body.Matrix);
  const TrailerType& type = *trailer.Type;
  if (trailer.DamageParts.PartCount > 0)
    QueueModelInstance(nullptr, type.BodyModel, position.x, position.y, position.z, 1.0f, orientation, 0.0f, 0.0f,
                       trailer.DamageParts.NodeStates, 0, 0, 0);
  else
    QueueModelInstanceSimple(0, position.x, position.y, position.z, 1.0f, orientation, type.BodyModel, 0.0f, 0.0f,
                             nullptr, 0);
  for (int i = 0; i < body.WheelCount; ++i) {
    const WheelState& w = trailer.Wheels[i];
    Matrix3 wheelMatrix;
    Matrix3AssignTransposed(wheelMatrix, w.WheelMatrix);
    const Triple centre = w.Centre * 10.0f;
    QueueModelInstanceSimple(0, centre.x, centre.y, centre.z, 1.0f, wheelMatrix,
                             (i & 1) == 0 ? type.LeftWheelModel : type.RightWheelModel, 0.0f, 0.0f, nullptr, 0);
  }
}

void FreeTrailerType(TrailerType& type) {
  FreeTypeModels(type);
  delete type.Shape;
  delete type.DamagedShape;
  type.Shape = type.DamagedShape = nullptr;
  type.WheelCount = 0;
}

void FreeTrailers() {
  for (int n = 0; n < kMaxTrailers; ++n) {
    TrailerInstance& trailer = TrailerInstances[n];
    if (trailer.Hitch != nullptr && CollisionWorld != nullptr) {
      for (WorldListNode<BallJoint>* node = CollisionWorld->Joints.First; node != nullptr;) {
        if (node->Item == trailer.Hitch) {
          RemoveListNode(CollisionWorld->Joints, node);
          break;
        }
        node = node->Next;
      }
    }
    if (CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, trailer.Body);
    delete trailer.Hitch;
    trailer.Hitch = nullptr;
    ClearVertexKeys(trailer.Dents.Keys);
    trailer.Type = nullptr;
    trailer.Body.Shapes = nullptr;
  }
  TrailerInstanceCount = 0;
  for (int t = 0; t < kMaxTrailerTypes; ++t) FreeTrailerType(TrailerTypes[t]);
  TrailerTypeCount = 0;
}
