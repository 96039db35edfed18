// The contact solver and the contact report of the world step. Forces are
// integrated inside the solver; bounces come from a restitution loop, resting
// contact and friction from relaxed sequential passes over the contacts in
// order of approach, and the wheels from their suspension and tyre steps.
#include "physics/ContactSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Approach speed (m/s) below which a contact gets no bounce.
constexpr float kRestitutionThreshold = -0.05f;
// Light objects (kg) lose their friction against wheeled bodies.
constexpr float kLightObjectMass = 100.0f;
// A sleeping body is not integrated, so impulses on it pile up in its
// velocity until it wakes, seconds later, with metres per second that throw
// a pile apart. Unless it is struck faster than this (m/s), it stands firm
// instead: it carries what lies on it (contact normal within about 45
// degrees of vertical) like the ground, and a push from the side adds only
// to its sleep displacement, as far as it would have moved, so that a steady
// push still wakes it.
constexpr float kSupportNormalY = 0.7f;
constexpr float kSleepingWakeSpeed2 = 1.0f;

bool Dormant(const RigidBody& body) {
  return body.SleepState == kSleepJustAsleep || body.SleepState == kSleepAsleep;
}

bool IsFinite(const Matrix3& m) {
  for (const auto& row : m.m) {
    for (float v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// The inverse of a point mass matrix. A matrix too close to singular for
// float gives no impulse rather than an infinite one.
void InvertPointMass(const Matrix3& k, Matrix3& out) {
  Matrix3Inverse(k, out);
  if (!IsFinite(out)) out = Matrix3::Zero();
}

using RowVec = float __attribute__((vector_size(16)));

RowVec RowOf(const Matrix3& m, int i) { return RowVec{m.m[i][0], m.m[i][1], m.m[i][2], 0.0f}; }

// BodyPointMassMatrix with the point given in world space: s I sT plus the
// inverse mass on the diagonal, s the cross product matrix of the offset
// from the centre of mass. The matrix products run a row at a time, each
// element summed in the order of the scalar product.
Matrix3 PointMassOf(const Triple& point, const RigidBody& body) {
  if (body.InverseMass == 0.0f) return Matrix3::Zero();
  const Triple d = (point - body.Position) - body.CentreOfMassOffset;
  const RowVec i0 = RowOf(body.InverseWorldInertia, 0);
  const RowVec i1 = RowOf(body.InverseWorldInertia, 1);
  const RowVec i2 = RowOf(body.InverseWorldInertia, 2);
  // s = [0 -dz dy; dz 0 -dx; -dy dx 0]; the rows of sT are its columns.
  const float s[3][3] = {{0.0f, -d.z, d.y}, {d.z, 0.0f, -d.x}, {-d.y, d.x, 0.0f}};
  const RowVec st0 = RowVec{s[0][0], s[1][0], s[2][0], 0.0f};
  const RowVec st1 = RowVec{s[0][1], s[1][1], s[2][1], 0.0f};
  const RowVec st2 = RowVec{s[0][2], s[1][2], s[2][2], 0.0f};
  Matrix3 k;
  for (int i = 0; i < 3; ++i) {
    const RowVec t = i0 * s[i][0] + i1 * s[i][1] + i2 * s[i][2];
    const RowVec row = st0 * t[0] + st1 * t[1] + st2 * t[2];
    k.m[i][0] = row[0];
    k.m[i][1] = row[1];
    k.m[i][2] = row[2];
  }
  for (int i = 0; i < 3; ++i) k.m[i][i] += body.InverseMass;
  return k;
}

bool ContactSolverHasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

// The impulse that brings the relative velocity from u by D, within the
// friction cone: a sliding contact gets an impulse along n - friction t.
// False when the row is degenerate and no finite impulse exists.
bool FrictionImpulse(const PhysicsContact& c, const Triple& d, const Triple& slide, float normalChange, Triple& j) {
  j = c.PointMassInverse.TransposeTimes(d);
  const Triple& n = c.Normal;
  float jn = j.Dot(n);
  Triple jt = j - n * jn;
  if ((jn * c.Friction) * (jn * c.Friction) >= jt.LengthSquared()) {
    return std::isfinite(j.x) && std::isfinite(j.y) && std::isfinite(j.z);
  }
  Triple dir = n - slide * c.Friction;
  Triple dk = c.PointMass.TransposeTimes(dir);
  float denominator = n.Dot(dk);
  if (!(std::fabs(denominator) > 1e-12f)) return false;
  j = dir * (normalChange / denominator);
  return std::isfinite(j.x) && std::isfinite(j.y) && std::isfinite(j.z);
}

void SetOffsets(PhysicsContact& c) {
  c.OffsetA = c.Point - c.BodyA->Position - c.BodyA->CentreOfMassOffset;
  if (c.BodyB != nullptr) c.OffsetB = c.Point - c.BodyB->Position - c.BodyB->CentreOfMassOffset;
}

void PrepareContact(PhysicsContact& c) {
  RigidBody& a = *c.BodyA;
  RigidBody* b = c.BodyB;
  // Cars pressing against each other on their wheels push through their
  // middles, so that they do not roll each other over.
  if (b != nullptr && (a.CentreContacts || b->CentreContacts) && a.WheelsInContact > 0 && b->WheelsInContact > 0) {
    Triple mid = (a.Position + a.CentreOfMassOffset + b->Position + b->CentreOfMassOffset) * 0.5f;
    Triple d = mid - c.Point;
    if (d.LengthSquared() > 0.25f) d = d.Normalized() * 0.5f;
    c.Point += (d - c.Normal * d.Dot(c.Normal)) * 0.5f;
  }
  SetOffsets(c);
  c.Friction = b != nullptr ? std::min(a.Friction, b->Friction) : a.Friction;
  c.Restitution = b != nullptr ? (a.Restitution + b->Restitution) * 0.5f : a.Restitution;
  c.RelativeVelocity = ContactRelativeVelocity(c);
  c.AccumulatedImpulse = Triple();
  c.FixedA = 0;
  c.FixedB = 0;
  if (b != nullptr && Dormant(a) != Dormant(*b) && c.RelativeVelocity.LengthSquared() < kSleepingWakeSpeed2) {
    // The normal points from A into B: B lies on A when it points up.
    if (Dormant(a)) c.FixedA = c.Normal.y > kSupportNormalY ? kFixedCarrying : kFixedPushed;
    if (Dormant(*b)) c.FixedB = -c.Normal.y > kSupportNormalY ? kFixedCarrying : kFixedPushed;
  }
  c.PointMass = c.FixedA ? Matrix3::Zero() : PointMassOf(c.Point, a);
  if (b != nullptr && !c.FixedB) c.PointMass = c.PointMass + PointMassOf(c.Point, *b);
  InvertPointMass(c.PointMass, c.PointMassInverse);
  c.WheelIndex = c.Kind & 0xffff;
  c.WheelContact = IsWheelContactKind(c.Kind) && ContactSolverHasWheels(a) && c.WheelIndex < a.WheelCount ? 1 : 0;
  if (c.WheelContact) {
    WheelState& w = a.Wheels[c.WheelIndex];
    Triple axis;
    Matrix3TransformVector(axis, a.Matrix, w.SuspensionAxis);
    // A wheel pushed far beyond its travel is put back, and its contact with it.
    float limited = std::clamp(w.Position, w.LowestPosition - 0.5f, w.HighestPosition + 0.5f);
    if (limited != w.Position) {
      c.Point += axis * (limited - w.Position);
      w.Position = limited;
      SetOffsets(c);
    }
    Triple n = c.Normal.Dot(axis) < 0.0f ? -c.Normal : c.Normal;
    Triple u = c.RelativeVelocity;
    w.AxisVelocity = axis.Dot(u);
    w.NormalVelocity = n.Dot(u);
    w.ContactPoint = c.Point;
    w.GroundVelocity = u;
    return;
  }
  c.Depth += ContactSkin;
  if (b != nullptr && ContactSolverHasWheels(a) != ContactSolverHasWheels(*b)) {
    const RigidBody& light = ContactSolverHasWheels(a) ? *b : a;
    if (light.ContactPartners > 1 && light.Mass < kLightObjectMass) c.Friction = 0.0f;
  }
}

void IntegrateForces(PhysicsWorld& world, float dt) {
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody& body = *node->Item;
    if (body.SleepState != kSleepAwake) continue;
    body.LinearVelocity += body.Force * (dt * body.InverseMass);
    Triple dw;
    Matrix3TransformVector(dw, body.InverseWorldInertia, body.Torque * dt);
    body.AngularVelocity += dw;
    float speed = body.LinearVelocity.Length();
    if (speed > 0.001f) {
      float loss = std::min(speed, speed * body.AirDrag * speed * 0.6f * body.InverseMass * dt);
      body.LinearVelocity -= body.LinearVelocity * (loss / speed);
    }
  }
}

// The rows are kept between steps so that a step allocates only when the
// contact count grows.
ContactRows StepRows;

}  // namespace

bool IsWheelContactKind(int kind) { return ((kind >> kContactStrikerShift) & 0xf) == kContactStrikerWheel; }

Triple ContactRelativeVelocity(const PhysicsContact& c) {
  Triple va, vb;
  PointVelocity(va, c.Point - c.BodyA->Position, *c.BodyA);
  if (c.BodyB == nullptr) return -va;
  return PointVelocity(vb, c.Point - c.BodyB->Position, *c.BodyB) - va;
}

float ContactRelaxation(int pass) {
  return std::min(-static_cast<float>(29 - pass) / 30.0f, -0.66f);
}

bool SolveRestitution(PhysicsWorld& world) {
  bool changed = false;
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr || c.WheelContact || c.Restitution == 0.0f) continue;
    const Triple& n = c.Normal;
    Triple u = PreparedRelativeVelocity(c);
    float un = u.Dot(n);
    if (un > kRestitutionThreshold) continue;
    changed = true;
    Triple d = u + n * (c.Restitution * un);
    Triple slide = u - n * un;
    slide.Normalize();
    Triple j;
    if (!FrictionImpulse(c, d, slide, (c.Restitution + 1.0f) * un, j)) continue;
    ApplyContactImpulse(c, j);
    c.AccumulatedImpulse += j;
  }
  return changed;
}

