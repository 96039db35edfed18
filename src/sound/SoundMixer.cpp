// The software mixer: per-frame voice targets, the integer mix passes and the
// streaming into the looping output buffer. Everything after UpdateVoice3D is
// fixed-point integer arithmetic, because the formulas define the output.
#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Config.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 header starts some vectors from a deliberately undefined
// value, which its uninitialized-value warnings report once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define M42_MIXER_AVX2 1
#endif

namespace {

constexpr std::int32_t kDelayCap = 903168000;  // 220500 samples in 20.12
constexpr std::int32_t kInaudibleGain = 12;
constexpr std::int32_t kMaxLayer = 3 * 4096 - 1;

std::int32_t Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

std::int32_t Sat(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Sums of many loud voices can pass the int32 range; they saturate instead of
// wrapping so that an overload clips like any other.
inline void Add(std::int32_t& acc, std::int64_t v) { acc = Sat(static_cast<std::int64_t>(acc) + v); }

inline std::int64_t Wrap(std::int64_t p, std::int64_t len) {
  if (static_cast<std::uint64_t>(p) < static_cast<std::uint64_t>(len)) return p;
  p %= len;
  return p < 0 ? p + len : p;
}

template <typename T>
struct SampleTraits;
template <>
struct SampleTraits<std::int16_t> {
  static constexpr int kShift = 12;  // interpolated value back to sample units
  static constexpr int kScale = 1;
};
template <>
struct SampleTraits<std::int8_t> {
  static constexpr int kShift = 4;  // 8-bit samples come out scaled by 256
  static constexpr int kScale = 256;
};

template <typename T>
inline std::int32_t Interp(const T* d, std::int64_t pos) {
  const std::int64_t i = pos >> 12;
  const std::int32_t frac = static_cast<std::int32_t>(pos & 4095);
  const std::int32_t x0 = d[i], x1 = d[i + 1];
  return (x0 * 4096 + (x1 - x0) * frac) >> SampleTraits<T>::kShift;
}

// A linear ramp across one pass; frame j (1-based) sees current + j x delta.
struct Ramp {
  std::int32_t value, delta;
  Ramp(std::int32_t current, std::int32_t target, int n)
      : value(current), delta(static_cast<std::int32_t>((static_cast<std::int64_t>(target) - current) / n)) {}
  std::int32_t Next() { return value = Sat(static_cast<std::int64_t>(value) + delta); }
};
// A ramp with extra fraction bits, started half a unit up and used rounded down.
template <int Bits>
struct FineRamp {
  std::int64_t value, delta;
  FineRamp(std::int32_t current, std::int32_t target, int n)
      : value((static_cast<std::int64_t>(current) << Bits) + (std::int64_t{1} << (Bits - 1))),
        delta(((static_cast<std::int64_t>(target) - current) * (std::int64_t{1} << Bits)) / n) {}
  std::int32_t Next() {
    value += delta;
    return static_cast<std::int32_t>(value >> Bits);
  }
};

// One ramp per ear, for the first sizeof...(K) ears.
template <int Bits, std::size_t... K>
std::array<FineRamp<Bits>, sizeof...(K)> EarRamps(const std::int32_t* current, const std::int32_t* target, int n,
                                                  std::index_sequence<K...>) {
  return {FineRamp<Bits>(current[K], target[K], n)...};
}

// The general end rule: a looping voice wraps, a one-shot voice stops at its
// last sample and repeats it for the rest of the pass.
inline std::int64_t EndRule(Voice& v, std::int64_t pos, std::int64_t len, bool loop) {
  if (loop) return Wrap(pos, len);
  if (pos < 0 || pos > len - 1) {
    v.active = 0;
    return std::clamp<std::int64_t>(pos, 0, len - 1);
  }
  return pos;
}

template <int NCH, typename T>
void MixPlain(Voice& v, int n, std::int32_t* mix) {  // kind 0
  const T* d = reinterpret_cast<const T*>(v.data);
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  const bool loop = v.loop != 0;
  std::int64_t pos = v.position;
  const std::int32_t step = v.stepCurrent;
  for (int j = 0; j < n; ++j, mix += NCH) {
    pos = EndRule(v, pos + step, len, loop);
    const std::int64_t s = static_cast<std::int64_t>(d[pos >> 12]) * SampleTraits<T>::kScale * 4096;
    for (int k = 0; k < NCH; ++k) Add(mix[k], s);
  }
  v.position = pos;
}

template <int NCH, typename T>
void MixPanned(Voice& v, int n, std::int32_t* mix) {  // kind 1
  const T* d = reinterpret_cast<const T*>(v.data);
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  const bool loop = v.loop != 0;
  const bool exact = loop && v.stepCurrent == 4096;
  std::int64_t pos = v.position;
  Ramp step(v.stepCurrent, v.stepTarget, n);
  Ramp g[4] = {Ramp(v.gainCurrent[0], v.gainTarget[0], n), Ramp(v.gainCurrent[1], v.gainTarget[1], n),
               Ramp(v.gainCurrent[2], v.gainTarget[2], n), Ramp(v.gainCurrent[3], v.gainTarget[3], n)};
  for (int j = 0; j < n; ++j, mix += NCH) {
    const std::int32_t st = step.Next();
    pos = EndRule(v, pos + st, len, loop);
    const std::int32_t s = exact ? d[pos >> 12] * SampleTraits<T>::kScale : Interp(d, pos);
    for (int k = 0; k < NCH; ++k) Add(mix[k], static_cast<std::int64_t>(s) * g[k].Next());
  }
  v.position = pos;
}

template <int NCH, typename T>
void MixPositionalReference(Voice& v, int n, std::int32_t* mix) {  // kind 2
  const T* d = reinterpret_cast<const T*>(v.data);
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  const bool loop = v.loop != 0;
  std::int64_t pos = v.position;
  FineRamp<12> step(v.stepCurrent, v.stepTarget, n);
  FineRamp<16> g[4] = {{v.gainCurrent[0], v.gainTarget[0], n}, {v.gainCurrent[1], v.gainTarget[1], n},
                       {v.gainCurrent[2], v.gainTarget[2], n}, {v.gainCurrent[3], v.gainTarget[3], n}};
  FineRamp<32> dl[4] = {{v.delayCurrent[0], v.delayTarget[0], n}, {v.delayCurrent[1], v.delayTarget[1], n},
                        {v.delayCurrent[2], v.delayTarget[2], n}, {v.delayCurrent[3], v.delayTarget[3], n}};
  bool ended[NCH] = {};
  for (int j = 0; j < n; ++j, mix += NCH) {
    pos += step.Next();
    for (int k = 0; k < NCH; ++k) {
      const std::int32_t gain = g[k].Next();
      std::int64_t rp = pos - dl[k].Next();
      if (loop) {
        rp = Wrap(rp, len);
      } else {
        if (rp >= len) ended[k] = true;
        rp = std::clamp<std::int64_t>(rp, 0, len - 1);
      }
      Add(mix[k], static_cast<std::int64_t>(Interp(d, rp)) * gain);
    }
  }
  if (!loop) {
    bool all = true;
    for (int k = 0; k < NCH; ++k) all = all && ended[k];
    if (all) v.active = 0;
  }
  v.position = pos;
}

// ---- Positional voices a block at a time.
//
// The reference loop above wraps each ear's read position with a 64-bit
// division once the play position has passed the sample's end (a looping
// voice's position grows without bound within a pass). Here the play
// positions of a block are computed first; each ear's read positions of the
// block then lie within bounds known from the block's first and last values
// (the delay ramp is linear), and when that span is shorter than the sample,
// one multiple of the length brings them all into [0, 2 x length): a compare
// and a subtraction wrap each of them exactly as the division would.

constexpr int kBlock = 256;

MixerPath gMixerPath = MixerPath::Portable;

// The AVX-512 path runs the AVX2 loops wherever it has no loop of its own.
inline bool UsesAvx2() { return gMixerPath == MixerPath::Avx2 || gMixerPath == MixerPath::Avx512; }

struct BlockPositions {
  std::int64_t pos[kBlock];
  std::int64_t lo, hi;  // smallest and largest of pos[0..m)
  // At a steady pitch pos[j] is first + step x j; pos is then filled only
  // for the loops that read it.
  bool steady, filled;
  std::int64_t first, step;
  // A moving pitch whose ramp values over the block lie in [0, 2^43):
  // pos[j] is rampPos plus the steps (rampValue + rampDelta x i) >> 12 for
  // i in [1, j + 1]. A loop that sums them itself leaves pos unfilled.
  // pos[m - 1] is then written to last.
  bool ramp = false;
  std::int64_t rampPos = 0, rampValue = 0, rampDelta = 0, last = 0;
};

// One ear of a looping voice over a block whose read positions, offset by
// shift, lie in [0, 2 len): the ramps' values before the block's first frame.
struct EarBlock {
  std::int64_t gain, gainDelta;    // FineRamp<16>
  std::int64_t delay, delayDelta;  // FineRamp<32>
  std::int64_t shift, len;
  std::int64_t top = INT64_MAX;  // largest read position plus shift, when known
};

// x modulo len, from the remainder of a nearby earlier value: the read
// positions of a block lie close to the previous block's, so the division
// is left for the first block and for jumps of more than one loop.
struct NearWrap {
  std::int64_t from = 0, wrapped = -1;
  std::int64_t operator()(std::int64_t x, std::int64_t len) {
    const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(from));
    std::int64_t w = -1;
    if (wrapped >= 0 && d >= -len && d <= len) {
      w = wrapped + d;
      if (w >= len) w -= len;
      if (w < 0) w += len;
    } else {
      w = Wrap(x, len);
    }
    from = x;
    wrapped = w;
    return w;
  }
};

template <typename T>
void MixEarBlockPortable(const T* d, const BlockPositions& b, int m, const EarBlock& e, std::int32_t* mix, int stride) {
  std::int64_t gv = e.gain, dv = e.delay;
  for (int j = 0; j < m; ++j, mix += stride) {
    gv += e.gainDelta;
    dv += e.delayDelta;
    std::int64_t r = b.pos[j] - static_cast<std::int32_t>(dv >> 32) + e.shift;
    if (r >= e.len) r -= e.len;
    Add(*mix, static_cast<std::int64_t>(Interp(d, r)) * static_cast<std::int32_t>(gv >> 16));
  }
}

// Both ears of a stereo frame in one pass over the block: the play position
// is read once and the two accumulators sit side by side.
template <typename T>
void MixStereoBlockPortable(const T* d, const BlockPositions& b, int m, const EarBlock& e0, const EarBlock& e1,
                            std::int32_t* mix) {
  std::int64_t g0 = e0.gain, d0 = e0.delay, g1 = e1.gain, d1 = e1.delay;
  const std::int64_t len = e0.len;
  for (int j = 0; j < m; ++j, mix += 2) {
    g0 += e0.gainDelta;
    d0 += e0.delayDelta;
    g1 += e1.gainDelta;
    d1 += e1.delayDelta;
    std::int64_t r0 = b.pos[j] - static_cast<std::int32_t>(d0 >> 32) + e0.shift;
    std::int64_t r1 = b.pos[j] - static_cast<std::int32_t>(d1 >> 32) + e1.shift;
    if (r0 >= len) r0 -= len;
    if (r1 >= len) r1 -= len;
    Add(mix[0], static_cast<std::int64_t>(Interp(d, r0)) * static_cast<std::int32_t>(g0 >> 16));
    Add(mix[1], static_cast<std::int64_t>(Interp(d, r1)) * static_cast<std::int32_t>(g1 >> 16));
  }
}

#ifdef M42_MIXER_AVX2
// The same four frames at a time. Ramps: lane i holds the value after
// frame j + i + 1. A 64-bit value shifted right whose result fits 32 bits is
// the low half of a logical shift; the delay (value >> 32) is the high half.
// start + (1, 2, 3, 4) x delta, multiplying 64 bits by the small lane numbers.
__attribute__((target("avx2"))) inline __m256i RampLanes(std::int64_t start, std::int64_t delta) {
  const __m256i lanes = _mm256_setr_epi64x(1, 2, 3, 4);
  const __m256i dl = _mm256_set1_epi64x(delta);
  const __m256i lo = _mm256_mul_epu32(dl, lanes);
  const __m256i hi = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(dl, 32), lanes), 32);
  return _mm256_add_epi64(_mm256_set1_epi64x(start), _mm256_add_epi64(lo, hi));
}

