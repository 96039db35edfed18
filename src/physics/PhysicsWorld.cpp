/*
 * Keeps the world's lists of bodies, joints and explosions, owns the growing contact array, and
 * drives one time step. StepPhysicsWorld refreshes the body poses, lets the narrow phase fill the
 * array through AddContact and AddWheelContact, applies gravity and blasts, then solves, reports
 * and integrates. RunNarrowPhase calls BeginPhysicsStep itself, which restarts the array and the
 * per-step tallies, so whatever adds to those tallies must run after it. Wheels refer to their
 * contacts by index, and those indices are reset whenever the array is emptied or dropped.
 */
#include "physics/PhysicsWorld.h"

#include "platform/Time.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Growth beyond this many contacts in one step counts as a failed allocation.
constexpr int kMaxContactCapacity = 1 << 20;
// A step keeps the contact array while it holds no more than this many
// times what the last step needed.
constexpr int kContactRoomKept = 8;

// The zero count makes BuildShapeInstances allocate afresh if the body still has shapes.
void FreeShapeInstances(RigidBody& body) {
  body.ShapeInstances.clear();
  body.ShapeInstances.shrink_to_fit();
  body.ShapeInstanceCount = 0;
}

// After the contact array is dropped no wheel may point into it.
void ForgetWheelContacts(PhysicsWorld& world) {
  // AddWheelContact reads -1 as "no contact yet" and appends a new entry for the wheel.
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody* body = node->Item;
    if (body == nullptr || body->Wheels == nullptr) continue;
    for (int i = 0; i < body->WheelCount; ++i) body->Wheels[i].ContactIndex = -1;
  }
}

template <typename T>
void FreeList(WorldList<T>& list) {
  // The loop depends on RemoveListNode moving the cursor to a remaining node and returning false
  // once there is none.
  auto* cursor = list.First;
  while (RemoveListNode(list, cursor)) {
  }
}

// Converts counter ticks to milliseconds: 25,000 ticks at 10,000,000 per second give 2.5. An
// unknown frequency gives 0 instead of a division by zero.
double CounterMs(std::int64_t from, std::int64_t to) {
  std::int64_t frequency = 0;
  QueryPerformanceFrequency(&frequency);
  if (frequency <= 0) return 0.0;
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency);
}

// Samples the blast at nine points, the body's centre and four opposite pairs at distance h, so
// that the off-centre impulses can also spin the body. If the body's centre coincides with the
// blast's, d is zero and no point is pushed.
void ApplyExplosion(const Explosion& explosion, RigidBody& body, float share) {
  Triple d = body.Position - explosion.Centre;
  float h = body.Shapes->GetScaledSize(body.ShapeScale) * 0.5f;
  // The impulse grows more slowly than the mass: eight times the mass gets about four times the
  // impulse, so heavy bodies gain less speed.
  float k = std::pow(body.Mass, 0.6666f) * 0.75f;
  const Triple directions[4] = {body.Matrix.Row(0), body.Matrix.Row(1), body.Matrix.Row(2), body.Matrix.Column(0)};
  Triple offsets[9];
  for (int i = 0; i < 4; ++i) {
    offsets[i * 2] = directions[i] * h;
    offsets[i * 2 + 1] = directions[i] * -h;
  }
  offsets[8] = Triple();
  for (const Triple& o : offsets) {
    Triple p = body.Position + o;
    Triple r = p - explosion.Centre;
    // Only the far side of the body is pushed.
    if (r.Dot(d) < 0.001f) continue;
    float r2 = r.LengthSquared();
    // Keeps the division by length below away from zero; the negated test also rejects NaN.
    if (!(r2 > 1e-8f)) continue;
    float length = std::sqrt(r2);
    float e = length;
    // Distance is measured in blast radii, or left in metres when the radius is practically zero.
    // The floor of 1 gives full strength anywhere inside the radius; at twice the radius a quarter
    // remains.
    if (std::fabs(explosion.Radius) > 0.001f) e /= explosion.Radius;
    e = std::max(e, 1.0f);
    float magnitude = k * explosion.Strength / (e * e);
    ApplyImpulseAtPoint(body, o, r * (magnitude * share / length));
    body.ExplosionImpulseSum += magnitude;
  }
}

}  // namespace

// List order matters: RunNarrowPhase makes the earlier body A of each pair and expects the static
// world body first.
RigidBody* AddBodyToWorld(PhysicsWorld& world, RigidBody& body) {
  AppendListNode(world.Bodies, &body);
  return &body;
}

void RemoveBodyFromWorld(PhysicsWorld& world, RigidBody& body) {
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    if (node->Item != &body) continue;
    FreeShapeInstances(body);
    RemoveListNode(world.Bodies, node);
    return;
  }
}

