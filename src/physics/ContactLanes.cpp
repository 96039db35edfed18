// The contact passes once their order is fixed, run on several rows at once.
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
#include "physics/ContactSolver.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {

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
  kLaneFields
};

ContactPath Selected = ContactPath::Lanes8;

bool HaveAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#define M42_LANES_INLINE __attribute__((always_inline)) inline

// The lane helpers pass 32-byte vectors by value; the eight-lane ones are only
// ever inlined into the AVX2 entry point, so that calling convention never
// applies. (The note comes at the end of the file, so it is off for all of it.)
#pragma GCC diagnostic ignored "-Wpsabi"

struct Lanes4 {
  static constexpr int W = 4;
  using V = float __attribute__((vector_size(16)));
  using M = int __attribute__((vector_size(16)));
  using H = float __attribute__((vector_size(16)));  // one body vector

  // Body vectors (x, y, z, 0) of the lanes into x, y and z across lanes.
  static M42_LANES_INLINE void Gather(const H* v, V& x, V& y, V& z) {
    V t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    V t1 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    V t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    V t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    x = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    y = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    z = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  }
  static M42_LANES_INLINE void Scatter(V x, V y, V z, H* v) {
    const V zero = {};
    V t0 = __builtin_shufflevector(x, y, 0, 4, 1, 5);
    V t1 = __builtin_shufflevector(z, zero, 0, 4, 1, 5);
    V t2 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    V t3 = __builtin_shufflevector(z, zero, 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
  }
  static M42_LANES_INLINE V Sqrt(V v) { return _mm_sqrt_ps(v); }
};

struct Lanes8 {
  static constexpr int W = 8;
  using V = float __attribute__((vector_size(32)));
  using M = int __attribute__((vector_size(32)));
  using H = float __attribute__((vector_size(16)));

  // Lanes p and p + 4 share one pair of 128-bit halves, transposed together.
  static M42_LANES_INLINE void Gather(const H* v, V& x, V& y, V& z) {
    V c0 = __builtin_shufflevector(v[0], v[4], 0, 1, 2, 3, 4, 5, 6, 7);
    V c1 = __builtin_shufflevector(v[1], v[5], 0, 1, 2, 3, 4, 5, 6, 7);
    V c2 = __builtin_shufflevector(v[2], v[6], 0, 1, 2, 3, 4, 5, 6, 7);
    V c3 = __builtin_shufflevector(v[3], v[7], 0, 1, 2, 3, 4, 5, 6, 7);
    V t0 = __builtin_shufflevector(c0, c1, 0, 8, 1, 9, 4, 12, 5, 13);
    V t1 = __builtin_shufflevector(c2, c3, 0, 8, 1, 9, 4, 12, 5, 13);
    V t2 = __builtin_shufflevector(c0, c1, 2, 10, 3, 11, 6, 14, 7, 15);
    V t3 = __builtin_shufflevector(c2, c3, 2, 10, 3, 11, 6, 14, 7, 15);
    x = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    y = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    z = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  }
  static M42_LANES_INLINE void Scatter(V x, V y, V z, H* v) {
    const V zero = {};
    V t0 = __builtin_shufflevector(x, y, 0, 8, 1, 9, 4, 12, 5, 13);
    V t1 = __builtin_shufflevector(z, zero, 0, 8, 1, 9, 4, 12, 5, 13);
    V t2 = __builtin_shufflevector(x, y, 2, 10, 3, 11, 6, 14, 7, 15);
    V t3 = __builtin_shufflevector(z, zero, 2, 10, 3, 11, 6, 14, 7, 15);
    V c0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    V c1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    V c2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    V c3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    v[0] = __builtin_shufflevector(c0, c0, 0, 1, 2, 3);
    v[4] = __builtin_shufflevector(c0, c0, 4, 5, 6, 7);
    v[1] = __builtin_shufflevector(c1, c1, 0, 1, 2, 3);
    v[5] = __builtin_shufflevector(c1, c1, 4, 5, 6, 7);
    v[2] = __builtin_shufflevector(c2, c2, 0, 1, 2, 3);
    v[6] = __builtin_shufflevector(c2, c2, 4, 5, 6, 7);
    v[3] = __builtin_shufflevector(c3, c3, 0, 1, 2, 3);
    v[7] = __builtin_shufflevector(c3, c3, 4, 5, 6, 7);
  }
  // Correctly rounded like the single square root of the row-by-row pass.
  static M42_LANES_INLINE V Sqrt(V v) {
    V r;
    SquareRoots(&v, &r);
    return r;
  }
  static void SquareRoots(const V* v, V* r);
};

// Outside the lane code, which is inlined into each entry point: the AVX
// square root needs its own target.
__attribute__((target("avx2"), noinline)) void Lanes8::SquareRoots(const V* v, V* r) {
  *r = __builtin_ia32_sqrtps256(*v);
}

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
// Whether any lane is set: the halves ORed together down to one lane.
using Mask4 = int __attribute__((vector_size(16)));
M42_LANES_INLINE bool AnyOf4(Mask4 m) {
  m |= __builtin_shufflevector(m, m, 2, 3, 0, 1);
  m |= __builtin_shufflevector(m, m, 1, 0, 3, 2);
  return m[0] != 0;
}
template <class L>
M42_LANES_INLINE bool Any(typename L::M mask) {
  if constexpr (L::W == 8) {
    return AnyOf4(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) | __builtin_shufflevector(mask, mask, 4, 5, 6, 7));
  } else {
    return AnyOf4(mask);
  }
}

