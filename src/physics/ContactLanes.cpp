// The contact passes run on several rows at once.
//
// Two rows that share no body commute: each reads and writes only its own two
// bodies, so running them side by side gives the same numbers as running them
// one after the other. The rows are therefore packed into batches of four or
// eight rows (lanes) with distinct bodies, in an order that keeps every
// body's rows in their pass order, and each batch is solved with the same
// float operations, in the same order, as the row-by-row pass, one row per
// vector lane. Sliding, skipping and the finite check become lane masks, and
// a lane that applies nothing writes back the very bits it read. The results
// are therefore the same bit for bit as the row-by-row pass.
//
// The first passes re-sort the rows, so the batches are packed again for
// each of them: every row's fields are laid out once a step as a record in
// the batches' field order, and a batch is filled by transposing the records
// of its rows.
#include "physics/ContactSolver.h"
#include "physics/SolverLanes.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using solver_lanes::HaveAvx2;
using solver_lanes::Lanes4;
using solver_lanes::Lanes8;

// The float fields of a batch, each W lanes wide.
enum LaneField {
  kNx, kNy, kNz,
  kAx, kAy, kAz,  // offset A
  kBx, kBy, kBz,  // offset B
  kPmi0,  // nine: the inverse point mass, by rows
  kPm0 = kPmi0 + 9,  // nine: the point mass, read by sliding lanes
  kIa0 = kPm0 + 9,   // nine: body A's inverse world inertia
  kIb0 = kIa0 + 9,   // nine: body B's
  kDepth = kIb0 + 9,
  kFriction,
  kInvMassA,
  kInvMassB,
  kJx, kJy, kJz,  // accumulated impulse
  kHasB,   // 1 where there is a body B
  kPushA,  // 1 where the side takes impulses
  kPushB,
  kUnused,  // pads a row's record to whole blocks of eight
  kLaneFields
};
static_assert(kLaneFields % 8 == 0);
constexpr int kRecordBlocks = kLaneFields / 8;

// The blocks as one run of floats: a batch or a row's record spans several
// blocks, so it is addressed from the storage's start, never through one
// block's eight-float array (an index past 8 there is out of bounds).
float* Floats(std::vector<LaneBlock>& blocks, std::size_t block = 0) {
  return reinterpret_cast<float*>(blocks.data() + block);
}
const float* Floats(const std::vector<LaneBlock>& blocks, std::size_t block = 0) {
  return reinterpret_cast<const float*>(blocks.data() + block);
}

ContactPath Selected = ContactPath::Lanes8;

// Three lanes-wide components of a vector.
template <class L>
struct V3 {
  typename L::V x, y, z;
};