namespace {

// Float bits that order as unsigned integers the way the floats order.
std::uint32_t OrderedBits(float key) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &key, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

}  // namespace

// Ascending keys; equal keys keep the array order, so a step is repeatable.
// A radix sort: the order is rebuilt four times a step over every contact.
void SortRowOrder(std::vector<SortPair>& order, std::vector<SortPair>& scratch) {
  const std::size_t n = order.size();
  if (n < 2) return;
  scratch.resize(n);
  SortPair* from = order.data();
  SortPair* to = scratch.data();
  // The four digits' counts in one read of the keys.
  std::uint32_t counts[4][257] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t bits = OrderedBits(from[i].FloatKey);
    for (int digit = 0; digit < 4; ++digit) ++counts[digit][((bits >> (digit * 8)) & 0xff) + 1];
  }
  for (int digit = 0; digit < 4; ++digit) {
    std::uint32_t* start = counts[digit];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    const int shift = digit * 8;
    for (std::size_t i = 0; i < n; ++i) to[start[(OrderedBits(from[i].FloatKey) >> shift) & 0xff]++] = from[i];
    std::swap(from, to);
  }
  // Four passes end in the original array.
}

namespace {

SolverVec ToVec(const Triple& v) { return SolverVec{v.x, v.y, v.z, 0.0f}; }
Triple ToTriple(const SolverVec& v) { return Triple(v[0], v[1], v[2]); }
void ToRows(const Matrix3& m, SolverVec* rows) {
  for (int i = 0; i < 3; ++i) rows[i] = SolverVec{m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
}
float Dot(SolverVec a, SolverVec b) {
  SolverVec p = a * b;
  return p[0] + p[1] + p[2];
}
SolverVec Cross(SolverVec a, SolverVec b) {
  SolverVec a1 = __builtin_shufflevector(a, a, 1, 2, 0, 3);
  SolverVec b1 = __builtin_shufflevector(b, b, 1, 2, 0, 3);
  SolverVec c = a * b1 - a1 * b;
  return __builtin_shufflevector(c, c, 1, 2, 0, 3);
}
// v times the matrix given by its rows (row vector convention).
SolverVec Times(SolverVec v, const SolverVec* rows) { return rows[0] * v[0] + rows[1] * v[1] + rows[2] * v[2]; }
bool AllFinite(SolverVec v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

void BuildContactRows(PhysicsWorld& world, ContactRows& rows) {
  rows.LaneWidth = 0;
  rows.RecordsReady = false;
  rows.Bodies.clear();
  rows.Rows.clear();
  rows.Order.clear();
  rows.WheelContacts.clear();
  auto indexOf = [&rows](RigidBody* body) {
    if (body->SolverIndex < 0 || body->SolverIndex >= static_cast<int>(rows.Bodies.size()) ||
        rows.Bodies[static_cast<std::size_t>(body->SolverIndex)].Body != body) {
      SolverBody entry;
      entry.Body = body;
      entry.InverseMass = body->InverseMass;
      ToRows(body->InverseWorldInertia, entry.InverseWorldInertia);
      body->SolverIndex = static_cast<int>(rows.Bodies.size());
      rows.Bodies.push_back(entry);
    }
    return body->SolverIndex;
  };
  for (int i = 0; i < world.ContactCount; ++i) {
    const PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr) continue;
    if (c.WheelContact) {
      rows.WheelContacts.push_back(i);
      continue;
    }
    SolverRow row;
    ToRows(c.PointMassInverse, row.PointMassInverse);
    row.Normal = ToVec(c.Normal);
    row.OffsetA = ToVec(c.OffsetA);
    row.OffsetB = ToVec(c.OffsetB);
    row.AccumulatedImpulse = ToVec(c.AccumulatedImpulse);
    row.Depth = c.Depth;
    row.Friction = c.Friction;
    row.BodyA = indexOf(c.BodyA);
    row.BodyB = c.BodyB != nullptr ? indexOf(c.BodyB) : -1;
    row.PushA = !c.FixedA;
    row.PushB = c.BodyB != nullptr && !c.FixedB;
    row.CreepA = c.FixedA == kFixedPushed;
    row.CreepB = c.BodyB != nullptr && c.FixedB == kFixedPushed;
    row.Contact = i;
    rows.Rows.push_back(row);
  }
  OrderWheelContacts(world, rows);
  LoadRowVelocities(rows);
}

// A wheel contact reads and changes its own body and reads (and may push)
// the body under the wheel; the contacts of different bodies are
// independent. Solved in array order, the four wheels of a car run one
// after the other, each waiting on the velocity its predecessor just wrote,
// and the pass is bound by that chain of square roots and divisions. In
// rounds - the first contact of every body, then the second, and so on -
// neighbouring contacts belong to different bodies and overlap in the
// processor, while every body still sees its contacts in array order: the
// same arithmetic on the same values, the same results.
void OrderWheelContacts(const PhysicsWorld& world, ContactRows& rows) {
  std::vector<int>& order = rows.WheelContacts;
  const std::size_t n = order.size();
  rows.WheelRoundEnds.clear();
  rows.WheelBatches.clear();
  if (n < 2) {
    if (n > 0) rows.WheelRoundEnds.push_back(static_cast<int>(n));
    return;
  }
  for (int index : order) {
    const PhysicsContact& c = world.Contacts[index];
    c.BodyA->WheelRound = 0;
    if (c.BodyB != nullptr) c.BodyB->WheelRound = 0;
  }
  // Each contact's round: one above the last round of either of its bodies.
  std::vector<int>& round = rows.WheelScratch;
  round.resize(n);
  std::vector<int>& count = rows.WheelRoundCount;
  count.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const PhysicsContact& c = world.Contacts[order[i]];
    int r = c.BodyA->WheelRound;
    if (c.BodyB != nullptr) r = std::max(r, c.BodyB->WheelRound);
    round[i] = r;
    c.BodyA->WheelRound = r + 1;
    if (c.BodyB != nullptr) c.BodyB->WheelRound = r + 1;
    if (static_cast<std::size_t>(r) >= count.size()) count.resize(static_cast<std::size_t>(r) + 1, 0);
    ++count[static_cast<std::size_t>(r)];
  }
  if (count.size() < 2) {  // no body with two contacts: array order it is
    rows.WheelRoundEnds.push_back(static_cast<int>(n));
  } else {
    // A stable counting sort by round; the rounds' first slots, then the contacts.
    int start = 0;
    for (int& c : count) {
      start += std::exchange(c, start);
      rows.WheelRoundEnds.push_back(start);
    }
    rows.WheelScratch.resize(2 * n);
    int* const sorted = rows.WheelScratch.data() + n;
    const int* const roundOf = rows.WheelScratch.data();
    for (std::size_t i = 0; i < n; ++i) sorted[count[static_cast<std::size_t>(roundOf[i])]++] = order[i];
    std::copy(sorted, sorted + n, order.begin());
  }
  int begin = 0;
  for (int end : rows.WheelRoundEnds) {
    for (; end - begin >= 4; begin += 4) {
      rows.WheelBatches.emplace_back();
      PackWheelLanes(world, order.data() + begin, rows.WheelBatches.back());
    }
    begin = end;
  }
}

void StoreRowVelocities(ContactRows& rows) {
  for (SolverBody& b : rows.Bodies) {
    b.Body->LinearVelocity = ToTriple(b.LinearVelocity);
    b.Body->AngularVelocity = ToTriple(b.AngularVelocity);
  }
}

void LoadRowVelocities(ContactRows& rows) {
  for (SolverBody& b : rows.Bodies) {
    b.LinearVelocity = ToVec(b.Body->LinearVelocity);
    b.AngularVelocity = ToVec(b.Body->AngularVelocity);
    ++b.Version;  // wheels and joints may have moved it
  }
}

void StoreRowImpulses(PhysicsWorld& world, const ContactRows& rows) {
  for (const SolverRow& r : rows.Rows) world.Contacts[r.Contact].AccumulatedImpulse = ToTriple(r.AccumulatedImpulse);
}

bool SolveContactPass(PhysicsWorld& world, float dt, int pass, ContactRows& rows) {
  const float k = ContactRelaxation(pass);
  SolverBody* bodies = rows.Bodies.data();
  auto relativeVelocity = [bodies](const SolverRow& r) {
    const SolverBody& a = bodies[r.BodyA];
    SolverVec u = -(a.LinearVelocity + Cross(r.OffsetA, a.AngularVelocity));
    if (r.BodyB >= 0) {
      const SolverBody& b = bodies[r.BodyB];
      u += b.LinearVelocity + Cross(r.OffsetB, b.AngularVelocity);
    }
    return u;
  };
  const int count = static_cast<int>(rows.Rows.size());
  const ContactPath path = SelectedContactPath();
  if (pass < 4 || static_cast<int>(rows.Order.size()) != count) {
    // A new order needs new batches; the old ones hand their impulses back.
    FinishContactBatches(rows);
    // The fastest-approaching or deepest first.
    rows.Order.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const SolverRow& r = rows.Rows[static_cast<std::size_t>(i)];
      SortPair& entry = rows.Order[static_cast<std::size_t>(i)];
      entry.Value = i;
      entry.FloatKey = Dot(relativeVelocity(r), r.Normal) + r.Depth;
    }
    SortRowOrder(rows.Order, rows.Scratch);
  }
  bool changed = false;
  if (path != ContactPath::Rows) {
    // The first passes' orders serve one pass each; the last sorted order
    // serves every pass after it, so it gets the fullest batches.
    if (rows.LaneWidth == 0) {
      BuildContactBatches(world, rows, path == ContactPath::Lanes8 ? 8 : 4,
                          pass < 3 ? ContactPacking::ByLevel : ContactPacking::Fewest);
    }
    changed = SolveContactBatches(rows, dt, k);
  } else {
    for (const SortPair& entry : rows.Order) {
      SolverRow& r = rows.Rows[static_cast<std::size_t>(entry.Value)];
      const std::uint32_t versionA = bodies[r.BodyA].Version;
      const std::uint32_t versionB = r.BodyB >= 0 ? bodies[r.BodyB].Version : 0;
      // The approach test reads only the two bodies' velocities and the row's
      // own constants: unchanged bodies give the same answer again.
      if (r.Idle && versionA == r.SeenA && versionB == r.SeenB) continue;
      const SolverVec n = r.Normal;
      SolverVec u = relativeVelocity(r);
      u += n * ((Dot(u, n) * dt + r.Depth) * kPenetrationBias);
      const float un = Dot(u, n);
      if (un > kContactThreshold) {
        r.Idle = true;
        r.SeenA = versionA;
        r.SeenB = versionB;
        continue;
      }
      r.Idle = false;
      changed = true;
      const SolverVec d = u + n * (k * un);
      SolverVec j = Times(d, r.PointMassInverse);
      const float jn = Dot(j, n);
      const SolverVec jt = j - n * jn;
      if ((jn * r.Friction) * (jn * r.Friction) < Dot(jt, jt)) {
        // Sliding: the impulse along n - friction t removes the normal part only.
        SolverVec slide = d - n * Dot(d, n);
        const float length = std::sqrt(Dot(slide, slide));
        if (length > 1e-8f) slide /= length;
        const SolverVec dir = n - slide * r.Friction;
        SolverVec pointMass[3];
        ToRows(world.Contacts[r.Contact].PointMass, pointMass);
        const float denominator = Dot(n, Times(dir, pointMass));
        if (!(std::fabs(denominator) > 1e-12f)) continue;
        j = dir * ((k + 1.0f) * Dot(d, n) / denominator);
      }
      // No row hands a body an infinite or NaN impulse, sliding or not.
      if (!AllFinite(j)) continue;
      if (r.PushA) {
        SolverBody& a = bodies[r.BodyA];
        a.LinearVelocity += j * a.InverseMass;
        a.AngularVelocity += Times(Cross(j, r.OffsetA), a.InverseWorldInertia);
        ++a.Version;
      }
      if (r.PushB) {
        SolverBody& b = bodies[r.BodyB];
        b.LinearVelocity -= j * b.InverseMass;
        b.AngularVelocity -= Times(Cross(j, r.OffsetB), b.InverseWorldInertia);
        ++b.Version;
      }
      if (r.CreepA) bodies[r.BodyA].Body->SleepDisplacement += ToTriple(j * (bodies[r.BodyA].InverseMass * dt));
      if (r.CreepB) bodies[r.BodyB].Body->SleepDisplacement -= ToTriple(j * (bodies[r.BodyB].InverseMass * dt));
      r.AccumulatedImpulse += j;
    }
  }
  if (!rows.WheelContacts.empty()) {
    StoreRowVelocities(rows);
    // The contacts of a round share no body: four at a time.
    int begin = 0;
    const WheelLanes* batch = rows.WheelBatches.data();
    // The contacts of a round are independent of each other: grouping them
    // in eights or fours gives the same numbers.
    const bool eight = WheelLanes8Available();
    for (int end : rows.WheelRoundEnds) {
      // The next batches' wheels and bodies are asked for while a batch solves.
      if (eight) {
        for (; end - begin >= 8; begin += 8, batch += 2) {
          if (end - begin >= 16) {
            PrefetchWheelLanes(batch[2]);
            PrefetchWheelLanes(batch[3]);
          }
          SolveWheelContacts8(world, batch, dt, pass, k);
        }
      }
      for (; end - begin >= 4; begin += 4) {
        if (end - begin >= 8) PrefetchWheelLanes(batch[1]);
        SolveWheelContacts4(world, *batch++, dt, pass, k);
      }
      for (; begin < end; ++begin) SolveWheelContact(world, world.Contacts[rows.WheelContacts[begin]], dt, pass, k);
    }
    changed = true;
    LoadRowVelocities(rows);
  }
  return changed;
}

