/*
 * Collects small helpers for rounding, powers of two, colours, file names, text conversion and
 * memory logging. They are largely independent, and most work only on their arguments. The
 * exceptions are the millisecond timer, which remembers its last call, and the memory log, which
 * compares against a baseline recorded earlier.
 */
#include "system/Utilities.h"

#include "platform/Memory.h"
#include "platform/Time.h"

#include <cmath>
#include <cstdio>
#include <cstring>

double FloorFloat(float x) { return std::floor(static_cast<double>(x)); }
// Floor rounds down where a plain cast would cut towards zero: -1.5 gives -2, not -1. The result
// must fit an int, here and in the functions below.
int FloorToInt(float x) { return static_cast<int>(std::floor(x)); }
int CeilToInt(float x) { return static_cast<int>(std::ceil(x)); }
// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int RoundToInt(float x) { return static_cast<int>(std::floor(x + 0.5f)); }

namespace {
double Scale(std::int16_t n) { return n <= 0 ? 1.0 : std::pow(10.0, n); }
}  // namespace

// These three return the scaled number and do not divide back: 1.25 with n = 1 becomes 12.5,
// giving 13, 13 and 12. With n at or below zero the scale is 1.
int CeilScaled(float x, std::int16_t n) { return static_cast<int>(std::ceil(x * Scale(n))); }
int RoundScaled(float x, std::int16_t n) { return static_cast<int>(std::floor(x * Scale(n) + 0.5)); }
int FloorScaled(float x, std::int16_t n) { return static_cast<int>(std::floor(x * Scale(n))); }

std::uint32_t NextPowerOfTwo(std::uint32_t n) {
  // Starting at 2 makes 2 the smallest result, even for 0 and 1. The loop stops at the top bit, as
  // another shift would give 0 and never end.
  std::uint32_t p = 2;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8.
bool IsPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::uint32_t RoundToPowerOfTwo(std::uint32_t n) {
  if (n <= 1) return 1;
  std::uint32_t lower = 1;
  while (lower <= n / 2) lower <<= 1;
  // The next power does not fit 32 bits, so everything from here up rounds down.
  if (lower == 0x80000000u) return lower;
  std::uint32_t upper = lower << 1;
  // A tie goes up: 6 lies 2 from both 4 and 8 and gives 8, while 5 gives 4.
  return (n - lower < upper - n) ? lower : upper;
}

// The smaller side decides: 64 x 16 halves 16 to 8 to 4 and gives 3 levels. A side of 4 or less
// gives 1.
int MipLevelsToSide4(std::uint32_t width, std::uint32_t height) {
  std::uint32_t side = width < height ? width : height;
  int levels = 1;
  while (side > 4) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

// Two parabolas meeting at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875. The input is not clamped,
// and past 1 the curve falls again.
float EaseInOut(float x) {
  const float t = 2.0f * x - 1.0f;  // -1..1
  if (t < 0.0f) return 0.5f * (t + 1.0f) * (t + 1.0f);
  return 1.0f - 0.5f * (1.0f - t) * (1.0f - t);
}

// All callers share one time stamp, so each call ends the interval of the previous one, whoever
// made it. The first call returns the timer's value itself.
std::uint32_t MillisecondsSinceLastCall() {
  static std::uint32_t last = 0;
  const std::uint32_t now = timeGetTime();
  // Unsigned subtraction stays right when the timer wraps past 32 bits.
  const std::uint32_t d = now - last;
  last = now;
  return d;
}

namespace {
float Channel(std::uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xffu) / 255.0f; }
}  // namespace

// The top byte goes to out[3] and the others to out[0] to out[2] from high to low: 0x80FF0000
// gives 1, 0, 0 and about 0.5.
void ColorToFloat4(std::uint32_t colour, float out[4]) {
  out[0] = Channel(colour, 16);
  out[1] = Channel(colour, 8);
  out[2] = Channel(colour, 0);
  out[3] = Channel(colour, 24);
}

// The power 2.2 approximates the display curve, so byte 128 becomes about 0.22. Alpha is not a
// light level and stays linear.
void ColorToLinear(std::uint32_t colour, float out[4]) {
  out[0] = std::pow(Channel(colour, 16), 2.2f);
  out[1] = std::pow(Channel(colour, 8), 2.2f);
  out[2] = std::pow(Channel(colour, 0), 2.2f);
  out[3] = Channel(colour, 24);
}

void ColorToLinearHalfAlpha(std::uint32_t colour, float out[4]) {
  ColorToLinear(colour, out);
  out[3] = 0.5f;
}

void ColorToFloat4HalfAlpha(std::uint32_t colour, float out[4]) {
  ColorToFloat4(colour, out);
  out[3] = 0.5f;
}

std::uint32_t ColorModulate(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 32; shift += 8)
    r |= ((((a >> shift) & 0xffu) * ((b >> shift) & 0xffu)) / 255u) << shift;
  return r;
}