// Each helper does the row-by-row pass's float operations in its order:
// Dot is (x + y) + z, Cross is a product difference per component, Times
// sums the three scaled rows left to right.
template <class L>
M42_LANES_INLINE typename L::V Dot(const V3<L>& a, const V3<L>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class L>
M42_LANES_INLINE V3<L> Cross(const V3<L>& a, const V3<L>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <class L>
M42_LANES_INLINE V3<L> Times(const V3<L>& v, const typename L::V* m) {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}
template <class L>
M42_LANES_INLINE V3<L> Select(typename L::M mask, const V3<L>& a, const V3<L>& b) {
  return {mask ? a.x : b.x, mask ? a.y : b.y, mask ? a.z : b.z};
}
// Whether any lane is set (masks are all ones or all zeros per lane).
template <class L>
M42_LANES_INLINE bool Any(typename L::M mask) {
  return L::Any(mask);
}

template <class L>
M42_LANES_INLINE bool SolveBatches(ContactRows& rows, float dt, float k) {
  using V = typename L::V;
  using M = typename L::M;
  using H = typename L::H;
  constexpr int W = L::W;
  bool changed = false;
  if (rows.BatchCount == 0) return false;
  float* writable = Floats(rows.LaneData);
  const float* data = writable;
  SolverBody* const* laneA = rows.LaneBodyA.data();
  SolverBody* const* laneB = rows.LaneBodyB.data();
  const V threshold = V{} + kContactThreshold;
  const V bias = V{} + kPenetrationBias;
  const V kv = V{} + k;
  const V k1 = V{} + (k + 1.0f);
  const V dtv = V{} + dt;
  const V tiny = V{} + 1e-8f;
  const V tinyDenominator = V{} + 1e-12f;
  const V zero = {};
  for (int batch = 0; batch < rows.BatchCount; ++batch) {
    const V* f = reinterpret_cast<const V*>(data + static_cast<std::size_t>(batch) * kLaneFields * W);
    SolverBody* const* pa = laneA + static_cast<std::size_t>(batch) * W;
    SolverBody* const* pb = laneB + static_cast<std::size_t>(batch) * W;
    H h[W];
    V3<L> va, wa, vb, wb;
    for (int i = 0; i < W; ++i) h[i] = pa[i]->LinearVelocity;
    L::Gather(h, va.x, va.y, va.z);
    for (int i = 0; i < W; ++i) h[i] = pa[i]->AngularVelocity;
    L::Gather(h, wa.x, wa.y, wa.z);
    for (int i = 0; i < W; ++i) h[i] = pb[i]->LinearVelocity;
    L::Gather(h, vb.x, vb.y, vb.z);
    for (int i = 0; i < W; ++i) h[i] = pb[i]->AngularVelocity;
    L::Gather(h, wb.x, wb.y, wb.z);

    const V3<L> n{f[kNx], f[kNy], f[kNz]};
    const V3<L> ra{f[kAx], f[kAy], f[kAz]};
    const V3<L> rb{f[kBx], f[kBy], f[kBz]};
    const M hasB = f[kHasB] > zero;
    V3<L> u;
    {
      V3<L> ca = Cross<L>(ra, wa);
      u = {-(va.x + ca.x), -(va.y + ca.y), -(va.z + ca.z)};
      V3<L> cb = Cross<L>(rb, wb);
      V3<L> withB{u.x + (vb.x + cb.x), u.y + (vb.y + cb.y), u.z + (vb.z + cb.z)};
      u = Select<L>(hasB, withB, u);
    }
    {
      const V t = (Dot<L>(u, n) * dtv + f[kDepth]) * bias;
      u = {u.x + n.x * t, u.y + n.y * t, u.z + n.z * t};
    }
    const V un = Dot<L>(u, n);
    const M active = ~(un > threshold);  // NaN counts as approaching, as row by row
    if (!Any<L>(active)) continue;
    changed = true;
    const V kun = kv * un;
    const V3<L> d{u.x + n.x * kun, u.y + n.y * kun, u.z + n.z * kun};
    V3<L> j = Times<L>(d, f + kPmi0);
    const V jn = Dot<L>(j, n);
    const V3<L> jt{j.x - n.x * jn, j.y - n.y * jn, j.z - n.z * jn};
    const V friction = f[kFriction];
    const V jf = jn * friction;
    const M sliding = (jf * jf < Dot<L>(jt, jt)) & active;
    M ok = active;
    if (Any<L>(sliding)) {
      // Sliding: the impulse along n - friction t removes the normal part only.
      const V dn = Dot<L>(d, n);
      V3<L> slide{d.x - n.x * dn, d.y - n.y * dn, d.z - n.z * dn};
      const V length = L::Sqrt(Dot<L>(slide, slide));
      const M longEnough = length > tiny;
      // Lanes that are not divided keep their value; a zero divisor there is
      // replaced so that no lane divides by zero.
      const V divisor = longEnough ? length : V{} + 1.0f;
      const V3<L> divided{slide.x / divisor, slide.y / divisor, slide.z / divisor};
      slide = Select<L>(longEnough, divided, slide);
      const V3<L> dir{n.x - slide.x * friction, n.y - slide.y * friction, n.z - slide.z * friction};
      const V denominator = Dot<L>(n, Times<L>(dir, f + kPm0));
      const V magnitude = denominator < zero ? -denominator : denominator;
      const M usable = magnitude > tinyDenominator;
      const V safe = usable ? denominator : V{} + 1.0f;
      const V scale = k1 * dn / safe;
      const V3<L> js{dir.x * scale, dir.y * scale, dir.z * scale};
      j = Select<L>(sliding, js, j);
      ok = sliding ? usable : ok;
    }
    // No row hands a body an infinite or NaN impulse, sliding or not.
    const M finite = (j.x - j.x == zero) & (j.y - j.y == zero) & (j.z - j.z == zero);
    const M apply = ok & finite;
    if (!Any<L>(apply)) continue;
    const M pushA = apply & (f[kPushA] > zero);
    const M pushB = apply & (f[kPushB] > zero);
    if (Any<L>(pushA)) {
      const V im = f[kInvMassA];
      va = Select<L>(pushA, V3<L>{va.x + j.x * im, va.y + j.y * im, va.z + j.z * im}, va);
      const V3<L> dw = Times<L>(Cross<L>(j, ra), f + kIa0);
      wa = Select<L>(pushA, V3<L>{wa.x + dw.x, wa.y + dw.y, wa.z + dw.z}, wa);
      L::Scatter(va.x, va.y, va.z, h);
      for (int i = 0; i < W; ++i) pa[i]->LinearVelocity = h[i];
      L::Scatter(wa.x, wa.y, wa.z, h);
      for (int i = 0; i < W; ++i) pa[i]->AngularVelocity = h[i];
    }
    if (Any<L>(pushB)) {
      const V im = f[kInvMassB];
      vb = Select<L>(pushB, V3<L>{vb.x - j.x * im, vb.y - j.y * im, vb.z - j.z * im}, vb);
      const V3<L> dw = Times<L>(Cross<L>(j, rb), f + kIb0);
      wb = Select<L>(pushB, V3<L>{wb.x - dw.x, wb.y - dw.y, wb.z - dw.z}, wb);
      L::Scatter(vb.x, vb.y, vb.z, h);
      for (int i = 0; i < W; ++i) pb[i]->LinearVelocity = h[i];
      L::Scatter(wb.x, wb.y, wb.z, h);
      for (int i = 0; i < W; ++i) pb[i]->AngularVelocity = h[i];
    }
    V* acc = reinterpret_cast<V*>(writable + static_cast<std::size_t>(batch) * kLaneFields * W);
    acc[kJx] = apply ? acc[kJx] + j.x : acc[kJx];
    acc[kJy] = apply ? acc[kJy] + j.y : acc[kJy];
    acc[kJz] = apply ? acc[kJz] + j.z : acc[kJz];
    const std::uint8_t* creep = rows.LaneCreep.data() + static_cast<std::size_t>(batch) * W;
    std::uint64_t anyCreep = 0;
    std::memcpy(&anyCreep, creep, W);
    if (anyCreep == 0) continue;
    for (int i = 0; i < W; ++i) {
      if (creep[i] == 0 || apply[i] == 0) continue;
      // A pushed sleeping side: the push adds to its sleep displacement.
      const Triple ji(j.x[i], j.y[i], j.z[i]);
      if ((creep[i] & 1) != 0) pa[i]->Body->SleepDisplacement += ji * (pa[i]->InverseMass * dt);
      if ((creep[i] & 2) != 0) pb[i]->Body->SleepDisplacement -= ji * (pb[i]->InverseMass * dt);
    }
  }
  return changed;
}

bool SolveBatches4(ContactRows& rows, float dt, float k) { return SolveBatches<Lanes4>(rows, dt, k); }

__attribute__((target("avx2"))) bool SolveBatches8(ContactRows& rows, float dt, float k) {
  return SolveBatches<Lanes8>(rows, dt, k);
}

}  // namespace

bool ContactPathAvailable(ContactPath path) { return path != ContactPath::Lanes8 || HaveAvx2(); }

bool SelectContactPath(ContactPath path) {
  if (!ContactPathAvailable(path)) return false;
  Selected = path;
  return true;
}

ContactPath SelectedContactPath() {
  if (Selected == ContactPath::Lanes8 && !HaveAvx2()) return ContactPath::Lanes4;
  return Selected;
}

namespace {

// Each row's fields in the order of a batch's fields, as one record.
void BuildLaneRecords(const PhysicsWorld& world, ContactRows& rows) {
  const std::size_t count = rows.Rows.size();
  const int bodyCount = static_cast<int>(rows.Bodies.size());
  rows.LaneRecords.resize(count * kRecordBlocks);
  rows.LaneLinks.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const SolverRow& r = rows.Rows[i];
    ContactRows::LaneLink& link = rows.LaneLinks[i];
    link.A = r.BodyA;
    // Without B the packing reads a slot that never holds a batch and writes
    // one that is never read.
    link.ReadB = r.BodyB >= 0 ? r.BodyB : bodyCount;
    link.WriteB = r.BodyB >= 0 ? r.BodyB : bodyCount + 1;
    link.Creep = (r.CreepA ? 1 : 0) | (r.CreepB ? 2 : 0);
    float* f = Floats(rows.LaneRecords, i * kRecordBlocks);
    auto put3 = [f](int field, SolverVec v) {
      f[field] = v[0];
      f[field + 1] = v[1];
      f[field + 2] = v[2];
    };
    const SolverBody& a = rows.Bodies[static_cast<std::size_t>(r.BodyA)];
    put3(kNx, r.Normal);
    put3(kAx, r.OffsetA);
    for (int k = 0; k < 3; ++k) put3(kPmi0 + 3 * k, r.PointMassInverse[k]);
    const Matrix3& pointMass = world.Contacts[r.Contact].PointMass;
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) f[kPm0 + 3 * k + c] = pointMass.m[k][c];
    }
    for (int k = 0; k < 3; ++k) put3(kIa0 + 3 * k, a.InverseWorldInertia[k]);
    f[kDepth] = r.Depth;
    f[kFriction] = r.Friction;
    f[kInvMassA] = a.InverseMass;
    put3(kJx, r.AccumulatedImpulse);
    f[kPushA] = r.PushA ? 1.0f : 0.0f;
    f[kPushB] = r.PushB ? 1.0f : 0.0f;
    f[kUnused] = 0.0f;
    if (r.BodyB >= 0) {
      const SolverBody& b = rows.Bodies[static_cast<std::size_t>(r.BodyB)];
      put3(kBx, r.OffsetB);
      for (int k = 0; k < 3; ++k) put3(kIb0 + 3 * k, b.InverseWorldInertia[k]);
      f[kInvMassB] = b.InverseMass;
      f[kHasB] = 1.0f;
    } else {
      // The static world: no offset, inertia or mass, like an empty lane.
      for (int k = kBx; k < kBx + 3; ++k) f[k] = 0.0f;
      for (int k = kIb0; k < kIb0 + 9; ++k) f[k] = 0.0f;
      f[kInvMassB] = 0.0f;
      f[kHasB] = 0.0f;
    }
  }
  rows.RecordsReady = true;
}