void PrepareJoints(PhysicsWorld& world) {
  for (auto* node = world.Joints.First; node != nullptr; node = node->Next) {
    BallJoint& joint = *node->Item;
    if (!joint.Enabled || joint.BodyA == nullptr || joint.BodyB == nullptr) continue;
    RigidBody& a = *joint.BodyA;
    RigidBody& b = *joint.BodyB;
    Triple offsetA;
    Triple offsetB;
    Matrix3TransformVector(offsetA, a.Matrix, joint.AnchorA);
    Matrix3TransformVector(offsetB, b.Matrix, joint.AnchorB);
    joint.WorldAnchorA = a.Position + offsetA;
    joint.WorldAnchorB = b.Position + offsetB;
    joint.MidPoint = (joint.WorldAnchorA + joint.WorldAnchorB) * 0.5f;
    InvertPointMass(PointMassOf(joint.MidPoint, a) + PointMassOf(joint.MidPoint, b), joint.JointMass);
    Triple gap = joint.WorldAnchorB - joint.WorldAnchorA;
    float distance = gap.Length();
    if (distance < 1e-8f) {
      joint.Distance = 0.0f;
      joint.Direction = Triple();
    } else {
      joint.Distance = distance;
      joint.Direction = gap / distance;
    }
  }
}

