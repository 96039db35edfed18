// Small numeric, colour and text helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers
double FloorFloat(float x);
int FloorToInt(float x);
int CeilToInt(float x);
int RoundToInt(float x);                          // floor(x + 0.5)
// n decimal places (n <= 0: none): (int) ceil / floor(x * 10^n [+ 0.5]).
int CeilScaled(float x, std::int16_t n);
int RoundScaled(float x, std::int16_t n);
int FloorScaled(float x, std::int16_t n);
std::uint32_t NextPowerOfTwo(std::uint32_t n);    // smallest power of two >= n, at least 2 (at most 2^31)
bool IsPowerOfTwo(std::uint32_t n);
std::uint32_t RoundToPowerOfTwo(std::uint32_t n); // nearest power of two (the larger on a tie), at least 1
// Mip levels of a texture from its size down to the level whose smaller side is 4.
int MipLevelsToSide4(std::uint32_t width, std::uint32_t height);
// Ease-in-out on 0..1: a parabola on each half, 0.5 at 0.5.
float EaseInOut(float x);
// Milliseconds since the previous call (the first call counts from 0).
std::uint32_t MillisecondsSinceLastCall();

// Colours are 32-bit ARGB.
void ColorToFloat4(std::uint32_t colour, float out[4]);           // (r, g, b, a) / 255
void ColorToLinear(std::uint32_t colour, float out[4]);           // rgb ^ 2.2, a / 255
void ColorToLinearHalfAlpha(std::uint32_t colour, float out[4]);  // rgb ^ 2.2, 0.5
void ColorToFloat4HalfAlpha(std::uint32_t colour, float out[4]);  // rgb / 255, 0.5
std::uint32_t ColorModulate(std::uint32_t a, std::uint32_t b);     // per channel (a * b) / 255
std::uint32_t ColorModulateRgb(std::uint32_t a, std::uint32_t b);  // the same, alpha of a kept

// Texts
// Replaces what follows the last "." of the file name (after the last
// backslash or slash) by extension, or appends "." and extension when the file name
// has none. The buffer form leaves path unchanged and returns false when the
// result would not fit into capacity bytes with its terminator.
std::string ChangeExtension(const char* extension, std::string_view path);
bool ChangeExtension(const char* extension, char* path, std::size_t capacity);
// Copies src with every blank turned into "_" (and back); the buffer form
// cuts at capacity - 1 characters.
std::string SpacesToUnderscores(std::string_view src);
void SpacesToUnderscores(char* dst, std::size_t capacity, const char* src);
std::string UnderscoresToSpaces(std::string_view src);
// The value of the hexadecimal digits of text, other characters skipped.
std::uint64_t ParseHex64(const char* text);
// Lower-case hexadecimal without leading zeros; 0 gives an empty text.
std::string Hex64ToText(std::uint64_t value);
// UTF-16 to 8-bit text: characters below 32 or from 256 up become 127.
std::string Utf16To8Bit(std::u16string_view text);
std::u16string EightBitToUtf16(std::string_view text);
// The part after the last backslash or ":".
std::string_view FileNamePart(std::string_view path);
// Byte comparison in which only the letters A-Z and a-z match across case
// (the other bytes of Windows-1252 compare as they are): < 0, 0 or > 0.
// Null counts as the empty text.
int CompareNoCase(const char* a, const char* b);
inline bool EqualNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

// Memory trace. The line is formatted but, as in the shipped game, not sent:
// the result is returned for whoever wants it.
void RecordMemoryBaseline();
std::string LogMemoryStatus(const char* label);