// An empty lane's record: no normal, no bodies, never approaches.
alignas(32) const float kEmptyRecord[kLaneFields] = {};

const float* RecordOf(const ContactRows& rows, int index) {
  return index < 0 ? kEmptyRecord : Floats(rows.LaneRecords, static_cast<std::size_t>(index) * kRecordBlocks);
}

void FillBatchesAnyWidth(ContactRows& rows, int width) {
  float* out = Floats(rows.LaneData);
  const std::size_t lanes = static_cast<std::size_t>(rows.BatchCount) * static_cast<std::size_t>(width);
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const float* record = RecordOf(rows, rows.LaneRow[lane]);
    float* f = out + (lane / static_cast<std::size_t>(width)) * kLaneFields * static_cast<std::size_t>(width) +
               lane % static_cast<std::size_t>(width);
    for (int field = 0; field < kLaneFields; ++field) f[field * width] = record[field];
  }
}

// The batches' fields from the rows' records: per batch, W records of
// kLaneFields floats transposed into kLaneFields vectors of W lanes.
void FillBatches4(ContactRows& rows) {
  float* out = Floats(rows.LaneData);
  for (int batch = 0; batch < rows.BatchCount; ++batch) {
    const int* lanes = rows.LaneRow.data() + static_cast<std::size_t>(batch) * 4;
    const float* r0 = RecordOf(rows, lanes[0]);
    const float* r1 = RecordOf(rows, lanes[1]);
    const float* r2 = RecordOf(rows, lanes[2]);
    const float* r3 = RecordOf(rows, lanes[3]);
    for (int field = 0; field < kLaneFields; field += 4) {
      __m128 a = _mm_load_ps(r0 + field);
      __m128 b = _mm_load_ps(r1 + field);
      __m128 c = _mm_load_ps(r2 + field);
      __m128 d = _mm_load_ps(r3 + field);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_store_ps(out + field * 4, a);
      _mm_store_ps(out + field * 4 + 4, b);
      _mm_store_ps(out + field * 4 + 8, c);
      _mm_store_ps(out + field * 4 + 12, d);
    }
    out += kLaneFields * 4;
  }
}