// mix points at the ear's accumulator of the first frame; ear is its index
// within the frame.
__attribute__((target("avx2"))) void MixEarBlockAvx2(const std::int16_t* d, const BlockPositions& b, int m,
                                                      const EarBlock& e, std::int32_t* mix, int stride, int ear) {
  __m256i gv = RampLanes(e.gain, e.gainDelta);
  __m256i dv = RampLanes(e.delay, e.delayDelta);
  const __m256i gStep = _mm256_set1_epi64x(static_cast<std::int64_t>(static_cast<std::uint64_t>(e.gainDelta) * 4u));
  const __m256i dStep = _mm256_set1_epi64x(static_cast<std::int64_t>(static_cast<std::uint64_t>(e.delayDelta) * 4u));
  const __m256i shift = _mm256_set1_epi64x(e.shift);
  const __m256i lenMinus1 = _mm256_set1_epi64x(e.len - 1);
  const __m256i len = _mm256_set1_epi64x(e.len);
  const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i highHalves = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
  const __m256i int32Max = _mm256_set1_epi64x(INT32_MAX);
  const __m256i int32Min = _mm256_set1_epi64x(INT32_MIN);
  const __m128i mixIndex = _mm_setr_epi32(0, stride, 2 * stride, 3 * stride);
  const __m128i frac12 = _mm_set1_epi32(4095);
  const int* words = reinterpret_cast<const int*>(d);
  int j = 0;
  for (; j + 4 <= m; j += 4, mix += 4 * stride) {
    const __m128i delay = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(dv, highHalves));
    __m256i r = _mm256_add_epi64(
        _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pos + j)), _mm256_cvtepi32_epi64(delay)),
        shift);
    r = _mm256_sub_epi64(r, _mm256_and_si256(_mm256_cmpgt_epi64(r, lenMinus1), len));
    const __m128i r32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(r, lowHalves));
    const __m128i frac = _mm_and_si128(r32, frac12);
    // d[i] and d[i + 1] in one 32-bit word read at byte 2 i.
    const __m128i w = _mm256_i64gather_epi32(words, _mm256_srli_epi64(r, 12), 2);
    const __m128i x0 = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
    const __m128i x1 = _mm_srai_epi32(w, 16);
    const __m128i s =
        _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(x0, 12), _mm_mullo_epi32(_mm_sub_epi32(x1, x0), frac)), 12);
    const __m256i product = _mm256_mul_epi32(_mm256_cvtepi32_epi64(s), _mm256_srli_epi64(gv, 16));
    if (stride == 2) {
      // Stereo: the four frames' eight accumulators in one load and store;
      // this ear's are every second one.
      __m256i frames = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix - ear));
      const __m128i mine = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(frames, ear ? highHalves : lowHalves));
      __m256i sum = _mm256_add_epi64(_mm256_cvtepi32_epi64(mine), product);
      sum = _mm256_blendv_epi8(sum, int32Max, _mm256_cmpgt_epi64(sum, int32Max));
      sum = _mm256_blendv_epi8(sum, int32Min, _mm256_cmpgt_epi64(int32Min, sum));
      // Each 64-bit lane's low half goes back where the accumulator came from.
      if (ear) {
        frames = _mm256_blend_epi32(frames, _mm256_slli_epi64(sum, 32), 0xaa);
      } else {
        frames = _mm256_blend_epi32(frames, sum, 0x55);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mix - ear), frames);
    } else {
      __m256i sum = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm_i32gather_epi32(mix, mixIndex, 4)), product);
      sum = _mm256_blendv_epi8(sum, int32Max, _mm256_cmpgt_epi64(sum, int32Max));
      sum = _mm256_blendv_epi8(sum, int32Min, _mm256_cmpgt_epi64(int32Min, sum));
      const __m128i out = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, lowHalves));
      mix[0] = _mm_cvtsi128_si32(out);
      mix[stride] = _mm_extract_epi32(out, 1);
      mix[2 * stride] = _mm_extract_epi32(out, 2);
      mix[3 * stride] = _mm_extract_epi32(out, 3);
    }
    gv = _mm256_add_epi64(gv, gStep);
    dv = _mm256_add_epi64(dv, dStep);
  }
  if (j < m) {
    EarBlock rest = e;
    rest.gain = e.gain + e.gainDelta * j;
    rest.delay = e.delay + e.delayDelta * j;
    BlockPositions tail;
    std::memcpy(tail.pos, b.pos + j, sizeof(std::int64_t) * static_cast<std::size_t>(m - j));
    MixEarBlockPortable(d, tail, m - j, rest, mix, stride);
  }
}

// pos + step x (j + 1) for j in [0, m), four at a time: the scalar loop is a
// chain of single stores that costs a fifth of the stereo mix.
__attribute__((target("avx2"))) void FillSteadyPositionsAvx2(std::int64_t pos, std::int64_t step, int m,
                                                              std::int64_t* out) {
  __m256i p = _mm256_setr_epi64x(pos + step, pos + step * 2, pos + step * 3, pos + step * 4);
  const __m256i step4 = _mm256_set1_epi64x(step * 4);
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), p);
    p = _mm256_add_epi64(p, step4);
  }
  for (; j < m; ++j) out[j] = pos + step * (j + 1);
}

// The play positions of a block whose pitch moves: step j is the pitch
// ramp's value after frame j shifted down 12 bits, and the positions are the
// running sums of the steps, four at a time (one prefix sum per four). The
// ramp's values over the block must lie in [0, 2^43), so that a logical
// shift gives the step as the ramp's own does. Returns the last position.
__attribute__((target("avx2"))) std::int64_t FillRampPositionsAvx2(std::int64_t pos, std::int64_t value,
                                                                    std::int64_t delta, int m, std::int64_t* out) {
  __m256i v = RampLanes(value, delta);
  const __m256i vStep = _mm256_set1_epi64x(static_cast<std::int64_t>(static_cast<std::uint64_t>(delta) * 4u));
  const __m256i zero = _mm256_setzero_si256();
  __m256i base = _mm256_set1_epi64x(pos);
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    __m256i s = _mm256_srli_epi64(v, 12);
    s = _mm256_add_epi64(s, _mm256_blend_epi32(_mm256_permute4x64_epi64(s, 0x90), zero, 0x03));
    s = _mm256_add_epi64(s, _mm256_permute2x128_si256(s, s, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_add_epi64(base, s));
    base = _mm256_add_epi64(base, _mm256_permute4x64_epi64(s, 0xff));
    v = _mm256_add_epi64(v, vStep);
  }
  if (j > 0) pos = out[j - 1];
  value += delta * j;
  for (; j < m; ++j) {
    value += delta;
    pos += static_cast<std::int32_t>(value >> 12);
    out[j] = pos;
  }
  return pos;
}

// Two ramps interleaved by ear: lanes (frame j + 1 ear 0, frame j + 1 ear 1,
// frame j + 2 ear 0, frame j + 2 ear 1) for first, frames j + 3 and j + 4
// for second.
__attribute__((target("avx2"))) inline void RampPairs(std::int64_t start0, std::int64_t delta0, std::int64_t start1,
                                                      std::int64_t delta1, __m256i& first, __m256i& second) {
  const auto at = [](std::int64_t start, std::int64_t delta, std::uint64_t i) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(delta) * i);
  };
  first = _mm256_setr_epi64x(at(start0, delta0, 1), at(start1, delta1, 1), at(start0, delta0, 2),
                             at(start1, delta1, 2));
  second = _mm256_setr_epi64x(at(start0, delta0, 3), at(start1, delta1, 3), at(start0, delta0, 4),
                              at(start1, delta1, 4));
}

