// The steps of the contact solver. Notation of a contact with point p, normal
// n and bodies A and B (B null for the static world): u = v_B(p) - v_A(p) is
// the relative velocity, and applying J pushes A by J and B by -J at p.
#pragma once
#include "physics/PhysicsWorld.h"
#include "system/Sort.h"

#include <cstdint>
#include <vector>

// Most restitution passes and contact passes of one step.
constexpr int kMaxRestitutionPasses = 30;
constexpr int kMaxContactPasses = 30;
constexpr int kMinContactPasses = 5;
// Approach speed (m/s) below which a contact pass applies no impulse, and the
// strength of the push that separates penetrating bodies; shared by the
// row-by-row and the lane passes.
constexpr float kContactThreshold = -0.001f;
constexpr float kPenetrationBias = kGravity * 0.6666f;
// How fast (m/s) a wheel climbs ground that rises under it faster than the
// body moves onto it: a step in the ground lifts the wheel over a few
// steps, not within one.
constexpr float kWheelClimbSpeed = 1.0f;

bool IsWheelContactKind(int kind);
// u at the contact's point; without B, -v_A(p).
Triple ContactRelativeVelocity(const PhysicsContact& contact);

// The velocity of the point at offset r from the body's centre of mass.
inline Triple VelocityAtOffset(const RigidBody& body, const Triple& r) {
  return body.LinearVelocity + r.Cross(body.AngularVelocity);
}
// ApplyImpulseAtPoint with the offset from the centre of mass already known.
inline void PushAtOffset(RigidBody& body, const Triple& r, const Triple& impulse) {
  body.LinearVelocity += impulse * body.InverseMass;
  body.AngularVelocity += body.InverseWorldInertia.TransposeTimes(impulse.Cross(r));
}
// u of a prepared contact, from the offsets the solver fixed.
inline Triple PreparedRelativeVelocity(const PhysicsContact& c) {
  Triple u = -VelocityAtOffset(*c.BodyA, c.OffsetA);
  if (c.BodyB != nullptr) u += VelocityAtOffset(*c.BodyB, c.OffsetB);
  return u;
}
// J on A at a prepared contact's point and -J on B (a fixed side takes nothing).
inline void ApplyContactImpulse(PhysicsContact& c, const Triple& impulse) {
  if (!c.FixedA) PushAtOffset(*c.BodyA, c.OffsetA, impulse);
  if (c.BodyB != nullptr && !c.FixedB) PushAtOffset(*c.BodyB, c.OffsetB, -impulse);
}

// The body contacts of a step as the contact passes work on them: the
// velocities of the bodies involved in one compact array, one row per
// contact with what the passes read, and the order of the rows.
// Four floats (x, y, z and a zero) that the compiler keeps in one vector
// register; the contact passes run on them.
using SolverVec = float __attribute__((vector_size(16)));

struct SolverBody {
  SolverVec LinearVelocity = {};
  SolverVec AngularVelocity = {};
  SolverVec InverseWorldInertia[3] = {};  // rows
  float InverseMass = 0.0f;
  // Counts the changes of the velocities above within a step: a row that
  // found its bodies separating need not look again until one of them moved.
  std::uint32_t Version = 0;
  RigidBody* Body = nullptr;
};

struct SolverRow {
  SolverVec PointMassInverse[3] = {};  // rows
  SolverVec Normal = {};
  SolverVec OffsetA = {};
  SolverVec OffsetB = {};
  SolverVec AccumulatedImpulse = {};
  float Depth = 0.0f;
  float Friction = 0.0f;
  int BodyA = -1;  // into the solver bodies; B is -1 for the static world
  int BodyB = -1;
  bool PushA = true;  // false for a side that stands firm
  bool PushB = true;
  bool CreepA = false;  // a pushed sleeping side: the push adds to its sleep displacement
  bool CreepB = false;
  int Contact = 0;  // index in the world's contact array
  // Set when the row last found no approach; the body versions it saw then.
  bool Idle = false;
  std::uint32_t SeenA = 0;
  std::uint32_t SeenB = 0;
  // The point mass itself, read only by sliding contacts, stays in the
  // world's contact: the rows keep what every pass reads.
};

// Eight floats on a 32-byte boundary: the batches' storage, so that the
// widest lanes load aligned.
struct alignas(32) LaneBlock {
  float Value[8];
};

// Four wheel contacts of one round of the wheel order, solved side by side:
// what the passes read of them that stays the same through a step, one
// value per lane (the fields are the solver's own).
constexpr int kWheelLaneFields = 48;
struct alignas(16) WheelLanes {
  float Value[kWheelLaneFields][4];
  int Contact[4];
  // The contacts, their wheels and bodies A, found once when packed.
  PhysicsContact* ContactOf[4];
  WheelState* WheelOf[4];
  RigidBody* BodyOf[4];
};