__attribute__((target("avx2"))) void FillBatches8(ContactRows& rows) {
  float* out = Floats(rows.LaneData);
  for (int batch = 0; batch < rows.BatchCount; ++batch) {
    const int* lanes = rows.LaneRow.data() + static_cast<std::size_t>(batch) * 8;
    const float* r[8];
    for (int l = 0; l < 8; ++l) r[l] = RecordOf(rows, lanes[l]);
    for (int field = 0; field < kLaneFields; field += 8) {
      // Lane l's fields field..field+7 in, field i's eight lanes out.
      const __m256 a0 = _mm256_load_ps(r[0] + field);
      const __m256 a1 = _mm256_load_ps(r[1] + field);
      const __m256 a2 = _mm256_load_ps(r[2] + field);
      const __m256 a3 = _mm256_load_ps(r[3] + field);
      const __m256 a4 = _mm256_load_ps(r[4] + field);
      const __m256 a5 = _mm256_load_ps(r[5] + field);
      const __m256 a6 = _mm256_load_ps(r[6] + field);
      const __m256 a7 = _mm256_load_ps(r[7] + field);
      const __m256 t0 = _mm256_unpacklo_ps(a0, a1);
      const __m256 t1 = _mm256_unpackhi_ps(a0, a1);
      const __m256 t2 = _mm256_unpacklo_ps(a2, a3);
      const __m256 t3 = _mm256_unpackhi_ps(a2, a3);
      const __m256 t4 = _mm256_unpacklo_ps(a4, a5);
      const __m256 t5 = _mm256_unpackhi_ps(a4, a5);
      const __m256 t6 = _mm256_unpacklo_ps(a6, a7);
      const __m256 t7 = _mm256_unpackhi_ps(a6, a7);
      const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
      const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xee);
      const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
      const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xee);
      const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
      const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xee);
      const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
      const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xee);
      float* o = out + field * 8;
      _mm256_store_ps(o + 0, _mm256_permute2f128_ps(s0, s4, 0x20));
      _mm256_store_ps(o + 8, _mm256_permute2f128_ps(s1, s5, 0x20));
      _mm256_store_ps(o + 16, _mm256_permute2f128_ps(s2, s6, 0x20));
      _mm256_store_ps(o + 24, _mm256_permute2f128_ps(s3, s7, 0x20));
      _mm256_store_ps(o + 32, _mm256_permute2f128_ps(s0, s4, 0x31));
      _mm256_store_ps(o + 40, _mm256_permute2f128_ps(s1, s5, 0x31));
      _mm256_store_ps(o + 48, _mm256_permute2f128_ps(s2, s6, 0x31));
      _mm256_store_ps(o + 56, _mm256_permute2f128_ps(s3, s7, 0x31));
    }
    out += kLaneFields * 8;
  }
}