// The high (or low) 32-bit halves of a's four lanes, then of b's.
__attribute__((target("avx2"))) inline __m256i HighHalves(__m256i a, __m256i b) {
  const __m256i highs = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
  return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(a, highs), _mm256_permutevar8x32_epi32(b, highs), 0x20);
}

__attribute__((target("avx2"))) inline __m256i LowHalves(__m256i a, __m256i b) {
  const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(a, lows), _mm256_permutevar8x32_epi32(b, lows), 0x20);
}

// Both ears of a stereo voice, four frames per step: every vector holds the
// frames' values interleaved by ear, the same order as the accumulators, so
// one load and one store cover eight of them and nothing is shuffled back.
__attribute__((target("avx2"))) void MixStereoBlockAvx2(const std::int16_t* d, const BlockPositions& b, int m,
                                                         const EarBlock& e0, const EarBlock& e1, std::int32_t* mix) {
  __m256i gA, gB, dA, dB;
  RampPairs(e0.gain, e0.gainDelta, e1.gain, e1.gainDelta, gA, gB);
  RampPairs(e0.delay, e0.delayDelta, e1.delay, e1.delayDelta, dA, dB);
  const auto times4 = [](std::int64_t delta) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(delta) * 4u);
  };
  const __m256i gStep = _mm256_setr_epi64x(times4(e0.gainDelta), times4(e1.gainDelta), times4(e0.gainDelta),
                                           times4(e1.gainDelta));
  const __m256i dStep = _mm256_setr_epi64x(times4(e0.delayDelta), times4(e1.delayDelta), times4(e0.delayDelta),
                                           times4(e1.delayDelta));
  const __m256i shift = _mm256_setr_epi64x(e0.shift, e1.shift, e0.shift, e1.shift);
  const __m256i lenMinus1 = _mm256_set1_epi64x(e0.len - 1);
  const __m256i len = _mm256_set1_epi64x(e0.len);
  const __m256i int32Max = _mm256_set1_epi64x(INT32_MAX);
  const __m256i int32Min = _mm256_set1_epi64x(INT32_MIN);
  const __m256i frac12 = _mm256_set1_epi32(4095);
  const __m256i one12 = _mm256_set1_epi32(4096);
  const __m256i bias31 = _mm256_set1_epi64x(std::int64_t{1} << 31);
  const __m256i highBits = _mm256_set1_epi64x(static_cast<std::int64_t>(0xffffffff00000000u));
  const int* words = reinterpret_cast<const int*>(d);
  int j = 0;
  for (; j + 4 <= m; j += 4, mix += 8) {
    const __m256i pos = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pos + j));
    const __m256i delay = HighHalves(dA, dB);
    __m256i rA = _mm256_add_epi64(
        _mm256_sub_epi64(_mm256_permute4x64_epi64(pos, 0x50), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(delay))),
        shift);
    __m256i rB = _mm256_add_epi64(_mm256_sub_epi64(_mm256_permute4x64_epi64(pos, 0xfa),
                                                   _mm256_cvtepi32_epi64(_mm256_extracti128_si256(delay, 1))),
                                  shift);
    rA = _mm256_sub_epi64(rA, _mm256_and_si256(_mm256_cmpgt_epi64(rA, lenMinus1), len));
    rB = _mm256_sub_epi64(rB, _mm256_and_si256(_mm256_cmpgt_epi64(rB, lenMinus1), len));
    const __m256i frac = _mm256_and_si256(LowHalves(rA, rB), frac12);
    // d[i] and d[i + 1] in one 32-bit word read at byte 2 i; x0 4096 +
    // (x1 - x0) frac is x0 (4096 - frac) + x1 frac, one multiply-add of the
    // word's two 16-bit halves by the weights (4096 - frac, frac).
    const __m256i w = _mm256_set_m128i(_mm256_i64gather_epi32(words, _mm256_srli_epi64(rB, 12), 2),
                                       _mm256_i64gather_epi32(words, _mm256_srli_epi64(rA, 12), 2));
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(frac, 16), _mm256_sub_epi32(one12, frac));
    const __m256i s = _mm256_srai_epi32(_mm256_madd_epi16(w, weights), 12);
    const __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix));
    __m256i sumA = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc)),
                                    _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(s)),
                                                     _mm256_srli_epi64(gA, 16)));
    __m256i sumB = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc, 1)),
                                    _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(s, 1)),
                                                     _mm256_srli_epi64(gB, 16)));
    // A sum fits 32 bits when sum + 2^31 has no high bits: clip only then.
    const __m256i biased = _mm256_or_si256(_mm256_add_epi64(sumA, bias31), _mm256_add_epi64(sumB, bias31));
    if (!_mm256_testz_si256(biased, highBits)) {
      sumA = _mm256_blendv_epi8(sumA, int32Max, _mm256_cmpgt_epi64(sumA, int32Max));
      sumA = _mm256_blendv_epi8(sumA, int32Min, _mm256_cmpgt_epi64(int32Min, sumA));
      sumB = _mm256_blendv_epi8(sumB, int32Max, _mm256_cmpgt_epi64(sumB, int32Max));
      sumB = _mm256_blendv_epi8(sumB, int32Min, _mm256_cmpgt_epi64(int32Min, sumB));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mix), LowHalves(sumA, sumB));
    gA = _mm256_add_epi64(gA, gStep);
    gB = _mm256_add_epi64(gB, gStep);
    dA = _mm256_add_epi64(dA, dStep);
    dB = _mm256_add_epi64(dB, dStep);
  }
  if (j < m) {
    EarBlock rest0 = e0, rest1 = e1;
    rest0.gain = e0.gain + e0.gainDelta * j;
    rest0.delay = e0.delay + e0.delayDelta * j;
    rest1.gain = e1.gain + e1.gainDelta * j;
    rest1.delay = e1.delay + e1.delayDelta * j;
    BlockPositions tail;
    std::memcpy(tail.pos, b.pos + j, sizeof(std::int64_t) * static_cast<std::size_t>(m - j));
    MixStereoBlockPortable(d, tail, m - j, rest0, rest1, mix);
  }
}

// Loops up to this length (in 20.12) keep every read position of a block,
// which lies in [0, 2 len), within 31 bits: the window loop works on 32-bit
// lanes, where pos - delay + shift taken modulo 2^32 is exact.
constexpr std::int64_t kWindowMaxLength = std::int64_t{1} << 30;