// Alpha is taken from a alone; that of b has no effect.
std::uint32_t ColorModulateRgb(std::uint32_t a, std::uint32_t b) {
  return (ColorModulate(a, b) & 0x00ffffffu) | (a & 0xff000000u);
}

std::string ChangeExtension(const char* extension, std::string_view path) {
  // Game paths use backslashes; a slash is taken as a separator too, since
  // no file name holds one.
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  std::string out;
  // A dot before the last separator belongs to a folder: "data.v1\file" with "txt" becomes
  // "data.v1\file.txt". The dot is supplied here, so the extension is passed without one.
  if (dot != std::string_view::npos && dot >= nameStart) out.assign(path.substr(0, dot + 1));
  else out.assign(path).push_back('.');
  out += extension ? extension : "";
  return out;
}

bool ChangeExtension(const char* extension, char* path, std::size_t capacity) {
  if (!path) return false;
  std::string r = ChangeExtension(extension, std::string_view(path, strnlen(path, capacity)));
  // A result that does not fit leaves the path as it was.
  if (r.size() + 1 > capacity) return false;
  std::memcpy(path, r.c_str(), r.size() + 1);
  return true;
}

std::string SpacesToUnderscores(std::string_view src) {
  std::string r(src);
  for (char& c : r)
    if (c == ' ') c = '_';
  return r;
}

void SpacesToUnderscores(char* dst, std::size_t capacity, const char* src) {
  if (!dst || capacity == 0) return;
  std::size_t i = 0;
  if (src)
    for (; src[i] && i + 1 < capacity; ++i) dst[i] = src[i] == ' ' ? '_' : src[i];
  dst[i] = 0;
}

std::string UnderscoresToSpaces(std::string_view src) {
  std::string r(src);
  for (char& c : r)
    if (c == '_') c = ' ';
  return r;
}

// Other characters are skipped, so "0x1F" gives 31. Beyond 16 digits the leading ones are shifted
// out.
std::uint64_t ParseHex64(const char* text) {
  std::uint64_t v = 0;
  if (!text) return 0;
  for (; *text; ++text) {
    const char c = *text;
    if (c >= '0' && c <= '9') v = (v << 4) | static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = (v << 4) | static_cast<std::uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = (v << 4) | static_cast<std::uint64_t>(c - 'A' + 10);
  }
  return v;
}

// The lowest digit comes first, so each new one goes in front. Zero gives an empty text, which
// ParseHex64 reads as 0 again.
std::string Hex64ToText(std::uint64_t value) {
  std::string r;
  while (value) {
    r.insert(r.begin(), "0123456789abcdef"[value & 15u]);
    value >>= 4;
  }
  return r;
}

std::string Utf16To8Bit(std::u16string_view text) {
  std::string r;
  r.reserve(text.size());
  // Keeps one byte per unit; control characters and units from 256 up all become 127, so they
  // cannot be restored.
  for (char16_t c : text) r.push_back((c < 32 || c >= 256) ? static_cast<char>(127) : static_cast<char>(c));
  return r;
}

std::u16string EightBitToUtf16(std::string_view text) {
  std::u16string r;
  r.reserve(text.size());
  // Without the unsigned step a signed char 0xE4 would widen to 0xFFE4.
  for (char c : text) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return r;
}

// The colon covers names such as "C:file". The result points into the caller's text and must not
// outlive it.
std::string_view FileNamePart(std::string_view path) {
  const std::size_t p = path.find_last_of("\\:");
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

int CompareNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    // Returns the byte difference, not just a sign; equal bytes end the loop only at the
    // terminator.
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

namespace {
std::size_t MemoryBaseline = 0;  // available physical memory at start-up
}

void RecordMemoryBaseline() {
  MEMORYSTATUS st;
  GlobalMemoryStatus(&st);
  MemoryBaseline = st.dwAvailPhys;
}

std::string LogMemoryStatus(const char* label) {
  MEMORYSTATUS st;
  GlobalMemoryStatus(&st);
  // Zero when no baseline was recorded, and negative when more memory is free now than then. The
  // figure covers the whole system, so other programs affect it too.
  const long long usedSinceStart =
      MemoryBaseline ? (static_cast<long long>(MemoryBaseline) - static_cast<long long>(st.dwAvailPhys)) / 1024 : 0;
  char line[256];
  std::snprintf(line, sizeof line, "Speicher %s: %u%% belegt, %llu KB frei, %lld KB seit Start\n",
                label ? label : "", static_cast<unsigned>(st.dwMemoryLoad),
                static_cast<unsigned long long>(st.dwAvailPhys / 1024), usedSinceStart);
  return line;
}