// Every row goes into the first batch with a free lane after the last batch
// that holds one of its bodies: the fewest batches this order allows.
int PackFewest(ContactRows& rows, int width, int bodyCount) {
  const int count = static_cast<int>(rows.Order.size());
  rows.LastBatch.assign(static_cast<std::size_t>(bodyCount) + 2, -1);
  rows.BatchFill.resize(static_cast<std::size_t>(count));
  rows.LaneRow.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
  // Per batch a batch at or after it that may still have a free lane: itself
  // while it has one. Following the links finds the first batch with a free
  // lane without stepping over every full batch; each walk halves its path.
  rows.BatchNext.resize(static_cast<std::size_t>(count) + 1);
  int* lastBatch = rows.LastBatch.data();
  int* batchFill = rows.BatchFill.data();
  int* batchNext = rows.BatchNext.data();
  int* laneRow = rows.LaneRow.data();
  const SortPair* order = rows.Order.data();
  const ContactRows::LaneLink* links = rows.LaneLinks.data();
  int batches = 0;
  for (int o = 0; o < count; ++o) {
    const int index = order[o].Value;
    const ContactRows::LaneLink& link = links[index];
    int batch = std::max(lastBatch[link.A], lastBatch[link.ReadB]) + 1;
    while (batch < batches && batchNext[batch] != batch) {
      const int next = batchNext[batch];
      if (next < batches) batchNext[batch] = batchNext[next];
      batch = next;
    }
    if (batch == batches) {
      batchFill[batch] = 0;
      batchNext[batch] = batch;
      for (int l = 0; l < width; ++l) laneRow[batch * width + l] = -1;
      ++batches;
    }
    laneRow[batch * width + batchFill[batch]] = index;
    if (++batchFill[batch] == width) batchNext[batch] = batch + 1;
    lastBatch[link.A] = batch;
    lastBatch[link.WriteB] = batch;
  }
  return batches;
}