// Both ears of a stereo voice, four frames per step, without gathers where
// the samples allow: each ear's four frames usually read within eight
// neighbouring samples (pitch up to about two octaves up), so one 16-byte
// load per ear and a byte shuffle fetch the four (d[i], d[i + 1]) pairs.
// Where they do not (a loop wrap among the four, a very high pitch, a
// backwards step, a window that would read past the data), that step falls
// back to a gather. Read positions here are ear-major (lanes 0-3 ear 0's
// frames, 4-7 ear 1's); the samples are put into the accumulators' frame
// order before the gains. readable is the number of samples at d.
//
// Steady: the pitch does not change over the block (b.pos is not filled).
// Bounded: a window may reach past the data, so each one is checked.
// SmallGains: every gain of the block lies in [-2^15, 2^15), so the gain
// ramps' values (16 fraction bits) fit 32-bit lanes, the products of
// samples (|s| <= 2^15) and gains fit 32 bits, and a 32-bit sum that does
// not overflow needs no clip; a step whose sum overflows is redone exactly.
template <bool Steady, bool Bounded, bool SmallGains>
__attribute__((target("avx2"))) void MixStereoWindowAvx2(const std::int16_t* d, std::int64_t readable,
                                                          const BlockPositions& b, int m, const EarBlock& e0,
                                                          const EarBlock& e1, std::int32_t* mix) {
  const auto times4 = [](std::int64_t delta) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(delta) * 4u);
  };
  const auto at = [](std::int64_t start, std::int64_t delta, int frame) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) +
                                     static_cast<std::uint64_t>(delta) * static_cast<std::uint64_t>(frame));
  };
  const auto low32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };

  // Gains. 64-bit: one ramp per ear, lanes frames j + 1 .. j + 4; the
  // gain is the low half of value >> 16. 32-bit: both ears in frame order.
  __m256i gE0 = _mm256_setzero_si256(), gE1 = _mm256_setzero_si256(), gStep0 = gE0, gStep1 = gE0;
  __m256i g32 = gE0, g32Step = gE0;
  if constexpr (SmallGains) {
    const auto lane = [&](const EarBlock& e, int frame) { return low32(at(e.gain, e.gainDelta, frame)); };
    g32 = _mm256_setr_epi32(lane(e0, 1), lane(e1, 1), lane(e0, 2), lane(e1, 2), lane(e0, 3), lane(e1, 3),
                            lane(e0, 4), lane(e1, 4));
    const std::int32_t step0 = low32(times4(e0.gainDelta)), step1 = low32(times4(e1.gainDelta));
    g32Step = _mm256_setr_epi32(step0, step1, step0, step1, step0, step1, step0, step1);
  } else {
    gE0 = RampLanes(e0.gain, e0.gainDelta);
    gE1 = RampLanes(e1.gain, e1.gainDelta);
    gStep0 = _mm256_set1_epi64x(times4(e0.gainDelta));
    gStep1 = _mm256_set1_epi64x(times4(e1.gainDelta));
  }

  // Read positions. At a steady pitch the read position follows one 64-bit
  // ramp per ear: pos - floor(V / 2^32) = floor(((pos << 32) - V + 2^32 - 1)
  // / 2^32) for the delay ramp's value V, and both pos and V grow linearly,
  // so R = ((pos + shift) << 32) - V + 2^32 - 1 does too, and r is R's high
  // half. Taken modulo 2^64 the high half is r modulo 2^32, which is r.
  // Lanes of rOdd: ear 0 frames 1, 3, ear 1 frames 1, 3; rEven frames 2, 4:
  // one shift and one blend give the eight positions in ear-major order.
  // Otherwise the play positions come from b.pos and are added, modulo 2^32,
  // to the high half of the same ramp without them (shift - floor(V / 2^32)):
  // the delays then take no shuffles either.
  __m256i rOdd, rEven, rStep;
  if constexpr (Steady) {
    const auto readRamp = [&](const EarBlock& e, int frame) {
      const std::uint64_t p = static_cast<std::uint64_t>(b.first + b.step * (frame - 1) + e.shift);
      const std::uint64_t v = static_cast<std::uint64_t>(at(e.delay, e.delayDelta, frame));
      return static_cast<std::int64_t>((p << 32) - v + 0xffffffffu);
    };
    const auto readStep = [&](const EarBlock& e) {
      return times4(static_cast<std::int64_t>((static_cast<std::uint64_t>(b.step) << 32) -
                                              static_cast<std::uint64_t>(e.delayDelta)));
    };
    rOdd = _mm256_setr_epi64x(readRamp(e0, 1), readRamp(e0, 3), readRamp(e1, 1), readRamp(e1, 3));
    rEven = _mm256_setr_epi64x(readRamp(e0, 2), readRamp(e0, 4), readRamp(e1, 2), readRamp(e1, 4));
    rStep = _mm256_setr_epi64x(readStep(e0), readStep(e0), readStep(e1), readStep(e1));
  } else {
    const auto delayRamp = [&](const EarBlock& e, int frame) {
      const std::uint64_t v = static_cast<std::uint64_t>(at(e.delay, e.delayDelta, frame));
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(e.shift) << 32) - v + 0xffffffffu);
    };
    const auto delayStep = [&](const EarBlock& e) {
      return static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(times4(e.delayDelta)));
    };
    rOdd = _mm256_setr_epi64x(delayRamp(e0, 1), delayRamp(e0, 3), delayRamp(e1, 1), delayRamp(e1, 3));
    rEven = _mm256_setr_epi64x(delayRamp(e0, 2), delayRamp(e0, 4), delayRamp(e1, 2), delayRamp(e1, 4));
    rStep = _mm256_setr_epi64x(delayStep(e0), delayStep(e0), delayStep(e1), delayStep(e1));
  }
  const __m256i len = _mm256_set1_epi32(static_cast<std::int32_t>(e0.len));
  const __m256i lowHalvesTwice = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i toFrameOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i firstByte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4,
                                             4, 8, 8, 8, 8, 12, 12, 12, 12);
  const __m256i pairBytes = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0,
                                             1, 2, 3, 0, 1, 2, 3);
  const __m256i six = _mm256_set1_epi32(6);
  // The last sample a window may start at: it reads eight.
  const __m256i lastStart =
      _mm256_set1_epi32(static_cast<std::int32_t>(std::min<std::int64_t>(readable, INT32_MAX) - 8));
  const __m256i int32Max = _mm256_set1_epi64x(INT32_MAX);
  const __m256i int32Min = _mm256_set1_epi64x(INT32_MIN);
  const __m256i frac12 = _mm256_set1_epi32(4095);
  const __m256i one12 = _mm256_set1_epi32(4096);
  const __m256i bias31 = _mm256_set1_epi64x(std::int64_t{1} << 31);
  const __m256i highBits = _mm256_set1_epi64x(static_cast<std::int64_t>(0xffffffff00000000u));
  const int* words = reinterpret_cast<const int*>(d);
  int j = 0;
  for (; j + 4 <= m; j += 4, mix += 8) {
    __m256i r = _mm256_blend_epi32(_mm256_srli_epi64(rOdd, 32), rEven, 0xaa);
    rOdd = _mm256_add_epi64(rOdd, rStep);
    rEven = _mm256_add_epi64(rEven, rStep);
    if constexpr (!Steady) {
      r = _mm256_add_epi32(r, _mm256_permutevar8x32_epi32(
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pos + j)), lowHalvesTwice));
    }
    // r is in [0, 2 len) and len <= 2^30: below len, r - len wraps to an
    // unsigned value above r, so the unsigned minimum is the wrapped r.
    r = _mm256_min_epu32(r, _mm256_sub_epi32(r, len));
    const __m256i index = _mm256_srli_epi32(r, 12);
    const __m256i frac = _mm256_and_si256(r, frac12);
    // Each ear's window starts at its first frame's sample.
    const __m256i first = _mm256_shuffle_epi32(index, 0);
    const __m256i offset = _mm256_sub_epi32(index, first);
    __m256i fits = _mm256_cmpeq_epi32(_mm256_min_epu32(offset, six), offset);
    if constexpr (Bounded) fits = _mm256_andnot_si256(_mm256_cmpgt_epi32(first, lastStart), fits);
    __m256i w;
    if (_mm256_movemask_epi8(fits) == -1) {
      const __m128i window0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + _mm256_cvtsi256_si32(index)));
      const __m128i window1 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + _mm256_extract_epi32(index, 4)));
      const __m256i offsetBytes = _mm256_add_epi32(offset, offset);
      const __m256i select = _mm256_add_epi8(_mm256_shuffle_epi8(offsetBytes, firstByte), pairBytes);
      w = _mm256_shuffle_epi8(_mm256_set_m128i(window1, window0), select);
    } else {
      w = _mm256_i32gather_epi32(words, index, 2);
    }
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(frac, 16), _mm256_sub_epi32(one12, frac));
    const __m256i s =
        _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_madd_epi16(w, weights), 12), toFrameOrder);
    const __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mix));
    // The gains' low 32 bits of (value >> 16), in frame order.
    __m256i g;
    __m256i out = acc;
    bool exact = false;
    if constexpr (SmallGains) {
      g = _mm256_srai_epi32(g32, 16);
      g32 = _mm256_add_epi32(g32, g32Step);
      const __m256i product = _mm256_mullo_epi32(s, g);
      out = _mm256_add_epi32(acc, product);
      // Signed overflow: both addends' signs differ from the sum's.
      const __m256i overflow = _mm256_and_si256(_mm256_xor_si256(acc, out), _mm256_xor_si256(product, out));
      exact = _mm256_movemask_ps(_mm256_castsi256_ps(overflow)) == 0;
    } else {
      g = _mm256_blend_epi32(_mm256_srli_epi64(gE0, 16), _mm256_slli_epi64(gE1, 16), 0xaa);
      gE0 = _mm256_add_epi64(gE0, gStep0);
      gE1 = _mm256_add_epi64(gE1, gStep1);
    }
    if (!exact) {
      __m256i sumA = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc)),
                                      _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(s)),
                                                       _mm256_cvtepi32_epi64(_mm256_castsi256_si128(g))));
      __m256i sumB = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc, 1)),
                                      _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(s, 1)),
                                                       _mm256_cvtepi32_epi64(_mm256_extracti128_si256(g, 1))));
      const __m256i biased = _mm256_or_si256(_mm256_add_epi64(sumA, bias31), _mm256_add_epi64(sumB, bias31));
      if (!_mm256_testz_si256(biased, highBits)) {
        sumA = _mm256_blendv_epi8(sumA, int32Max, _mm256_cmpgt_epi64(sumA, int32Max));
        sumA = _mm256_blendv_epi8(sumA, int32Min, _mm256_cmpgt_epi64(int32Min, sumA));
        sumB = _mm256_blendv_epi8(sumB, int32Max, _mm256_cmpgt_epi64(sumB, int32Max));
        sumB = _mm256_blendv_epi8(sumB, int32Min, _mm256_cmpgt_epi64(int32Min, sumB));
      }
      out = LowHalves(sumA, sumB);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mix), out);
  }
  if (j < m) {
    EarBlock rest0 = e0, rest1 = e1;
    rest0.gain = e0.gain + e0.gainDelta * j;
    rest0.delay = e0.delay + e0.delayDelta * j;
    rest1.gain = e1.gain + e1.gainDelta * j;
    rest1.delay = e1.delay + e1.delayDelta * j;
    BlockPositions tail;
    for (int i = 0; i < m - j; ++i) tail.pos[i] = Steady ? b.first + b.step * (j + i) : b.pos[j + i];
    MixStereoBlockPortable(d, tail, m - j, rest0, rest1, mix);
  }
}

// Whether every gain of the block lies in [-2^15, 2^15): the ramps are
// linear, so their ends bound the rest.
bool BlockGainsSmall(int m, const EarBlock& e0, const EarBlock& e1) {
  const auto gainAt = [](const EarBlock& e, int frame) { return (e.gain + e.gainDelta * frame) >> 16; };
  const auto small = [](std::int64_t g) { return g >= -32768 && g < 32768; };
  return small(gainAt(e0, 1)) && small(gainAt(e0, m)) && small(gainAt(e1, 1)) && small(gainAt(e1, m));
}

// Whether a window of the given number of samples, started at the sample of
// a read position of the block, may reach past the readable data. Read
// positions stay below len, so every window starts before count; a block
// that does not wrap starts its windows at or before its largest read
// position's sample.
bool BlockWindowsBounded(std::int64_t readable, const EarBlock& e0, const EarBlock& e1, int window) {
  const auto lastWindow = [](const EarBlock& e) { return e.top < e.len ? e.top >> 12 : e.len / 4096 - 1; };
  return std::max(lastWindow(e0), lastWindow(e1)) + window > readable;
}

// The window loop's variant for a block.
template <bool Steady>
__attribute__((target("avx2"))) void MixStereoWindowBlockAvx2(const std::int16_t* d, std::int64_t readable,
                                                               const BlockPositions& b, int m, const EarBlock& e0,
                                                               const EarBlock& e1, std::int32_t* mix) {
  const bool bounded = BlockWindowsBounded(readable, e0, e1, 8);
  const bool smallGains = BlockGainsSmall(m, e0, e1);
  if (bounded) {
    if (smallGains) {
      MixStereoWindowAvx2<Steady, true, true>(d, readable, b, m, e0, e1, mix);
    } else {
      MixStereoWindowAvx2<Steady, true, false>(d, readable, b, m, e0, e1, mix);
    }
  } else if (smallGains) {
    MixStereoWindowAvx2<Steady, false, true>(d, readable, b, m, e0, e1, mix);
  } else {
    MixStereoWindowAvx2<Steady, false, false>(d, readable, b, m, e0, e1, mix);
  }
}

