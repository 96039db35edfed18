// Vector lanes for the solvers: W independent rows or contacts side by
// side, one per lane, each lane doing the float operations of the one-by-one
// code in the same order. Four lanes are plain SSE; the eight-lane helpers
// are only ever inlined into functions built for AVX2, which are called
// after HaveAvx2() said yes.
#pragma once

#include <immintrin.h>

#define M42_LANES_INLINE __attribute__((always_inline)) inline

// The lane helpers pass 32-byte vectors by value; the eight-lane ones are only
// ever inlined into the AVX2 entry points, so that calling convention never
// applies. GCC's note about it comes after the file is read, where no pragma
// reaches it: the build turns it off (-Wno-psabi).

namespace solver_lanes {

inline bool HaveAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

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
  static M42_LANES_INLINE bool Any(M mask) { return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0; }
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
#if defined(__clang__)
  // clang checks a builtin's target where it is written, not where it is
  // inlined, so there the square root is a call of its own target and the
  // lane test uses plain shuffles (same results, a little slower).
  static M42_LANES_INLINE V Sqrt(V v) {
    V r;
    SquareRoots(&v, &r);
    return r;
  }
  static void SquareRoots(const V* v, V* r);
  static M42_LANES_INLINE bool Any(M mask) {
    using Mask4 = int __attribute__((vector_size(16)));
    Mask4 m = __builtin_shufflevector(mask, mask, 0, 1, 2, 3) | __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return m[0] != 0;
  }
#else
  // The builtins (not the intrinsics, which are functions of their own
  // target) expand inside the AVX2 entry point that all of this is inlined into.
  static M42_LANES_INLINE V Sqrt(V v) { return __builtin_ia32_sqrtps256(v); }
  static M42_LANES_INLINE bool Any(M mask) { return __builtin_ia32_movmskps256(reinterpret_cast<V>(mask)) != 0; }
#endif
};

#if defined(__clang__)
__attribute__((target("avx2"), noinline)) inline void Lanes8::SquareRoots(const V* v, V* r) {
  *r = __builtin_ia32_sqrtps256(*v);
}
#endif

}  // namespace solver_lanes