// Each row's level is one more than the last level of its bodies; the rows
// of a level share no body and fill as many batches as they need, the levels
// one after the other. No search and hardly a branch, for a few more batches.
int PackByLevel(ContactRows& rows, int width, int bodyCount) {
  const int count = static_cast<int>(rows.Order.size());
  rows.LastBatch.assign(static_cast<std::size_t>(bodyCount) + 2, -1);
  rows.BatchFill.assign(static_cast<std::size_t>(count) + 1, 0);  // rows per level, then the levels' first slots
  rows.BatchNext.resize(static_cast<std::size_t>(count));       // the level of each row in order
  int* lastLevel = rows.LastBatch.data();
  int* levelRows = rows.BatchFill.data();
  int* levelOf = rows.BatchNext.data();
  const SortPair* order = rows.Order.data();
  const ContactRows::LaneLink* links = rows.LaneLinks.data();
  int levels = 0;
  for (int o = 0; o < count; ++o) {
    const ContactRows::LaneLink& link = links[order[o].Value];
    const int level = std::max(lastLevel[link.A], lastLevel[link.ReadB]) + 1;
    lastLevel[link.A] = level;
    lastLevel[link.WriteB] = level;
    levelOf[o] = level;
    ++levelRows[level];
    levels = std::max(levels, level + 1);
  }
  // A level's first lane, counted in lanes, each level starting a new batch.
  int lanes = 0;
  for (int level = 0; level < levels; ++level) {
    const int n = levelRows[level];
    levelRows[level] = lanes;
    lanes += (n + width - 1) / width * width;
  }
  rows.LaneRow.assign(static_cast<std::size_t>(lanes), -1);
  int* laneRow = rows.LaneRow.data();
  for (int o = 0; o < count; ++o) laneRow[levelRows[levelOf[o]]++] = order[o].Value;
  return lanes / width;
}

}  // namespace