void ClearWorldLists(PhysicsWorld& world) {
  // The shape instances go first, while the nodes still lead to their bodies.
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    if (node->Item != nullptr) FreeShapeInstances(*node->Item);
  }
  FreeList(world.Bodies);
  FreeList(world.Joints);
  FreeList(world.Explosions);
}

void DestroyPhysicsWorld(PhysicsWorld& world) {
  // Must run while the bodies are still listed: it resets their wheels' contact indices before the
  // array is freed.
  BeginPhysicsStep(world);
  ClearWorldLists(world);
  std::free(world.Contacts);
  world.Contacts = nullptr;
  world.ContactCount = 0;
  world.ContactCapacity = 0;
}

void BeginPhysicsStep(PhysicsWorld& world) {
  if (world.ContactCapacity > 0) {
    // Takes the finished step's count before it is cleared. With 100 contacts the hint is 164, so
    // an array of more than 1312 entries is freed, and the next AddContact starts again at 164.
    world.ContactCapacityHint = world.ContactCount + 64;
    world.ContactCount = 0;
    // The array keeps its room for the next step, so that a steady scene
    // does not reach the heap once a step; only the room a burst left far
    // beyond the last step's need is given back.
    if (world.ContactCapacity > kContactRoomKept * world.ContactCapacityHint) {
      std::free(world.Contacts);
      world.Contacts = nullptr;
      world.ContactCapacity = 0;
    }
  }
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody* body = node->Item;
    if (body == nullptr) continue;
    if (body->Wheels != nullptr) {
      for (int i = 0; i < body->WheelCount; ++i) {
        WheelState& wheel = body->Wheels[i];
        // Sleeping bodies keep these flags, because their pairs with static or other sleeping
        // bodies are skipped and would not probe the wheels again.
        if (body->SleepState == kSleepAwake) {
          wheel.Contact = 0;
          wheel.OnBumpStop = 0;
        }
        // Reset even for sleepers, since the old index would soon name another contact.
        wheel.ContactIndex = -1;
      }
    }
    body->ExplosionImpulseSum = 0.0f;
    body->ContactPartners = 0;
    body->Touched = 0;
  }
}

void BuildShapeInstances(RigidBody& body) {
  int count = 0;
  for (const CollBase* s = body.Shapes; s != nullptr; s = s->Next) ++count;
  // The storage is reused while the number of shapes is unchanged; the poses below are rewritten
  // on every call.
  if (count != body.ShapeInstanceCount || static_cast<int>(body.ShapeInstances.size()) != count) {
    FreeShapeInstances(body);
    body.ShapeInstances.resize(static_cast<std::size_t>(count));
    body.ShapeInstanceCount = count;
  }
  int i = 0;
  for (const CollBase* s = body.Shapes; s != nullptr; s = s->Next, ++i) {
    ShapeInstance& instance = body.ShapeInstances[static_cast<std::size_t>(i)];
    Matrix3Multiply(instance.Rotation, s->LocalRotation, body.Matrix);
    Matrix3AssignTransposed(instance.RotationTransposed, instance.Rotation);
    Triple offset;
    Matrix3TransformVector(offset, body.Matrix, s->LocalOffset * body.ShapeScale);
    instance.WorldPosition = body.Position + offset;
    instance.Shape = s;
    // Size means a scaled radius for a ball but the bare scale for other shapes. A hull of Size
    // 1.5 on a body scaled by 2 stores 2, and readers multiply the two to get 3.
    instance.Size = s->Type == kShapeBall ? s->GetScaledSize(body.ShapeScale) : body.ShapeScale;
    instance.Body = &body;
  }
}

bool AddContact(const Triple& normal, PhysicsWorld& world, const Triple& point, RigidBody* bodyA, RigidBody* bodyB,
                float depth, int kind) {
  if (world.ContactCount >= world.ContactCapacity) {
    // Capacity grows 0, 128, 320, 608 unless the hint asks for more. The 64-bit sum cannot
    // overflow before it is checked against the limit.
    long long grown = static_cast<long long>(world.ContactCapacity) + world.ContactCapacity / 2 + 128;
    grown = std::max(grown, static_cast<long long>(world.ContactCapacityHint));
    void* memory = nullptr;
    if (grown <= kMaxContactCapacity) {
      memory = std::realloc(world.Contacts, static_cast<std::size_t>(grown) * sizeof(PhysicsContact));
    }
    if (memory == nullptr) {
      // The step's contacts so far are lost; later calls start again from empty.
      std::free(world.Contacts);
      world.Contacts = nullptr;
      world.ContactCount = 0;
      world.ContactCapacity = 0;
      ForgetWheelContacts(world);
      return false;
    }
    // Growth may move the array, so pointers to contacts do not survive an AddContact call;
    // indices do.
    world.Contacts = static_cast<PhysicsContact*>(memory);
    world.ContactCapacity = static_cast<int>(grown);
  }
  // Only the test's fields: the solver prepares the rest of the entry.
  PhysicsContact& contact = world.Contacts[world.ContactCount++];
  contact.Normal = normal;
  contact.Point = point;
  contact.BodyA = bodyA;
  contact.BodyB = bodyB;
  // A positive gap is stored as 0 and anything deeper than a metre as -1.
  contact.Depth = std::clamp(depth, -1.0f, 0.0f);
  contact.Kind = kind;
  contact.WheelContact = 0;
  contact.WheelIndex = 0;
  contact.AccumulatedImpulse = Triple();
  contact.RelativeVelocity = Triple();
  contact.FixedA = 0;
  contact.FixedB = 0;
  return true;
}

