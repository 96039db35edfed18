/*
 * Couples the car record to its rigid body and to the wheel parts of its model. SetWheelMounts
 * places the wheels on the body, SteeringGeometry turns the front axles, and UpdateWheelContacts
 * copies the body's motion back into the car and derives contact, skid, friction and feedback
 * values from the wheels. SyncCarBody goes the other way, from car to body. FindWheelNodes must
 * have filled the wheel node records before UpdateSuspensionNodes can pose the model from the
 * suspension travel and steering angles. The body works at a tenth of the car record's length
 * units, hence the factors 10 and 0.1.
 */
#include "vehicles/WheelMounts.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "physics/RigidBody.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/WheelSurface.h"
#include "world/Scenario.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707963f;

// atan(n / d) without dividing by 0.
float AtanRatio(float n, float d) {
  if (d == 0.0f) return n == 0.0f ? 0.0f : std::copysign(kHalfPi, n);
  return std::atan(n / d);
}

bool Finite(const Triple& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Matrix3& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

// Stands in when a contact has no triangle or its surface number is outside the scenario's list.
// Grip 100 becomes a factor of 1, so such ground leaves the wheel's own grip unchanged.
const SurfaceType& DefaultSurface() {
  static const SurfaceType s = [] {
    SurfaceType t;
    t.Dirt = 0;
    t.FrontGrip = 100;
    t.RearGrip = 100;
    t.GroundDrag = 0;
    t.ParticleStyle = 0;
    t.Flags = 1;
    return t;
  }();
  return s;
}

float NodeTranslation(const ModelNode& node, int axis) {
  switch (axis) {
    case 0: return node.LocalMatrix._41;
    case 1: return node.LocalMatrix._42;
    default: return node.LocalMatrix._43;
  }
}

// The first child of `parent` whose name begins with `letter` (either case); -1 none.
int ChildByLetter(const MoxModel& model, int parent, char letter) {
  if (parent < 0 || parent >= static_cast<int>(model.Nodes.size())) return -1;
  const int count = static_cast<int>(model.Nodes.size());
  int child = model.Nodes[static_cast<std::size_t>(parent)].FirstChild;
  for (int guard = 0; child >= 0 && child < count && guard < count; ++guard) {
    const char c = model.Nodes[static_cast<std::size_t>(child)].Name[0];
    if (c == letter || c == letter + ('a' - 'A')) return child;
    child = model.Nodes[static_cast<std::size_t>(child)].NextSibling;
  }
  return -1;
}

// The wheel index a node name stands for, -1 for other names.
int WheelOfName(const char* name) {
  if (name[0] != 'A') return -1;
  int wheel;
  if (name[1] == 'V' || name[1] == 'v')
    wheel = 0;
  else if (name[1] == 'H' || name[1] == 'h')
    wheel = 2;
  else
    return -1;
  if (name[2] == 'R' || name[2] == 'r')
    wheel += 1;
  else if (name[2] != 'L' && name[2] != 'l')
    return -1;
  return name[3] == '_' ? wheel : -1;
}

MoxModel* CarModel(const CarRecord& car) {
  if (car.CarModel < 0 || car.CarModel >= kMaxModels) return nullptr;
  return Models[car.CarModel];
}

// Null for a missing node (-1) and for a node number beyond the state array, so callers test the
// pointer before writing.
NodeState* StateOf(CarRecord& car, int node) {
  if (node < 0 || node >= kMaxDamageParts) return nullptr;
  return &car.DamageParts.NodeStates[node];
}

}  // namespace

// Uses the contact bits left by the last UpdateWheelContacts. Just the height of the two mounts is
// set here; their x and z must already be in the car record.
void SetWheelMounts(CarRecord& car) {
  const CarParameters& p = car.Params;
  car.Mass = p.EmptyWeight;
  car.ReboundLimit = p.ReboundLimit;
  car.CompressionLimit = p.CompressionLimit;
  car.DamperRate = p.DamperRate;
  car.SpringRate = p.SpringRate;
  car.AntiRollRate = p.AntiRollRate;

  // Splits a difference in tyre size between the axles: radii of 3.2 and 3.0 raise the front mount
  // by 0.12 and lower the rear one by the same amount.
  const float d = (p.TyreRadius[0] - p.TyreRadius[1]) * 0.6f;
  float front = p.WheelHeight + d;
  float rear = p.WheelHeight - d;
  int onGround = 0;
  for (int i = 0; i < 4; ++i) onGround += (car.Status >> i) & 1u;
  // A lowering request counts for one call and needs at least three wheels on the ground;
  // otherwise it is dropped. The next call without a request computes the normal height again.
  if (onGround < 3) car.Lowering = 0;
  if (car.Lowering) {
    car.Lowering = 0;
    front -= 1.5f;
    rear -= 1.5f;
  }
  car.FrontMount.y = front;
  car.RearMount.y = rear;
  for (int i = 0; i < 4; ++i) {
    const Triple& m = i < 2 ? car.FrontMount : car.RearMount;
    // Even wheels lie on the left at -x, odd ones on the right at +x.
    const float x = (i & 1) ? m.x : -m.x;
    car.Wheels[i].MountPoint = Triple(x, m.y, m.z) * 0.1f;
  }
}