void BuildContactBatches(const PhysicsWorld& world, ContactRows& rows, int width, ContactPacking packing) {
  if (!rows.RecordsReady || rows.LaneRecords.size() != rows.Rows.size() * kRecordBlocks) {
    BuildLaneRecords(world, rows);
  }
  const int bodyCount = static_cast<int>(rows.Bodies.size());
  rows.LaneWidth = width;
  // Either way each body meets its rows in pass order, and a batch never
  // holds a body twice. There are at most as many batches as rows.
  const int batches =
      packing == ContactPacking::Fewest ? PackFewest(rows, width, bodyCount) : PackByLevel(rows, width, bodyCount);
  rows.BatchCount = batches;
  const std::size_t lanes = static_cast<std::size_t>(batches) * static_cast<std::size_t>(width);
  rows.LaneRow.resize(lanes);
  const int* laneRow = rows.LaneRow.data();
  const ContactRows::LaneLink* links = rows.LaneLinks.data();
  // Every field of every batch is written below: no clearing needed.
  rows.LaneData.resize((lanes * kLaneFields + 7) / 8);
  rows.LaneBodyA.resize(lanes);
  rows.LaneBodyB.resize(lanes);
  rows.LaneCreep.resize(lanes);
  rows.Still = SolverBody{};
  SolverBody* solverBodies = rows.Bodies.data();
  // A row without B, and an empty lane, read the still body's zero velocities.
  SolverBody* still = &rows.Still;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const int index = laneRow[lane];
    if (index < 0) {
      rows.LaneBodyA[lane] = still;
      rows.LaneBodyB[lane] = still;
      rows.LaneCreep[lane] = 0;
      continue;
    }
    const ContactRows::LaneLink& link = links[index];
    rows.LaneBodyA[lane] = solverBodies + link.A;
    rows.LaneBodyB[lane] = link.ReadB < bodyCount ? solverBodies + link.ReadB : still;
    rows.LaneCreep[lane] = static_cast<std::uint8_t>(link.Creep);
  }
  if (batches == 0) return;
  if (width == 4) {
    FillBatches4(rows);
  } else if (width == 8 && HaveAvx2()) {
    FillBatches8(rows);
  } else {
    FillBatchesAnyWidth(rows, width);
  }
}

bool SolveContactBatches(ContactRows& rows, float dt, float k) {
  if (rows.LaneWidth == 8) return SolveBatches8(rows, dt, k);
  return SolveBatches4(rows, dt, k);
}

void FinishContactBatches(ContactRows& rows) {
  if (rows.LaneWidth == 0 || rows.BatchCount == 0) {
    rows.LaneWidth = 0;
    return;
  }
  const int width = rows.LaneWidth;
  const std::size_t lanes = static_cast<std::size_t>(rows.BatchCount) * static_cast<std::size_t>(width);
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const int index = rows.LaneRow[lane];
    if (index < 0) continue;
    const std::size_t batch = lane / static_cast<std::size_t>(width);
    const float* f = Floats(rows.LaneData) + batch * kLaneFields * static_cast<std::size_t>(width) +
                     lane % static_cast<std::size_t>(width);
    rows.Rows[static_cast<std::size_t>(index)].AccumulatedImpulse =
        SolverVec{f[kJx * width], f[kJy * width], f[kJz * width], 0.0f};
    // The record too, for the next packing of the step.
    float* record = Floats(rows.LaneRecords, static_cast<std::size_t>(index) * kRecordBlocks);
    record[kJx] = f[kJx * width];
    record[kJy] = f[kJy * width];
    record[kJz] = f[kJz * width];
  }
  rows.LaneWidth = 0;
}