// ---- The window loop eight frames at a time, on processors with AVX-512.
//
// Sixteen lanes in the accumulators' order (frame f, ear e in lane 2 f + e),
// so nothing is shuffled before the store. Each ear's eight frames usually
// read within sixteen neighbouring samples (pitch up to about two octaves
// up): one 32-byte load per ear and one word permute fetch the sixteen
// (d[i], d[i + 1]) pairs; other steps gather. A moving pitch's play
// positions are summed here from the pitch ramp, eight at a time, instead of
// being stored for the block and read back. Gains must be small (see
// MixStereoWindowAvx2): the game's own gains stay far below 2^15.
#define M42_AVX512_TARGET __attribute__((target("avx2,avx512f,avx512bw")))

inline std::int64_t RampAt(std::int64_t start, std::int64_t delta, std::int64_t frame) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) +
                                   static_cast<std::uint64_t>(delta) * static_cast<std::uint64_t>(frame));
}

// start + delta x lane in 64-bit lanes, for small lane numbers: 64 bits
// times 32 in two halves.
M42_AVX512_TARGET inline __m512i MulAddLanes(__m512i start, __m512i delta, __m512i lanes) {
  const __m512i low = _mm512_mul_epu32(delta, lanes);
  const __m512i high = _mm512_slli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(delta, 32), lanes), 32);
  return _mm512_add_epi64(start, _mm512_add_epi64(low, high));
}

// a in the even 64-bit lanes, b in the odd ones.
M42_AVX512_TARGET inline __m512i Pairs64(std::int64_t a, std::int64_t b) {
  return _mm512_mask_set1_epi64(_mm512_set1_epi64(a), 0xaa, b);
}

// Steady: the pitch does not change over the block. Otherwise b.ramp holds
// the pitch ramp, and the play position after the block is returned.
// Bounded: a window may reach past the data, so each one is checked.
// readable is the number of samples at d.
template <bool Steady, bool Bounded>
M42_AVX512_TARGET std::int64_t MixStereoWindowAvx512(const std::int16_t* d, std::int64_t readable,
                                                      const BlockPositions& b, int m, const EarBlock& e0,
                                                      const EarBlock& e1, std::int32_t* mix) {
  const auto low32 = [](std::int64_t v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); };
  // Gains: the low 32 bits of each ear's ramp (16 fraction bits), frames
  // j + 1 .. j + 8 in frame order, each ear's start plus its delta times
  // the frame.
  const __m512i gainStarts = _mm512_set1_epi64(static_cast<std::int64_t>(low32(e0.gain) | low32(e1.gain) << 32));
  const __m512i gainDeltas =
      _mm512_set1_epi64(static_cast<std::int64_t>(low32(e0.gainDelta) | low32(e1.gainDelta) << 32));
  __m512i g32 = _mm512_add_epi32(
      gainStarts, _mm512_mullo_epi32(gainDeltas, _mm512_setr_epi32(1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8)));
  const __m512i g32Step = _mm512_slli_epi32(gainDeltas, 3);
  // Read positions, as in MixStereoWindowAvx2: the high half of a 64-bit
  // ramp per ear, R = ((pos + shift) << 32) - V + 2^32 - 1 at a steady pitch
  // (r is then the high half), (shift << 32) - V + 2^32 - 1 otherwise (r is
  // the high half plus the play position, modulo 2^32). Both are linear in
  // the frame: R = start + frame x delta. Lanes in frame order, frames 1-4
  // in rLow, 5-8 in rHigh.
  const auto readStart = [&](const EarBlock& e) {
    std::uint64_t start =
        (static_cast<std::uint64_t>(e.shift) << 32) - static_cast<std::uint64_t>(e.delay) + 0xffffffffu;
    if constexpr (Steady) start += static_cast<std::uint64_t>(b.first - b.step) << 32;
    return static_cast<std::int64_t>(start);
  };
  const auto readDelta = [&](const EarBlock& e) {
    std::uint64_t delta = 0u - static_cast<std::uint64_t>(e.delayDelta);
    if constexpr (Steady) delta += static_cast<std::uint64_t>(b.step) << 32;
    return static_cast<std::int64_t>(delta);
  };
  const __m512i readStarts = Pairs64(readStart(e0), readStart(e1));
  const __m512i readDeltas = Pairs64(readDelta(e0), readDelta(e1));
  __m512i rLow = MulAddLanes(readStarts, readDeltas, _mm512_setr_epi64(1, 1, 2, 2, 3, 3, 4, 4));
  __m512i rHigh = MulAddLanes(readStarts, readDeltas, _mm512_setr_epi64(5, 5, 6, 6, 7, 7, 8, 8));
  const __m512i rStep = _mm512_slli_epi64(readDeltas, 3);
  const __m512i highHalves = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);

  // A moving pitch: the steps of frames j + 1 .. j + 8 and the play position
  // before frame j + 1.
  __m512i pitch = _mm512_setzero_si512(), pitchStep = pitch, base = pitch;
  if constexpr (!Steady) {
    pitch = MulAddLanes(_mm512_set1_epi64(b.rampValue), _mm512_set1_epi64(b.rampDelta),
                        _mm512_setr_epi64(1, 2, 3, 4, 5, 6, 7, 8));
    pitchStep = _mm512_set1_epi64(RampAt(0, b.rampDelta, 8));
    base = _mm512_set1_epi64(b.rampPos);
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lastLane = _mm512_set1_epi64(7);

  const __m512i len = _mm512_set1_epi32(static_cast<std::int32_t>(e0.len));
  const __m512i earFirsts = _mm512_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
  // Word indices into the two windows (ear 0's in words 0-15, ear 1's in
  // 16-31): offset and offset + 1, from the offset's low byte.
  const auto bytes = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  const __m512i offsetTwice =
      _mm512_set4_epi32(bytes(0x800c800cu), bytes(0x80088008u), bytes(0x80048004u), bytes(0x80008000u));
  const __m512i earWords = _mm512_setr_epi32(0x00010000, 0x00110010, 0x00010000, 0x00110010, 0x00010000, 0x00110010,
                                             0x00010000, 0x00110010, 0x00010000, 0x00110010, 0x00010000, 0x00110010,
                                             0x00010000, 0x00110010, 0x00010000, 0x00110010);
  const __m512i fourteen = _mm512_set1_epi32(14);
  // The last sample a window may start at: it reads sixteen.
  const __m512i lastStart =
      _mm512_set1_epi32(static_cast<std::int32_t>(std::min<std::int64_t>(readable, INT32_MAX) - 16));
  const __m512i frac12 = _mm512_set1_epi32(4095);
  const __m512i one12 = _mm512_set1_epi32(4096);
  const __m512i int32Max = _mm512_set1_epi32(INT32_MAX);
  const int* words = reinterpret_cast<const int*>(d);
  // The next step's read positions, wrapped into [0, len).
  const auto nextReads = [&]() M42_AVX512_TARGET {
    __m512i r = _mm512_permutex2var_epi32(rLow, highHalves, rHigh);
    rLow = _mm512_add_epi64(rLow, rStep);
    rHigh = _mm512_add_epi64(rHigh, rStep);
    if constexpr (!Steady) {
      // The eight steps' running sums, in three doublings.
      __m512i s = _mm512_srli_epi64(pitch, 12);
      pitch = _mm512_add_epi64(pitch, pitchStep);
      s = _mm512_add_epi64(s, _mm512_alignr_epi64(s, zero, 7));
      s = _mm512_add_epi64(s, _mm512_alignr_epi64(s, zero, 6));
      s = _mm512_add_epi64(s, _mm512_alignr_epi64(s, zero, 4));
      const __m512i pos = _mm512_add_epi64(base, s);
      base = _mm512_add_epi64(base, _mm512_permutexvar_epi64(lastLane, s));
      // Each frame's position (its low half) to both of its ears' lanes.
      r = _mm512_add_epi32(r, _mm512_shuffle_epi32(pos, static_cast<_MM_PERM_ENUM>(0xa0)));
    }
    // r is in [0, 2 len) and len <= 2^30 (see MixStereoWindowAvx2).
    return _mm512_min_epu32(r, _mm512_sub_epi32(r, len));
  };
  // The play position after the frames mixed so far.
  __m512i done = base;
  // Each step's read positions are worked out one step ahead, so that their
  // chain of shuffles runs beside the previous step's mix instead of before
  // its own.
  __m512i rNext = m >= 8 ? nextReads() : zero;
  int j = 0;
  for (; j + 8 <= m; j += 8, mix += 16) {
    const __m512i r = rNext;
    done = base;
    rNext = nextReads();
    const __m512i index = _mm512_srli_epi32(r, 12);
    const __m512i frac = _mm512_and_si512(r, frac12);
    // Each ear's window starts at its first frame's sample.
    const __m512i first = _mm512_permutexvar_epi32(earFirsts, index);
    const __m512i offset = _mm512_sub_epi32(index, first);
    __mmask16 fits = _mm512_cmple_epu32_mask(offset, fourteen);
    if constexpr (Bounded) fits = _mm512_mask_cmple_epi32_mask(fits, first, lastStart);
    __m512i w;
    if (fits == 0xffff) {
      const __m128i firsts = _mm512_castsi512_si128(index);
      const __m256i window0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + _mm_cvtsi128_si32(firsts)));
      const __m256i window1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + _mm_extract_epi32(firsts, 1)));
      const __m512i windows = _mm512_inserti64x4(_mm512_castsi256_si512(window0), window1, 1);
      const __m512i select = _mm512_add_epi32(_mm512_shuffle_epi8(offset, offsetTwice), earWords);
      w = _mm512_permutexvar_epi16(select, windows);
    } else {
      w = _mm512_i32gather_epi32(index, words, 2);
    }
    // x0 (4096 - frac) + x1 frac in one multiply-add of the pair's halves.
    const __m512i weights = _mm512_or_si512(_mm512_slli_epi32(frac, 16), _mm512_sub_epi32(one12, frac));
    const __m512i s = _mm512_srai_epi32(_mm512_madd_epi16(w, weights), 12);
    const __m512i gain = _mm512_srai_epi32(g32, 16);
    g32 = _mm512_add_epi32(g32, g32Step);
    const __m512i product = _mm512_mullo_epi32(s, gain);
    const __m512i acc = _mm512_loadu_si512(mix);
    __m512i out = _mm512_add_epi32(acc, product);
    // Signed overflow: both addends' signs differ from the sum's, (acc ^ out)
    // & (product ^ out). The exact sum then lies beyond the limit on the
    // addends' side: INT32_MAX for a positive acc, INT32_MIN for a negative.
    const __m512i overflow = _mm512_ternarylogic_epi32(acc, product, out, 0x42);
    const __mmask16 clipped = _mm512_cmplt_epi32_mask(overflow, zero);
    out = _mm512_mask_xor_epi32(out, clipped, _mm512_srai_epi32(acc, 31), int32Max);
    _mm512_storeu_si512(mix, out);
  }
  if (j < m) {
    EarBlock rest0 = e0, rest1 = e1;
    rest0.gain = e0.gain + e0.gainDelta * j;
    rest0.delay = e0.delay + e0.delayDelta * j;
    rest1.gain = e1.gain + e1.gainDelta * j;
    rest1.delay = e1.delay + e1.delayDelta * j;
    BlockPositions tail;
    if constexpr (Steady) {
      for (int i = 0; i < m - j; ++i) tail.pos[i] = b.first + b.step * (j + i);
    } else {
      std::int64_t pos = _mm_cvtsi128_si64(_mm512_castsi512_si128(done));
      std::int64_t value = b.rampValue + b.rampDelta * j;
      for (int i = 0; i < m - j; ++i) {
        value += b.rampDelta;
        pos += static_cast<std::int32_t>(value >> 12);
        tail.pos[i] = pos;
      }
    }
    MixStereoBlockPortable(d, tail, m - j, rest0, rest1, mix);
    return tail.pos[m - j - 1];
  }
  return _mm_cvtsi128_si64(_mm512_castsi512_si128(done));
}