void SteeringGeometry(RigidBody& body) { SteeringGeometry(body, RaceFrameTime); }

// Moves the steering angle toward its target at 4 radians per second, then gives each front wheel
// its own angle so that both roll around one turning centre. The angles go to the wheel axles for
// the physics and to WheelAngles for the model.
void SteeringGeometry(RigidBody& body, float dt) {
  auto* car = static_cast<CarRecord*>(body.Owner);
  if (car == nullptr) return;
  float angle = car->SteeringAngle;
  const float target = car->SteeringTarget;
  float remaining = std::max(dt, 0.0f);
  if (target != angle) {
    const float dir = target > angle ? 1.0f : -1.0f;
    // Back toward 0 from the other side at twice the rate.
    if (angle * dir < 0.0f) {
      // Time left after reaching 0 is spent at the normal rate, so one long step ends where
      // several short ones would. From -0.4 toward 0.4 in 0.1 s, the first 0.05 s reaches 0 and
      // the rest brings the angle to 0.2.
      const float phase = std::min(std::fabs(angle), std::fabs(target - angle));
      const float time = phase / 8.0f;
      if (time >= remaining) {
        angle += dir * 8.0f * remaining;
        remaining = 0.0f;
      } else {
        angle += dir * phase;
        remaining -= time;
      }
    }
    angle += dir * std::min(4.0f * remaining, std::fabs(target - angle));
  }
  angle = std::clamp(angle, -0.8f, 0.8f);
  car->SteeringAngle = angle;

  float left = angle, right = angle;
  // Near straight ahead the tangent approaches 0 and the radius would grow without limit, so both
  // wheels simply take the angle.
  if (std::fabs(angle) >= 0.0001f) {
    const float b = car->FrontMount.z - car->RearMount.z;
    const float t = car->FrontMount.x;
    // Radius of the turn at the middle of the car. With b 25, t 7.5 and an angle of 0.4, r is
    // about 59.1, giving 0.359 on the left and 0.451 on the right, the inner wheel.
    const float r = b / std::tan(angle);
    left = AtanRatio(b, r + t);
    right = AtanRatio(b, r - t);
  }
  car->Drive.WheelAngles[0] = left;
  car->Drive.WheelAngles[1] = right;
  car->Wheels[0].Axle = Triple(std::cos(-left), 0.0f, std::sin(-left));
  car->Wheels[1].Axle = Triple(std::cos(-right), 0.0f, std::sin(-right));
}

void UpdateWheelContacts(RigidBody& body) { UpdateWheelContacts(body, RaceFrameTime); }