// Keeps at most one contact per wheel, whose index is the low 16 bits of kind. Returns true only
// if this probe's result was stored.
bool AddWheelContact(const Triple& normal, const Triple& point, PhysicsWorld& world, RigidBody& body,
                     RigidBody* otherBody, float wheelPosition, int kind, float triangleU, float triangleV,
                     int triangleFlags) {
  int wheelIndex = kind & 0xffff;
  if (body.Wheels == nullptr || wheelIndex >= body.WheelCount) return false;
  WheelState& wheel = body.Wheels[wheelIndex];
  if (wheel.ContactIndex < 0 || wheel.ContactIndex >= world.ContactCount) {
    if (!AddContact(normal, world, point, &body, otherBody, 0.0f, kind)) return false;
    wheel.ContactIndex = world.ContactCount - 1;
  } else if (wheelPosition < wheel.Position) {
    // Of all probes of a step each wheel keeps the one that lifts it highest.
    return false;
  }
  // An equal or higher position replaces the earlier probe: after 0.10, a probe at 0.15 wins and
  // one at 0.05 is refused above.
  wheel.Position = wheelPosition;
  wheel.TriangleU = triangleU;
  wheel.TriangleV = triangleV;
  // Bit 30 is the mesh cache's steep-face mark, which is not passed on to the wheel.
  wheel.TriangleFlags = triangleFlags & ~(1 << 30);
  PhysicsContact& contact = world.Contacts[wheel.ContactIndex];
  contact.BodyA = &body;
  contact.BodyB = otherBody;
  contact.Normal = normal;
  contact.Point = point;
  contact.Depth = 0.0f;
  contact.Kind = kind;
  return true;
}

void StepPhysicsWorld(PhysicsWorld& world, float dt) {
  // A longer frame is cut short, so the simulation runs slow rather than taking a larger step: 0.2
  // s becomes 1/12 s.
  dt = std::min(dt, kMaxPhysicsStep);
  world.Dt = dt;
  world.InverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;

  // Refresh matrices, inertias and wheel poses without moving anything. A
  // dynamic body at the exact origin has not been placed yet.
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    if (!body.Static && body.Position == Triple()) body.Awake = 0;
    IntegrateBody(body, 0.0f);
  }

  std::int64_t start = 0;
  QueryPerformanceCounter(&start);
  RunNarrowPhase(world);
  std::int64_t narrowEnd = 0;
  QueryPerformanceCounter(&narrowEnd);

  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    body.Torque = Triple();
    // Assigned, not added: forces and torques set on a body before the step are discarded here.
    body.Force = Triple(0.0f, -kGravity * body.Mass, 0.0f);
  }

  auto* cursor = world.Explosions.First;
  while (cursor != nullptr) {
    Explosion* explosion = cursor->Item;
    // Counted down before the push, so the step in which it expires pushes nothing. A lifetime of
    // 0.1 at a dt of 0.04 gives two pushes, each with a share of 0.2.
    explosion->Lifetime -= dt;
    if (explosion->Lifetime <= 0.0f) {
      RemoveListNode(world.Explosions, cursor);
      continue;
    }
    const float share = dt / kExplosionPushTime;
    for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
      RigidBody& body = *node->Item;
      // Sleeping bodies are not excluded here. The shape check is needed because ApplyExplosion
      // reads the body's size from Shapes.
      if (!body.Awake || body.Static || body.Shapes == nullptr) continue;
      ApplyExplosion(*explosion, body, share);
    }
    cursor = cursor->Next;
  }

  SolveContacts(world, dt);
  // Reported before integration, while the bodies still stand where the contacts were found.
  ReportContacts(world);

  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    for (int i = 0; i < body.WheelCount && body.Wheels != nullptr; ++i) UpdateWheel(body, body.Wheels[i], 0.0f);
    IntegrateBody(body, dt);
  }

  std::int64_t end = 0;
  QueryPerformanceCounter(&end);
  world.NarrowPhaseMs = static_cast<float>(CounterMs(start, narrowEnd));
  // This figure also covers gravity, explosions, reporting and integration, not the solver alone.
  world.SolverMs = static_cast<float>(CounterMs(narrowEnd, end));
}