template <class L>
M42_LANES_INLINE bool SolveBatches(ContactRows& rows, float dt, float k) {
  using V = typename L::V;
  using M = typename L::M;
  using H = typename L::H;
  constexpr int W = L::W;
  bool changed = false;
  if (rows.BatchCount == 0) return false;
  float* writable = rows.LaneData.data()->Value;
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

void BuildContactBatches(const PhysicsWorld& world, ContactRows& rows, int width) {
  const int count = static_cast<int>(rows.Order.size());
  const int bodyCount = static_cast<int>(rows.Bodies.size());
  rows.LaneWidth = width;
  // Every row goes into the first batch with a free lane after the last
  // batch that holds one of its bodies, so each body meets its rows in pass
  // order, and a batch never holds a body twice.
  rows.LastBatch.assign(static_cast<std::size_t>(bodyCount), -1);
  rows.BatchFill.clear();
  rows.LaneRow.clear();
  int firstOpen = 0;
  for (int o = 0; o < count; ++o) {
    const int index = rows.Order[static_cast<std::size_t>(o)].Value;
    const SolverRow& r = rows.Rows[static_cast<std::size_t>(index)];
    int batch = rows.LastBatch[static_cast<std::size_t>(r.BodyA)];
    if (r.BodyB >= 0) batch = std::max(batch, rows.LastBatch[static_cast<std::size_t>(r.BodyB)]);
    batch = std::max(batch + 1, firstOpen);
    while (batch < static_cast<int>(rows.BatchFill.size()) && rows.BatchFill[static_cast<std::size_t>(batch)] == width) {
      ++batch;
    }
    if (batch == static_cast<int>(rows.BatchFill.size())) {
      rows.BatchFill.push_back(0);
      rows.LaneRow.resize(rows.LaneRow.size() + static_cast<std::size_t>(width), -1);
    }
    int& fill = rows.BatchFill[static_cast<std::size_t>(batch)];
    rows.LaneRow[static_cast<std::size_t>(batch * width + fill)] = index;
    ++fill;
    while (firstOpen < static_cast<int>(rows.BatchFill.size()) &&
           rows.BatchFill[static_cast<std::size_t>(firstOpen)] == width) {
      ++firstOpen;
    }
    rows.LastBatch[static_cast<std::size_t>(r.BodyA)] = batch;
    if (r.BodyB >= 0) rows.LastBatch[static_cast<std::size_t>(r.BodyB)] = batch;
  }
  rows.BatchCount = static_cast<int>(rows.BatchFill.size());
  const std::size_t lanes = static_cast<std::size_t>(rows.BatchCount) * static_cast<std::size_t>(width);
  rows.LaneData.assign((lanes * kLaneFields + 7) / 8, LaneBlock{});
  rows.LaneBodyA.assign(lanes, &rows.Still);
  rows.LaneBodyB.assign(lanes, &rows.Still);
  rows.LaneCreep.assign(lanes, 0);
  rows.Still = SolverBody{};
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const int index = rows.LaneRow[lane];
    if (index < 0) continue;  // an empty lane: no normal, no bodies, never approaches
    const SolverRow& r = rows.Rows[static_cast<std::size_t>(index)];
    const std::size_t batch = lane / static_cast<std::size_t>(width);
    float* f = rows.LaneData.data()->Value + batch * kLaneFields * static_cast<std::size_t>(width) +
               lane % static_cast<std::size_t>(width);
    auto put = [f, width](int field, float value) { f[field * width] = value; };
    auto put3 = [&put](int field, SolverVec v) {
      put(field, v[0]);
      put(field + 1, v[1]);
      put(field + 2, v[2]);
    };
    SolverBody& a = rows.Bodies[static_cast<std::size_t>(r.BodyA)];
    put3(kNx, r.Normal);
    put3(kAx, r.OffsetA);
    for (int i = 0; i < 3; ++i) put3(kPmi0 + 3 * i, r.PointMassInverse[i]);
    const Matrix3& pointMass = world.Contacts[r.Contact].PointMass;
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < 3; ++c) put(kPm0 + 3 * i + c, pointMass.m[i][c]);
    }
    for (int i = 0; i < 3; ++i) put3(kIa0 + 3 * i, a.InverseWorldInertia[i]);
    put(kDepth, r.Depth);
    put(kFriction, r.Friction);
    put(kInvMassA, a.InverseMass);
    put3(kJx, r.AccumulatedImpulse);
    put(kPushA, r.PushA ? 1.0f : 0.0f);
    put(kPushB, r.PushB ? 1.0f : 0.0f);
    rows.LaneBodyA[lane] = &a;
    if (r.BodyB >= 0) {
      SolverBody& b = rows.Bodies[static_cast<std::size_t>(r.BodyB)];
      put3(kBx, r.OffsetB);
      for (int i = 0; i < 3; ++i) put3(kIb0 + 3 * i, b.InverseWorldInertia[i]);
      put(kInvMassB, b.InverseMass);
      put(kHasB, 1.0f);
      rows.LaneBodyB[lane] = &b;
    }
    rows.LaneCreep[lane] = static_cast<std::uint8_t>((r.CreepA ? 1 : 0) | (r.CreepB ? 2 : 0));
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
    const float* f = rows.LaneData.data()->Value + batch * kLaneFields * static_cast<std::size_t>(width) +
                     lane % static_cast<std::size_t>(width);
    rows.Rows[static_cast<std::size_t>(index)].AccumulatedImpulse =
        SolverVec{f[kJx * width], f[kJy * width], f[kJz * width], 0.0f};
  }
  rows.LaneWidth = 0;
}