// Run after the physics has moved the body. The previous values are saved before their sources are
// overwritten, so a second call in the same step would make previous and current equal.
void UpdateWheelContacts(RigidBody& body, float dt) {
  auto* carPtr = static_cast<CarRecord*>(body.Owner);
  if (carPtr == nullptr) return;
  CarRecord& car = *carPtr;
  CarDriveState& d = car.Drive;

  // 1. Pose and acceleration.
  car.PreviousPosition = car.Position;
  car.Position = body.Position * 10.0f;
  car.PreviousMatrix = car.Matrix;
  Matrix3AssignTransposed(car.Matrix, body.Matrix);
  d.PreviousVelocity = car.Velocity;
  car.Velocity = body.LinearVelocity;
  d.Acceleration = car.Velocity - d.PreviousVelocity;
  // With a step of 0 the plain velocity difference is kept, which avoids a division by 0.
  if (dt > 0.0f) d.Acceleration = d.Acceleration / dt;
  const Triple right = car.Matrix.Right(), up = car.Matrix.Up(), forward = car.Matrix.Forward();
  d.AccelerationLocal = Triple(d.Acceleration.Dot(right), d.Acceleration.Dot(up), d.Acceleration.Dot(forward));
  // Both are plain accelerations along the car's axes, not divided by 9.81.
  d.LateralG = d.AccelerationLocal.x;
  d.LongitudinalG = d.AccelerationLocal.z;

  // 2. Angular velocity in car axes.
  car.PreviousAngularVelocity = car.AngularVelocity;
  const Triple& w = body.AngularVelocity;
  car.AngularVelocity = Triple(-w.Dot(right), -w.Dot(up), w.Dot(forward));

  // 3.
  car.Status &= ~0xFu;
  d.GripCopy = car.Grip;
  float feedbackSum = 0.0f;
  car.Speed = car.Velocity.Length();

  const bool waypoint = RaceFlags.WaypointRace != 0;
  float bump = 0.0f;
  bool bumped = false;
  Triple groundSum;
  int inContact = 0;
  for (int i = 0; i < 4 && i < body.WheelCount; ++i) {
    WheelState& wheel = car.Wheels[i];
    if (wheel.OnBumpStop) {
      // The speed gravity adds in one step is taken off, so mere resting on the stop does not
      // count as a landing. The largest value of the wheels is kept.
      const float v = wheel.BumpStopImpulse - dt * 9.81f;
      if (!bumped || v > bump) bump = v;
      bumped = true;
    }
    car.SpinRates[i] = wheel.SpinRate;
    car.SpinAngles[i] = wheel.SpinAngle;
    d.SuspensionPosition[i] = wheel.Position * 10.0f;
    d.FreePosition[i] = wheel.FreePosition * 10.0f;
    d.Load[i] = wheel.SuspensionForceSmoothed;
    wheel.GroundDrag = 0.0f;
    // The car's velocity at the wheel over the ground.
    d.GroundVelocity[i] = -wheel.GroundVelocity;
    const Triple& gv = d.GroundVelocity[i];

    // Speeds along the wheel's own directions: rolling points forward and
    // lateral to the right in this physics, so both count positive that way.
    if (wheel.Contact) {
      car.Status |= 1u << i;
      d.LateralSpeed[i] = gv.Dot(wheel.LateralDirection);
      d.LongitudinalSpeed[i] = gv.Dot(wheel.RollingDirection);
      d.LateralForce[i] = wheel.TyreForce.Dot(wheel.LateralDirection);
      d.LongitudinalForce[i] = wheel.TyreForce.Dot(wheel.RollingDirection);
      groundSum += gv;
      ++inContact;
    } else {
      d.LateralSpeed[i] = 0.0f;
      d.LateralForce[i] = 0.0f;
      d.LongitudinalForce[i] = 0.0f;
      // Off the ground there is no road speed to measure, so the speed of the spinning rim takes
      // its place.
      d.LongitudinalSpeed[i] = wheel.Radius * wheel.SpinRate;
    }
    // Only the front wheels feed the steering. The rim speed, capped at 1, fades the feedback out
    // as the wheels come to a standstill.
    if (i < 2)
      feedbackSum += std::min(std::fabs(wheel.Radius * wheel.SpinRate), 1.0f) * (d.LateralSpeed[i] < 0.0f ? 1.0f : -1.0f) *
                     wheel.LateralSlip;

    d.PreviousContactPoint[i] = d.ContactPoint[i];
    Triple local = wheel.MountPoint + wheel.SuspensionAxis * (wheel.FreePosition - wheel.Radius);
    Triple world;
    Matrix3TransformVector(world, body.Matrix, local);
    d.ContactPoint[i] = (body.Position + world) * 10.0f;

    WheelSurfaceRecord& s = d.Surface[i];
    if (wheel.Contact) {
      // Tyre radii are in car units, so the 0.1 brings the rim speed to the same scale as the
      // ground speed.
      const float rim = car.TyreRadius[i < 2 ? 0 : 1] * 0.1f * wheel.SpinRate;
      const float lon = d.LongitudinalSpeed[i];
      // 1 means the rim outruns the road, 2 that it lags as in braking, 0 that it rolls. At road
      // speed 20 with slip above 1.2, a rim speed of 30 gives 1 and 5 gives 2. Below speed 1 the
      // ratio is useless, so the rim speed alone decides.
      if (std::fabs(lon) > 1.0f)
        d.SkidState[i] = wheel.LongitudinalSlip > 1.2f ? (std::fabs(rim / lon) > 1.0f ? 1 : 2) : 0;
      else
        d.SkidState[i] = std::fabs(rim) > 2.0f ? 1 : 0;
      const Triple slipVelocity = gv - wheel.RollingDirection * rim;
      // Slip amount times sliding speed: a slip of 1 at sliding speed 7.75 gives 0.75 * 0.5 =
      // 0.375. The second factor is full from 15.25 on.
      d.SkidIntensity[i] = std::min(0.75f * std::max(wheel.LateralSlip, wheel.LongitudinalSlip), 1.0f) *
                           std::clamp((slipVelocity.Length() - 0.25f) * 0.06666667f, 0.0f, 1.0f);

      const SurfaceType* type = &DefaultSurface();
      if (wheel.TriangleFlags < 0) {
        s = WheelSurfaceRecord{};
      } else {
        s.TriangleFlags = wheel.TriangleFlags;
        // The contact's number packs two indices: 0x00030005 is chunk 3, triangle 5.
        s.Chunk = (wheel.TriangleFlags >> 16) & 0x3FFF;
        s.Triangle = wheel.TriangleFlags & 0xFFFF;
        s.U = wheel.TriangleU;
        s.V = wheel.TriangleV;
        s.Normal = wheel.ContactNormal;
        WheelSurfaceAtContact(s);
        if (s.SurfaceType >= 0 && static_cast<std::size_t>(s.SurfaceType) < Scenario.Surfaces.size())
          type = &Scenario.Surfaces[static_cast<std::size_t>(s.SurfaceType)];
      }
      // Written again because the branch without a triangle has just reset the record.
      s.Normal = wheel.ContactNormal;
      s.Value0 = static_cast<float>(type->Dirt) * 0.01f;
      // Waypoint races skip drag values up to 79; the wheel then keeps the 0 set at the top of the
      // loop.
      if (!(waypoint && type->GroundDrag <= 79)) wheel.GroundDrag = static_cast<float>(type->GroundDrag) * 0.01f;
      const float k = static_cast<float>(i < 2 ? type->FrontGrip : type->RearGrip) * 0.01f;
      // Outside waypoint races the surface counts squared: a grip of 80 gives 0.64 instead of 0.8.
      float e = car.WheelGrip[i] * (waypoint ? k : k * k);
      if (car.Status & kCarStatusSiren) e *= car.ComputerGripFactor;
      const float f = car.HardContactTimer;
      // Blends toward a friction of 1 as the timer value nears 1: with f 0.5, 0.6 becomes 0.8. A
      // wheel in the air keeps the friction of its last contact.
      wheel.Friction = f + e * (1.0f - f);
    } else {
      s = WheelSurfaceRecord{};
      d.SkidIntensity[i] = 0.0f;
      d.SkidState[i] = 1;
    }
  }

  // 5. Landings.
  if (bumped && bump > 0.0f) car.LandingImpact += std::min(std::sqrt(bump) * 0.045454547f, 1.0f);

  // 6. Speed for the displays and the distance.
  float speed = car.Speed;
  // The wheels' ground velocities are averaged as vectors before the length is taken; with no
  // wheel down the body's speed stands.
  if (inContact > 0) speed = (groundSum / static_cast<float>(inContact)).Length();
  if (!(car.Status & (kCarStatusNoDrive | kCarStatusHeld))) car.DistanceDriven += speed * dt;
  // Adding 0.5 before the floor rounds to the nearest whole number: 10 m/s shows as 36, or 22 in
  // miles.
  d.DisplayedSpeed = static_cast<std::int32_t>(std::floor(speed * (GameOptions.UseMiles ? 2.2371364f : 3.6f) + 0.5f));

  // 7. Steering feedback.
  const float denominator = car.FrontWeightShare * car.Mass * car.Grip * 9.81f;
  float k = 0.0f;
  if (std::fabs(denominator) > 1e-6f)
    k = (d.Load[1] * car.Wheels[1].Friction + d.Load[0] * car.Wheels[0].Friction) * (feedbackSum * 0.5f) / denominator;
  // Rolling backwards reverses the pull on the steering.
  if (car.Wheels[0].SpinRate + car.Wheels[1].SpinRate < 0.0f) k = -k;
  if (!std::isfinite(k)) k = 0.0f;
  const float l = std::sqrt(std::fabs(k));
  // Grows as a root up to k = 1, then falls as 1/k: 0.25 gives 0.5, while 4 gives 0.25. The 0.05
  // taken off below leaves a dead zone around the centre.
  const float shaped = l > 1.0f ? 1.0f / (l * l) : l;
  float h;
  if (k >= 0.0f) {
    h = shaped - 0.05f;
    if (h < 0.0f) h = 0.0f;
  } else {
    h = -shaped + 0.05f;
    if (h > 0.0f) h = 0.0f;
  }
  d.SteeringFeedback = h - car.AngularVelocity.y * 0.1f;

  assert(CarStateFinite(car));
}