template <bool Steady>
std::int64_t MixStereoWindowBlockAvx512(const std::int16_t* d, std::int64_t readable, const BlockPositions& b, int m,
                                        const EarBlock& e0, const EarBlock& e1, std::int32_t* mix) {
  if (BlockWindowsBounded(readable, e0, e1, 16)) {
    return MixStereoWindowAvx512<Steady, true>(d, readable, b, m, e0, e1, mix);
  }
  return MixStereoWindowAvx512<Steady, false>(d, readable, b, m, e0, e1, mix);
}
#endif

// The positions of a block, for the loops that read them.
void FillPositions(BlockPositions& b, int m) {
  if (b.filled) return;
  b.filled = true;
#ifdef M42_MIXER_AVX2
  if (b.ramp) {
    // Left unfilled only on the AVX-512 path.
    FillRampPositionsAvx2(b.rampPos, b.rampValue, b.rampDelta, m, b.pos);
    return;
  }
  if (UsesAvx2()) {
    FillSteadyPositionsAvx2(b.first - b.step, b.step, m, b.pos);
    return;
  }
#endif
  for (int j = 0; j < m; ++j) b.pos[j] = b.first + b.step * j;
}

template <typename T>
void MixEarBlock(const T* d, const BlockPositions& b, int m, const EarBlock& e, std::int32_t* mix, int stride,
                 int ear) {
#ifdef M42_MIXER_AVX2
  if constexpr (sizeof(T) == 2) {
    if (UsesAvx2()) {
      MixEarBlockAvx2(d, b, m, e, mix, stride, ear);
      return;
    }
  }
#endif
  MixEarBlockPortable(d, b, m, e, mix, stride);
}

template <typename T>
void MixStereoBlock(const T* d, std::int64_t readable, BlockPositions& b, int m, const EarBlock& e0,
                    const EarBlock& e1, std::int32_t* mix) {
#ifdef M42_MIXER_AVX2
  if constexpr (sizeof(T) == 2) {
    if (UsesAvx2()) {
      if (e0.len > kWindowMaxLength) {
        FillPositions(b, m);
        MixStereoBlockAvx2(d, b, m, e0, e1, mix);
      } else if (gMixerPath == MixerPath::Avx512 && (b.steady || b.ramp) && BlockGainsSmall(m, e0, e1)) {
        if (b.steady) {
          MixStereoWindowBlockAvx512<true>(d, readable, b, m, e0, e1, mix);
        } else {
          b.last = MixStereoWindowBlockAvx512<false>(d, readable, b, m, e0, e1, mix);
        }
      } else if (b.steady) {
        MixStereoWindowBlockAvx2<true>(d, readable, b, m, e0, e1, mix);
      } else {
        FillPositions(b, m);
        MixStereoWindowBlockAvx2<false>(d, readable, b, m, e0, e1, mix);
      }
      return;
    }
  }
#endif
  FillPositions(b, m);
  MixStereoBlockPortable(d, b, m, e0, e1, mix);
}

#ifdef M42_MIXER_AVX2
// The pitch ramp's values over the next m frames lie in [0, 2^43): the
// steps are then the values' logical shifts, none negative.
bool RampInRange(const FineRamp<12>& step, int m) {
  constexpr std::int64_t kTop = std::int64_t{1} << 43;
  const std::int64_t first = step.value + step.delta, last = step.value + step.delta * m;
  return first >= 0 && last >= 0 && first < kTop && last < kTop;
}
#endif

// The play positions of a block whose pitch moves, as the step ramp gives
// them one frame at a time.
void FillMovingPositions(FineRamp<12>& step, std::int64_t& pos, int m, std::int64_t* out) {
#ifdef M42_MIXER_AVX2
  if (UsesAvx2() && RampInRange(step, m)) {
    pos = FillRampPositionsAvx2(pos, step.value, step.delta, m, out);
    step.value += step.delta * m;
    return;
  }
#endif
  for (int j = 0; j < m; ++j) {
    pos += step.Next();
    out[j] = pos;
  }
}

template <int NCH, typename T>
void MixPositionalBlocks(Voice& v, int n, std::int32_t* mix) {  // kind 2
  const T* d = reinterpret_cast<const T*>(v.data);
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  std::int64_t pos = v.position;
  FineRamp<12> step(v.stepCurrent, v.stepTarget, n);
  // Only the ears the pass mixes: each ramp costs a division.
  auto g = EarRamps<16>(v.gainCurrent, v.gainTarget, n, std::make_index_sequence<NCH>{});
  auto dl = EarRamps<32>(v.delayCurrent, v.delayTarget, n, std::make_index_sequence<NCH>{});
  const std::int64_t readable = v.dataBytes / static_cast<std::int64_t>(sizeof(T));
  NearWrap nearWrap[NCH];
  BlockPositions b;
  for (int j0 = 0; j0 < n; j0 += kBlock, mix += kBlock * NCH) {
    const int m = std::min(kBlock, n - j0);
    b.steady = step.delta == 0;
    b.ramp = false;
    if (b.steady) {
      // A steady pitch: the same step every frame; the positions move one way.
      b.step = step.value >> 12;
      b.first = pos + b.step;
      b.filled = false;
      pos += b.step * m;
      b.lo = std::min(b.first, pos);
      b.hi = std::max(b.first, pos);
#ifdef M42_MIXER_AVX2
    } else if (NCH == 2 && sizeof(T) == 2 && gMixerPath == MixerPath::Avx512 && RampInRange(step, m)) {
      // A moving pitch whose steps the AVX-512 window loop sums itself: no
      // step is negative, so the first position bounds the block from below;
      // a sum of floors is at most the floor of the sum, so the values' sum
      // (exact: m values below 2^43) bounds it from above.
      b.ramp = true;
      b.filled = false;
      b.rampPos = pos;
      b.rampValue = step.value;
      b.rampDelta = step.delta;
      b.lo = pos + static_cast<std::int32_t>((step.value + step.delta) >> 12);
      b.hi = pos + ((step.value * m + step.delta * (m * (m + 1) / 2)) >> 12);
      step.value += step.delta * m;
#endif
    } else {
      FillMovingPositions(step, pos, m, b.pos);
      b.filled = true;
      if (v.stepCurrent >= 0 && v.stepTarget >= 0) {
        // No step is negative: the positions only grow.
        b.lo = b.pos[0];
        b.hi = b.pos[m - 1];
      } else {
        b.lo = b.hi = b.pos[0];
        for (int j = 1; j < m; ++j) {
          b.lo = std::min(b.lo, b.pos[j]);
          b.hi = std::max(b.hi, b.pos[j]);
        }
      }
    }
    // Each ear's read positions of the block lie in [lo, hi]: the delay ramp
    // is linear, so its extremes are its first and last values.
    std::int64_t lo[NCH], hi[NCH];
    bool inReach[NCH];
    for (int k = 0; k < NCH; ++k) {
      const std::int64_t firstDelay = (dl[k].value + dl[k].delta) >> 32;
      const std::int64_t lastDelay = (dl[k].value + dl[k].delta * m) >> 32;
      lo[k] = b.lo - std::max(firstDelay, lastDelay);
      hi[k] = b.hi - std::min(firstDelay, lastDelay);
      inReach[k] = hi[k] - lo[k] < len;
    }
    if constexpr (NCH == 2) {
      if (inReach[0] && inReach[1]) {
        const std::int64_t s0 = nearWrap[0](lo[0], len) - lo[0], s1 = nearWrap[1](lo[1], len) - lo[1];
        const EarBlock e0{g[0].value, g[0].delta, dl[0].value, dl[0].delta, s0, len, hi[0] + s0};
        const EarBlock e1{g[1].value, g[1].delta, dl[1].value, dl[1].delta, s1, len, hi[1] + s1};
        MixStereoBlock(d, readable, b, m, e0, e1, mix);
        for (int k = 0; k < 2; ++k) {
          g[k].value += g[k].delta * m;
          dl[k].value += dl[k].delta * m;
        }
        if (b.ramp) pos = b.filled ? b.pos[m - 1] : b.last;
        continue;
      }
    }
    FillPositions(b, m);
    for (int k = 0; k < NCH; ++k) {
      if (inReach[k]) {
        const std::int64_t sk = nearWrap[k](lo[k], len) - lo[k];
        const EarBlock e{g[k].value, g[k].delta, dl[k].value, dl[k].delta, sk, len, hi[k] + sk};
        MixEarBlock(d, b, m, e, mix + k, NCH, k);
        g[k].value += g[k].delta * m;
        dl[k].value += dl[k].delta * m;
      } else {
        // A sample shorter than the block's reach: each position on its own.
        std::int32_t* out = mix + k;
        for (int j = 0; j < m; ++j, out += NCH) {
          const std::int32_t gain = g[k].Next();
          const std::int64_t rp = Wrap(b.pos[j] - dl[k].Next(), len);
          Add(*out, static_cast<std::int64_t>(Interp(d, rp)) * gain);
        }
      }
    }
    if (b.ramp) pos = b.pos[m - 1];
  }
  v.position = pos;
}

