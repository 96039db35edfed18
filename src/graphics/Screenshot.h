// Screenshots: windowed, the client area as a 32-bit uncompressed TGA;
// in full screen, the front buffer as a BMP. TakeScreenshot makes its
// "ScreenShots" folder; SaveScreenshot writes nothing when the folder of its
// path is missing or the picture cannot be read.
#pragma once
#include "platform/Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Replaces the extension of path (a buffer of capacity bytes) by "TGA" or
// "BMP" and writes the current picture there.
void SaveScreenshot(char* path, std::size_t capacity);
// "ScreenShots\ScrShot_DDMMYY_hhmmss.TGA" from the local time (the folder made
// when missing), then SaveScreenshot.
void TakeScreenshot();
// The dated name TakeScreenshot uses.
std::string ScreenshotName(const SYSTEMTIME& time);

// The BMP file (24 bits, bottom-up rows) of a picture given as 0xAARRGGBB
// words, top row first, rows pitch bytes apart.
std::vector<std::uint8_t> EncodeBmp24(std::uint32_t width, std::uint32_t height, const void* pixels, int pitch);
// Forgets the windowed capture bitmap, so that the next screenshot takes the
// client size of that moment again (tests).
void ResetScreenshotCapture();