struct ContactRows {
  std::vector<SolverBody> Bodies;
  std::vector<SolverRow> Rows;
  std::vector<SortPair> Order;
  std::vector<SortPair> Scratch;
  // The wheel contacts in the order the passes solve them: in rounds, each
  // round taking at most one contact of each body, the contacts of a body in
  // their array order (see OrderWheelContacts).
  std::vector<int> WheelContacts;
  std::vector<int> WheelRoundEnds;   // where each round ends in WheelContacts
  // Each round's first contacts in fours, the rest of a round solved alone.
  std::vector<WheelLanes> WheelBatches;
  std::vector<int> WheelRoundCount;  // scratch of the ordering, per round
  std::vector<int> WheelScratch;
  // On the lane paths the rows run in batches of independent rows, one row
  // per vector lane (see BuildContactBatches), packed anew whenever a pass
  // re-sorts the rows. LaneWidth is 0 while no batches are built.
  int LaneWidth = 0;
  int BatchCount = 0;
  std::vector<LaneBlock> LaneData;  // per batch: the row fields, each LaneWidth wide
  // The same fields per row, one row after the other, built once a step
  // (RecordsReady) so that a batch is filled by transposing its rows' records.
  bool RecordsReady = false;
  std::vector<LaneBlock> LaneRecords;
  // Per row what the packing reads: the bodies (B as read and as written,
  // the static world mapped to spare slots) and the creep bits.
  struct LaneLink {
    int A = 0;
    int ReadB = 0;
    int WriteB = 0;
    int Creep = 0;
  };
  std::vector<LaneLink> LaneLinks;
  std::vector<SolverBody*> LaneBodyA;
  std::vector<SolverBody*> LaneBodyB;  // Still for the static world and empty lanes
  std::vector<int> LaneRow;            // -1 for an empty lane
  std::vector<std::uint8_t> LaneCreep;  // bit 0 CreepA, bit 1 CreepB
  std::vector<int> LastBatch;           // scratch of the batch building, per body
  std::vector<int> BatchFill;
  std::vector<int> BatchNext;
  SolverBody Still;  // zero velocities: the static world and the empty lanes
};

// How the contact passes run: row by row, or in
// batches of four or eight independent rows (SSE2 or AVX2). Every path gives
// the same results bit for bit; the choice is for speed, and the tests.
enum class ContactPath { Rows, Lanes4, Lanes8 };
bool ContactPathAvailable(ContactPath path);
// False, changing nothing, when the path is not available on this processor.
bool SelectContactPath(ContactPath path);
ContactPath SelectedContactPath();
// Packs the rows in rows.Order into batches: each row into the first batch
// with a free lane after the last batch holding one of its bodies. The rows'
// accumulated impulses must be current (FinishContactBatches after a pass).
// Fewest packs as just said. ByLevel gives each row a level one above the
// highest level of the earlier rows with its bodies, and each level fills
// batches of its own: quicker to pack, a few more batches, for an order that
// serves a single pass.
enum class ContactPacking { Fewest, ByLevel };
void BuildContactBatches(const PhysicsWorld& world, ContactRows& rows, int width,
                         ContactPacking packing = ContactPacking::Fewest);
// One pass over the batches; true when a row found an approach.
bool SolveContactBatches(ContactRows& rows, float dt, float k);
// The batches' accumulated impulses back into the rows; ends the batches.
void FinishContactBatches(ContactRows& rows);

bool SolveRestitution(PhysicsWorld& world);
// Sorts by ascending key, equal keys in their present order.
void SortRowOrder(std::vector<SortPair>& order, std::vector<SortPair>& scratch);
// Fills the rows from the prepared contacts and loads the body velocities.
void BuildContactRows(PhysicsWorld& world, ContactRows& rows);
// Puts rows.WheelContacts (array order on entry) into the order the passes
// solve them: rounds of at most one contact per body, each body's contacts
// in array order. Called by BuildContactRows.
void OrderWheelContacts(const PhysicsWorld& world, ContactRows& rows);
// Body velocities from the rows back into the bodies, and the other way.
void StoreRowVelocities(ContactRows& rows);
void LoadRowVelocities(ContactRows& rows);
void StoreRowImpulses(PhysicsWorld& world, const ContactRows& rows);
// One pass over the body contacts (rows) and then the wheel contacts; the
// wheel contacts work on the bodies, so the row velocities are stored before
// them and loaded again after.
bool SolveContactPass(PhysicsWorld& world, float dt, int pass, ContactRows& rows);
void PrepareJoints(PhysicsWorld& world);
bool SolveJoints(PhysicsWorld& world, float dt);
// The contact pass's relaxation factor k: the share 1 + k of the missing
// velocity change that one pass applies.
float ContactRelaxation(int pass);

// Wheel suspension and tyres.
void PrepareWheelContacts(PhysicsWorld& world, float dt);
void DriveAndBrakeWheels(PhysicsWorld& world, float dt);
bool SolveWheelContact(PhysicsWorld& world, PhysicsContact& contact, float dt, int pass, float k);
// Fills a batch from the four prepared wheel contacts world.Contacts[indices[0..3]],
// of which no two share a body.
void PackWheelLanes(const PhysicsWorld& world, const int* indices, WheelLanes& lanes);
// SolveWheelContact for the batch's four contacts at once, with the same
// results bit for bit, while the contacts' wheels and offsets are as packed.
void SolveWheelContacts4(PhysicsWorld& world, const WheelLanes& lanes, float dt, int pass, float k);
// The same for the eight contacts of two consecutive batches of one round,
// in eight lanes where the processor has them (as two fours elsewhere).
void SolveWheelContacts8(PhysicsWorld& world, const WheelLanes* batches, float dt, int pass, float k);
bool WheelLanes8Available();
// Asks for the memory a batch's solve reads (its wheels and bodies) ahead of it.
void PrefetchWheelLanes(const WheelLanes& lanes);