// Takes the car record as the source, so changes made there reach the physics. Orientation is
// rebuilt from the matrix to keep the two in agreement, and the derived values are refreshed last,
// once pose and centre of mass are set.
void SyncCarBody(RigidBody& body) {
  auto* car = static_cast<CarRecord*>(body.Owner);
  if (car == nullptr) return;
  body.Position = car->Position * 0.1f;
  body.LinearVelocity = car->Velocity;
  Matrix3AssignTransposed(body.Matrix, car->Matrix);
  Matrix3TransformVector(body.AngularVelocity, car->Matrix, car->AngularVelocity);
  body.LocalCentreOfMass = car->CentreOfGravity * 0.1f;
  QuaternionFromMatrix3(body.Matrix, body.Orientation);
  for (int i = 0; i < 4 && i < body.WheelCount; ++i) {
    body.Wheels[i].SpinRate = car->SpinRates[i];
    body.Wheels[i].SpinAngle = car->SpinAngles[i];
  }
  UpdateBodyDerived(body);
}

// Searches the car's model for the four named wheel nodes and the parts hanging below them,
// storing node numbers and offsets for UpdateSuspensionNodes. If two nodes carry the same wheel's
// name, the later one replaces the record.
void FindWheelNodes(CarRecord& car) {
  for (WheelNodeRecord& r : car.WheelNodes) r = WheelNodeRecord{};
  MoxModel* model = CarModel(car);
  if (model == nullptr || model->Nodes.size() <= 1) return;
  const int count = static_cast<int>(model->Nodes.size());
  for (int n = 0; n < count; ++n) {
    const ModelNode& node = model->Nodes[static_cast<std::size_t>(n)];
    if (node.Kind() != 5) continue;
    const int wheel = WheelOfName(node.Name);
    if (wheel < 0) continue;
    WheelNodeRecord& r = car.WheelNodes[wheel];
    r = WheelNodeRecord{};
    r.Wheel = static_cast<std::int16_t>(n);
    r.WheelTranslation = Triple(NodeTranslation(node, 0), NodeTranslation(node, 1), NodeTranslation(node, 2));
    r.B = static_cast<std::int16_t>(ChildByLetter(*model, n, 'B'));
    r.C = static_cast<std::int16_t>(ChildByLetter(*model, r.B, 'C'));
    r.D = static_cast<std::int16_t>(ChildByLetter(*model, r.C, 'D'));
    r.L = static_cast<std::int16_t>(ChildByLetter(*model, r.B, 'L'));
    const auto at = [&](int i) -> const ModelNode& { return model->Nodes[static_cast<std::size_t>(i)]; };
    if (r.B >= 0) {
      r.BTranslationX = NodeTranslation(at(r.B), 0);
      // A node mirrored in x has a negative first matrix element; the sign is carried into the
      // stored z.
      r.SignedBTranslationZ = NodeTranslation(at(r.B), 2) * (node.LocalMatrix._11 < 0.0f ? -1.0f : 1.0f);
    }
    if (r.C >= 0) r.CTranslationY = NodeTranslation(at(r.C), 1);
    if (r.D >= 0) {
      r.DTranslationX = NodeTranslation(at(r.D), 0);
      r.DBoxMaxY = at(r.D).BoxMax[1];
    }
    // The side follows the wheel number unless the part's own x offset says otherwise.
    r.LSide = (wheel & 1) ? 1.0f : -1.0f;
    if (r.L >= 0) {
      r.LTranslationY = NodeTranslation(at(r.L), 1);
      if (NodeTranslation(at(r.L), 0) != 0.0f) r.LSide = NodeTranslation(at(r.L), 0) < 0.0f ? -1.0f : 1.0f;
    }
    // The parts turn with per-node angles.
    for (int part : {static_cast<int>(r.B), static_cast<int>(r.C), static_cast<int>(r.D), static_cast<int>(r.L)})
      if (part >= 0) model->Nodes[static_cast<std::size_t>(part)].Values[3] = 5;
    if (NodeState* s = StateOf(car, r.D)) {
      s->Scale = 1.0f;
      s->Flags |= kNodeStateStretched;
    }
    // The front wheels' knuckles turn with the steering.
    if (NodeState* s = StateOf(car, r.L); s && wheel < 2) s->Flags |= kNodeStateSteered;
  }
  // Four wheels or none: one missing node clears the whole set, so later code can test the first
  // record alone.
  for (const WheelNodeRecord& r : car.WheelNodes)
    if (r.Wheel < 0) {
      for (WheelNodeRecord& c : car.WheelNodes) c = WheelNodeRecord{};
      return;
    }
}