bool SolveJoints(PhysicsWorld& world, float dt) {
  for (auto* node = world.Joints.First; node != nullptr; node = node->Next) {
    BallJoint& joint = *node->Item;
    if (!joint.Enabled || joint.BodyA == nullptr || joint.BodyB == nullptr) continue;
    RigidBody& a = *joint.BodyA;
    RigidBody& b = *joint.BodyB;
    const Triple& m = joint.MidPoint;
    Triple va;
    Triple vb;
    PointVelocity(va, m - a.Position, a);
    PointVelocity(vb, m - b.Position, b);
    Triple u = vb - va;
    float g = (dt * u.Dot(joint.Direction) * 0.707f + joint.Distance) * 4.905f;
    u += joint.Direction * g;
    Triple j;
    Matrix3TransformVector(j, joint.JointMass, u);
    ApplyImpulseAtPoint(a, m - a.Position, j);
    ApplyImpulseAtPoint(b, m - b.Position, -j);
  }
  return world.Joints.First != nullptr;
}

void SolveContacts(PhysicsWorld& world, float dt) {
  bool anyWheel = false;
  for (int i = 0; i < world.ContactCount; ++i) {
    PhysicsContact& c = world.Contacts[i];
    if (c.BodyA == nullptr) continue;
    PrepareContact(c);
    anyWheel |= c.WheelContact != 0;
  }
  PrepareJoints(world);

  world.RestitutionIterations = 0;
  bool bounced = true;
  while (bounced && world.RestitutionIterations < kMaxRestitutionPasses) {
    bounced = SolveRestitution(world);
    ++world.RestitutionIterations;
  }

  if (anyWheel) PrepareWheelContacts(world, dt);
  DriveAndBrakeWheels(world, dt);

  // The forces act once, right before the first contact pass.
  IntegrateForces(world, dt);
  ContactRows& rows = StepRows;
  BuildContactRows(world, rows);
  const bool joints = world.Joints.First != nullptr;
  world.ContactPasses = 0;
  for (int pass = 0;; ++pass) {
    bool changed = SolveContactPass(world, dt, pass, rows);
    if (joints) {
      StoreRowVelocities(rows);
      changed |= SolveJoints(world, dt);
      LoadRowVelocities(rows);
    }
    ++world.ContactPasses;
    if (!((changed || pass < kMinContactPasses - 1) && pass + 1 < kMaxContactPasses)) break;
  }
  FinishContactBatches(rows);
  StoreRowVelocities(rows);
  StoreRowImpulses(world, rows);
}