template <int NCH, typename T>
void MixPositional(Voice& v, int n, std::int32_t* mix) {  // kind 2
  // One-shot voices end, clamp and stop: the reference loop serves them.
  if (gMixerPath == MixerPath::Reference || !v.loop) {
    MixPositionalReference<NCH, T>(v, n, mix);
  } else {
    MixPositionalBlocks<NCH, T>(v, n, mix);
  }
}

template <int NCH>
void MixRawBytes(Voice& v, int n, std::int32_t* mix) {  // kind 3
  const auto* d = reinterpret_cast<const std::uint8_t*>(v.data);
  // Twice the sample count, but never past the data actually there.
  const std::int64_t limit = std::min<std::int64_t>(2 * static_cast<std::int64_t>(v.count), v.dataBytes) * 4096;
  std::int64_t pos = v.position;
  const std::int32_t step = v.stepCurrent;
  for (int j = 0; j < n; ++j, mix += NCH) {
    pos += step;
    if (pos < 0 || pos >= limit) {
      v.active = 0;
      pos = std::clamp<std::int64_t>(pos, 0, limit - 1);
    }
    const std::int64_t s = (static_cast<std::int32_t>(d[pos >> 12]) - 128) * 256;
    for (int k = 0; k < NCH; ++k) Add(mix[k], s * 4096);
  }
  v.position = pos;
}

inline std::int32_t LayerSample(const std::int16_t* d, std::int64_t pos, std::int32_t layer) {
  const std::int64_t i = (pos >> 12) * 4 + (layer >> 12);
  const std::int32_t frac = static_cast<std::int32_t>(pos & 4095);
  const std::int32_t a = d[i] * 4096 + (d[i + 4] - d[i]) * frac;
  const std::int32_t b = d[i + 1] * 4096 + (d[i + 5] - d[i + 1]) * frac;
  return (a + ((b - a) >> 12) * (layer & 4095)) >> 12;
}

template <int NCH>
void MixLayers(Voice& v, int n, std::int32_t* mix) {  // kind 4
  const std::int16_t* d = v.data;
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  std::int64_t pos = v.position;
  Ramp step(v.stepCurrent, v.stepTarget, n);
  Ramp layer(v.layerCurrent, v.layerTarget, n);
  Ramp g[4] = {Ramp(v.gainCurrent[0], v.gainTarget[0], n), Ramp(v.gainCurrent[1], v.gainTarget[1], n),
               Ramp(v.gainCurrent[2], v.gainTarget[2], n), Ramp(v.gainCurrent[3], v.gainTarget[3], n)};
  for (int j = 0; j < n; ++j, mix += NCH) {
    const std::int32_t st = step.Next();
    const std::int32_t l = std::clamp(layer.Next(), 0, kMaxLayer);
    pos = Wrap(pos + st, len);
    const std::int32_t s = LayerSample(d, pos, l);
    for (int k = 0; k < NCH; ++k) Add(mix[k], static_cast<std::int64_t>(s) * g[k].Next());
  }
  v.position = pos;
}

template <int NCH>
void MixLayersPositional(Voice& v, int n, std::int32_t* mix) {  // kind 5
  const std::int16_t* d = v.data;
  const std::int64_t len = static_cast<std::int64_t>(v.count) * 4096;
  std::int64_t pos = v.position;
  FineRamp<12> step(v.stepCurrent, v.stepTarget, n);
  Ramp layer(v.layerCurrent, v.layerTarget, n);
  FineRamp<16> g[4] = {{v.gainCurrent[0], v.gainTarget[0], n}, {v.gainCurrent[1], v.gainTarget[1], n},
                       {v.gainCurrent[2], v.gainTarget[2], n}, {v.gainCurrent[3], v.gainTarget[3], n}};
  FineRamp<32> dl[4] = {{v.delayCurrent[0], v.delayTarget[0], n}, {v.delayCurrent[1], v.delayTarget[1], n},
                        {v.delayCurrent[2], v.delayTarget[2], n}, {v.delayCurrent[3], v.delayTarget[3], n}};
  for (int j = 0; j < n; ++j, mix += NCH) {
    pos += step.Next();
    const std::int32_t l = std::clamp(layer.Next(), 0, kMaxLayer);
    for (int k = 0; k < NCH; ++k) {
      const std::int32_t gain = g[k].Next();
      const std::int64_t rp = Wrap(pos - dl[k].Next(), len);
      Add(mix[k], static_cast<std::int64_t>(LayerSample(d, rp, l)) * gain);
    }
  }
  v.position = Wrap(pos, len);
}

// Whether a voice's data holds everything its kind reads: one guard sample
// after count samples, or a guard record after count four-layer records.
bool DataFits(const Voice& v) {
  if (!v.data || v.count <= 0) return false;
  const std::int64_t bytes = v.dataBytes;
  switch (v.kind) {
    case 0:
    case 1:
    case 2: return bytes >= (static_cast<std::int64_t>(v.count) + 1) * (v.eightBit ? 1 : 2);
    case 3: return bytes > 0;
    case 4:
    case 5: return !v.eightBit && bytes >= (static_cast<std::int64_t>(v.count) + 1) * 8;
    default: return false;
  }
}

template <int NCH>
void MixVoice(Voice& v, int n, std::int32_t* mix) {
  if (!DataFits(v)) return;
  const bool e8 = v.eightBit != 0;
  switch (v.kind) {
    case 0: e8 ? MixPlain<NCH, std::int8_t>(v, n, mix) : MixPlain<NCH, std::int16_t>(v, n, mix); break;
    case 1: e8 ? MixPanned<NCH, std::int8_t>(v, n, mix) : MixPanned<NCH, std::int16_t>(v, n, mix); break;
    case 2: e8 ? MixPositional<NCH, std::int8_t>(v, n, mix) : MixPositional<NCH, std::int16_t>(v, n, mix); break;
    case 3: MixRawBytes<NCH>(v, n, mix); break;
    case 4: MixLayers<NCH>(v, n, mix); break;
    case 5: MixLayersPositional<NCH>(v, n, mix); break;
    default: break;
  }
}

void CommitTargets() {
  for (Voice& v : VoiceTable) {
    if (!v.active) continue;
    v.stepCurrent = v.stepTarget;
    v.layerCurrent = v.layerTarget;
    for (int k = 0; k < 4; ++k) {
      v.gainCurrent[k] = v.gainTarget[k];
      v.delayCurrent[k] = v.delayTarget[k];
    }
  }
}

// One frame of the mix buffer into 16-bit output, through the echo.
template <int NCH>
void ConvertFrame(const std::int32_t* in, std::int16_t* out) {
  std::int64_t c[NCH];
  for (int k = 0; k < NCH; ++k) c[k] = in[k];
  SoundSysState& s = SoundSys;
  if (s.echoLevel > 0) {
    const int e = s.echoIndex;
    const std::int64_t a = s.echoRing[(e + 3192) % kEchoRingSize] >> 4;
    const std::int64_t b = s.echoRing[(e + 1192) % kEchoRingSize] >> 4;
    std::int64_t ring;
    if constexpr (NCH == 2) {
      c[0] -= 6 * a + 7 * b;
      c[1] -= 4 * a + 8 * b;
      ring = (c[0] + c[1]) >> 1;
    } else {
      c[0] -= 6 * a + 8 * b;
      c[1] -= 5 * a + 7 * b;
      c[2] -= 8 * a + 5 * b;
      c[3] -= 9 * a + 6 * b;
      ring = (c[0] + c[1] + c[2] + c[3]) >> 2;
    }
    s.echoRing[e] = s.echoSwitch ? static_cast<std::int32_t>(std::clamp<std::int64_t>(ring, -0x8000000, 0x7fff000)) : 0;
    s.echoIndex = (e + 1) % kEchoRingSize;
  }
  for (int k = 0; k < NCH; ++k) out[k] = static_cast<std::int16_t>(std::clamp<std::int64_t>(c[k] >> 12, -32768, 32767));
}