void UpdateSuspensionNodes(CarRecord& car) {
  MoxModel* model = CarModel(car);
  if (model == nullptr || model->Nodes.size() < 2 || car.WheelNodes[0].Wheel < 0) return;
  for (int i = 0; i < 4; ++i) {
    const WheelNodeRecord& r = car.WheelNodes[i];
    // Without B there is no arm to turn; its width also divides below.
    if (r.Wheel < 0 || r.B < 0 || r.BTranslationX == 0.0f) continue;
    const float mount = i < 2 ? car.FrontMount.y : car.RearMount.y;
    const float b = car.Drive.SuspensionPosition[i] + mount;
    // Sine of the arm's angle: a height difference of 0.6 over an arm of 3 gives 0.2, about 0.201
    // radians. Travel beyond the arm's length is clamped, since asin would return NaN.
    const float x = std::clamp((b + std::fabs(r.LTranslationY) - r.WheelTranslation.y) / r.BTranslationX, -1.0f, 1.0f);
    const float g = std::asin(x);
    // The wheel node turns against the arm by the same angle.
    if (NodeState* s = StateOf(car, r.Wheel)) s->Angles[2] = -g;
    if (NodeState* s = StateOf(car, r.B)) s->Angles[2] = g;
    if (NodeState* s = StateOf(car, r.C)) s->Angles[2] = -g;
    if (r.C >= 0 && r.D >= 0) {
      // This part is aimed and stretched to span the gap: l and m are the two sides, their ratio
      // the angle, their diagonal the length. Sides of 3 and 4 with a box height of 4 give a scale
      // of 1.25.
      const float h = r.DTranslationX + r.BTranslationX;
      const float l = std::cos(-g) * h;
      const float m = r.CTranslationY - h * std::sin(-g);
      if (NodeState* s = StateOf(car, r.D)) s->Angles[2] = g + AtanRatio(l, m);
      if (NodeState* s = StateOf(car, r.D)) s->Scale = r.DBoxMaxY != 0.0f ? std::sqrt(m * m + l * l) / r.DBoxMaxY : 1.0f;
    }
    // For these parts Scale carries the steering angle in radians, not a size.
    if (i < 2)
      if (NodeState* s = StateOf(car, r.L)) s->Scale = car.Drive.WheelAngles[i];
  }
}