void ReportContacts(PhysicsWorld& world) {
  if (world.OnContactCallback == nullptr) return;
  int start = 0;
  while (start < world.ContactCount) {
    const PhysicsContact& first = world.Contacts[start];
    int end = start + 1;
    while (end < world.ContactCount && world.Contacts[end].BodyA == first.BodyA &&
           world.Contacts[end].BodyB == first.BodyB) {
      ++end;
    }
    CrashContact crash;
    crash.BodyA = first.BodyA;
    crash.BodyB = first.BodyB;
    int counted = 0;
    for (int i = start; i < end; ++i) {
      const PhysicsContact& c = world.Contacts[i];
      if (IsWheelContactKind(c.Kind) || c.BodyA == nullptr) continue;
      ++counted;
      crash.Point += c.Point;
      crash.Impulse += c.AccumulatedImpulse;
      crash.VelocityChange += c.RelativeVelocity - ContactRelativeVelocity(c);
      crash.Normal += c.Normal;
      crash.ApproachVelocity -= c.RelativeVelocity;
    }
    if (counted > 0) {
      float n = static_cast<float>(counted);
      crash.Point /= n;
      crash.VelocityChange /= n;
      crash.ApproachVelocity /= n;
      TripleNormalize(crash.Normal);
      world.OnContactCallback(crash);
    }
    start = end;
  }
}