template <int NCH>
void ConvertRegion(const std::int32_t*& in, void* region, DWORD bytes) {
  auto* out = static_cast<std::int16_t*>(region);
  const DWORD frames = bytes / (NCH * 2);
  if (SoundSys.echoLevel <= 0) {
    // Without the echo every sample stands alone: one flat loop the
    // compiler runs many samples at a time.
    const DWORD samples = frames * NCH;
    for (DWORD i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(std::clamp(in[i] >> 12, -32768, 32767));
    in += samples;
    return;
  }
  for (DWORD f = 0; f < frames; ++f, in += NCH, out += NCH) ConvertFrame<NCH>(in, out);
}

template <int NCH>
std::int32_t MixPass() {
  SoundSysState& s = SoundSys;
  IDirectSoundBuffer8* b = s.outputBuffer;
  if (!b || !s.mixBuffer) return 0;
  if (s.delaySnap) {
    s.delaySnap = false;
    for (Voice& v : VoiceTable)
      if (v.active) std::memcpy(v.delayCurrent, v.delayTarget, sizeof v.delayCurrent);
  }
  s.voicesMixed = 0;
  const std::int32_t fb = NCH * 2;
  const std::int32_t size = s.outputFrames;
  DWORD play = 0, write = 0;
  HRESULT hr = b->GetCurrentPosition(&play, &write);
  if (FAILED(hr)) return hr;
  std::int32_t g = (static_cast<std::int32_t>(write) - static_cast<std::int32_t>(play)) / fb;
  if (g < 0) g += size;
  if (g > s.cursorGap) s.cursorGap = std::min(g + 32, 8192);
  const std::int32_t p = static_cast<std::int32_t>(play) / fb;
  if (s.lastPlayPosition < 0) {
    s.lastPlayPosition = p;
    CommitTargets();
    return 0;
  }
  std::int32_t n = p - s.lastPlayPosition;
  if (n < 0) n += size;
  n = std::min(n, kMixBufferFrames);
  if (n < 1) {
    s.lastPlayPosition = p;
    return 0;
  }
  std::memset(s.mixBuffer, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n) * NCH);
  for (Voice& v : VoiceTable) {
    if (!v.active || v.inaudible || !v.data) continue;
    ++s.voicesMixed;
    MixVoice<NCH>(v, n, s.mixBuffer);
  }

  b->GetCurrentPosition(&play, &write);
  const std::int64_t sizeBytes = static_cast<std::int64_t>(size) * fb;
  std::int64_t c = static_cast<std::int64_t>(write) + (write < play ? sizeBytes : 0) + ConfigSettings.SampleRate / 200;
  // Whole frames only, or a late pass would write across the channels.
  c = (c + fb - 1) / fb * fb;
  std::int64_t d = (static_cast<std::int64_t>(s.lastPlayPosition) + s.writeAhead + s.cursorGap) * fb;
  std::int32_t dropped = 0;
  if (d < c) {
    s.lateCounter += 2000;
    const std::int32_t late = static_cast<std::int32_t>((c - d) / fb);
    n -= late;
    if (n > 0) {
      dropped = late;
      d = c;
    }
  }
  d %= sizeBytes;
  if (n > 0) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    hr = b->Lock(static_cast<DWORD>(d), static_cast<DWORD>(n * fb), &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
      s.lastPlayPosition = p;
      return hr;
    }
    const std::int32_t* in = s.mixBuffer + static_cast<std::size_t>(dropped) * NCH;
    ConvertRegion<NCH>(in, p1, n1);
    if (p2) ConvertRegion<NCH>(in, p2, n2);
    b->Unlock(p1, n1, p2, n2);
  }
  s.lastPlayPosition = p;
  CommitTargets();
  return n > 0 ? n : 0;
}

bool CpuHasAvx2() {
#ifdef M42_MIXER_AVX2
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool CpuHasAvx512() {
#ifdef M42_MIXER_AVX2
  static const bool has =
      CpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
#else
  return false;
#endif
}

// The fastest loop the processor runs, chosen before the first pass.
const bool gMixerPathChosen = [] {
  gMixerPath = CpuHasAvx512() ? MixerPath::Avx512 : CpuHasAvx2() ? MixerPath::Avx2 : MixerPath::Portable;
  return true;
}();

}  // namespace

bool MixerPathAvailable(MixerPath path) {
  switch (path) {
    case MixerPath::Avx2: return CpuHasAvx2();
    case MixerPath::Avx512: return CpuHasAvx512();
    default: return true;
  }
}

bool SelectMixerPath(MixerPath path) {
  if (!MixerPathAvailable(path)) return false;
  gMixerPath = path;
  return true;
}

MixerPath SelectedMixerPath() { return gMixerPath; }

float PanLobe(float x) {
  if (x > 1.0f) x -= 2.0f;
  if (x < -1.0f) x += 2.0f;
  return std::clamp(1.0f - std::fabs(x), 0.0f, 1.0f);
}

void UpdateVoice3D(int index) {
  if (index < 0 || index >= kVoiceCount) return;
  Voice& v = VoiceTable[index];
  const bool quad = SoundSys.quadMixing;
  const bool positional = v.kind == 2 || v.kind == 5;
  const SoundListener& L = SoundListeners[std::clamp(v.listener, 0, kListenerCount - 1)];
  const Triple c0 = L.orientation.Column(0), c1 = L.orientation.Column(1), c2 = L.orientation.Column(2);
  const Triple pos(v.x, v.y, v.z);

  if (!positional) {
    v.stepTarget = Trunc(static_cast<double>(v.pitchRatio) * 4096.0);
    const float G = std::min(v.volume, 1.0f) * 4096.0f;
    const float left = std::min(1.0f - v.panX, 1.0f), right = std::min(1.0f + v.panX, 1.0f);
    const float front = quad ? std::min(1.0f + v.panY, 1.0f) : 1.0f;
    const float rear = quad ? std::min(1.0f - v.panY, 1.0f) : 1.0f;
    v.gainTarget[0] = Trunc(front * left * G);
    v.gainTarget[1] = Trunc(front * right * G);
    v.gainTarget[2] = Trunc(rear * left * G);
    v.gainTarget[3] = Trunc(rear * right * G);
  } else {
    Triple d = pos - L.position;
    const float dist = d.Length();
    if (dist > 0.001f) d /= dist;
    const float xp = d.Dot(c0), yp = d.Dot(c1), zp = d.Dot(c2);
    const float R = std::max(v.radius, 0.0f);
    const float a = R + dist > 0.0f ? (R / (R + dist)) * (R / (R + dist)) : 0.0f;
    const float K = std::min(a * v.volume, 1.0f) * 4096.0f;
    const float h = std::sqrt(xp * xp + zp * zp);
    float x2 = xp, z2 = zp, I = 0.0f;
    if (h > 0.01f) {
      x2 = xp / h;
      z2 = zp / h;
      I = 1.8508158f * std::acos(std::min(std::fabs(yp), 1.0f));
    }
    float az = std::acos(std::clamp(z2, -1.0f, 1.0f)) * 0.31830987f;
    if (x2 < 0.0f) az = 2.0f - az;
    const float J = (1.0f - I) * 0.33f;
    auto gain = [&](float centre) {
      const float r = PanLobe(centre - az) * I + J;
      return r > 0.0f ? Trunc(K * std::sqrt(r)) : 0;
    };
    if (quad) {
      v.gainTarget[0] = gain(1.75f);
      v.gainTarget[1] = gain(0.25f);
      v.gainTarget[2] = gain(1.25f);
      v.gainTarget[3] = gain(0.75f);
    } else {
      v.gainTarget[0] = gain(1.5f);
      v.gainTarget[1] = gain(0.5f);
    }
  }

  const int checked = positional && !quad ? 2 : 4;
  bool quiet = true;
  for (int k = 0; k < checked; ++k)
    if (v.gainTarget[k] >= kInaudibleGain || v.gainCurrent[k] >= kInaudibleGain) quiet = false;
  if (quiet) {
    v.inaudible = 1;
    if (!v.loop) v.active = 0;
    return;
  }
  if (v.inaudible) {
    v.inaudible = 0;
    if (positional) v.changed = 2;
  }

  if (positional) {
    const float e = SoundSys.earOffset;
    Triple ears[4];
    const int nEars = quad ? 4 : 2;
    if (quad) {
      ears[0] = L.position - c0 * e + c2 * e;
      ears[1] = L.position + c0 * e + c2 * e;
      ears[2] = L.position - c0 * e - c2 * e;
      ears[3] = L.position + c0 * e - c2 * e;
    } else {
      ears[0] = L.position - c0 * e;
      ears[1] = L.position + c0 * e;
    }
    const double F = static_cast<double>(static_cast<float>(v.rate) * v.pitchRatio * 11.906977f);
    auto delayOf = [&](float dist) { return Trunc(std::min(static_cast<double>(dist) * F, double{kDelayCap})); };
    const int shift = quad ? 2 : 1;
    std::int64_t D = 0;
    float di[4] = {};
    for (int k = 0; k < nEars; ++k) {
      di[k] = (pos - ears[k]).Length();
      v.delayTarget[k] = delayOf(di[k]);
      D += (static_cast<std::int64_t>(delayOf(v.earDistance[k])) - v.delayCurrent[k]) >> shift;
    }
    for (int k = 0; k < nEars; ++k) {
      v.delayCurrent[k] = Sat(v.delayCurrent[k] + D);
      v.earDistance[k] = di[k];
    }
    v.position += D;
    v.stepTarget = Trunc(static_cast<double>(v.pitchRatio) * 4096.0);
  }

  if (v.changed == 2) {
    v.stepCurrent = v.stepTarget;
    v.layerCurrent = v.layerTarget;
    for (int k = 0; k < 4; ++k) {
      v.gainCurrent[k] = v.gainTarget[k];
      v.delayCurrent[k] = v.delayTarget[k];
    }
  }
  v.changed = 0;
}

std::int32_t MixStereo() { return MixPass<2>(); }
std::int32_t MixQuad() { return MixPass<4>(); }

void SoundFrameUpdate() {
  SoundSysState& s = SoundSys;
  s.voicesActive = 0;
  if (!ConfigSettings.SoundEnable) return;
  if (s.lateCounter > 2000) {
    s.writeAhead = std::min(s.writeAhead + 1024, 8192);
    s.lateCounter = 1000;
  }
  const DWORD now = timeGetTime();
  const DWORD elapsed = s.lastTick ? now - s.lastTick : 0;
  s.elapsedMs = static_cast<std::int32_t>(std::min<DWORD>(elapsed, 0x7fffffff));
  if (s.lastTick)
    s.lateCounter = static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(s.lateCounter) - elapsed));
  s.lastTick = now;
  const std::int64_t change = 8 * static_cast<std::int64_t>(s.elapsedMs);
  s.echoLevel = static_cast<std::int32_t>(s.echoSwitch ? std::min<std::int64_t>(s.echoLevel + change, 4096)
                                                       : std::max<std::int64_t>(s.echoLevel - change, 0));
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& v = VoiceTable[i];
    if (!v.active) continue;
    ++s.voicesActive;
    if (v.changed || v.is3D) UpdateVoice3D(i);
  }
  if (s.quadMixing)
    MixQuad();
  else
    MixStereo();
}