// False as soon as one checked value is NaN or infinite. UpdateWheelContacts asserts it at its
// end, so in builds with asserts a bad value stops there before it spreads into the next step.
bool CarStateFinite(const CarRecord& car) {
  const RigidBody& b = car.Body;
  if (!Finite(b.Position) || !Finite(b.LinearVelocity) || !Finite(b.AngularVelocity) || !Finite(b.Matrix)) return false;
  if (!std::isfinite(b.Orientation.w) || !std::isfinite(b.Orientation.x) || !std::isfinite(b.Orientation.y) ||
      !std::isfinite(b.Orientation.z))
    return false;
  if (!Finite(car.Position) || !Finite(car.Velocity) || !Finite(car.AngularVelocity) || !Finite(car.Matrix))
    return false;
  const float values[] = {car.Rpm, car.Clutch, car.SteeringAngle, car.SteeringTarget, car.Speed,
                          car.Drive.SteeringFeedback, car.Drive.EngineTorque, car.Drive.ClutchTorque,
                          car.DistanceDriven, car.LandingImpact};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 4; ++i) {
    const WheelState& w = car.Wheels[i];
    const float wv[] = {w.SpinRate, w.SpinAngle, w.Position, w.DriveTorque, w.BrakeTorque, w.Grip, w.Friction,
                        w.SpinInertia, car.Drive.SkidIntensity[i], car.Drive.LongitudinalSpeed[i],
                        car.Drive.LateralSpeed[i]};
    for (float v : wv)
      if (!std::isfinite(v)) return false;
  }
  return true;
}
