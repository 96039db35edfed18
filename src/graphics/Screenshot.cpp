/*
 * Saves the picture on screen to a file. TakeScreenshot builds a dated path and hands it to
 * SaveScreenshot, which sets the extension by window mode and goes on to the windowed or the
 * full-screen path. Both read the front buffer into a system-memory surface, encode it in memory
 * and pass the bytes to WriteWholeFile. The windowed path shares gCapture between shots, so its
 * picture size stays fixed until ResetScreenshotCapture; the full-screen path uses the surface
 * held by GraphicsDevice.
 */
#include "graphics/Screenshot.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/TgaFile.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "system/Config.h"
#include "system/Utilities.h"

#include <cstdio>
#include <cstring>

namespace {

// The windowed capture bitmap: its size is the client size at the first
// windowed screenshot and is kept for the run, like a display bitmap. The
// read-back surface is made per shot so that nothing holds the device.
struct Capture {
  // Width 0 means that no size has been taken yet; SaveWindowed sets both fields together.
  std::uint32_t Width = 0, Height = 0;
};
Capture gCapture;

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12 whatever the alignment of p.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

void SaveWindowed(const char* path) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  if (!gCapture.Width) {
    RECT client{0, 0, 0, 0};
    if (!GetClientRect(GameWindow, &client)) {
      client.right = static_cast<LONG>(GraphicsDevice.PresentParams.BackBufferWidth);
      client.bottom = static_cast<LONG>(GraphicsDevice.PresentParams.BackBufferHeight);
    }
    const LONG w = client.right - client.left, h = client.bottom - client.top;
    // Returning before gCapture is set lets the next shot measure again, for example after a
    // minimised window reported an empty client area.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
    gCapture.Width = static_cast<std::uint32_t>(w);
    gCapture.Height = static_cast<std::uint32_t>(h);
  }
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(dev->CreateOffscreenPlainSurface(gCapture.Width, gCapture.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                              &surface, nullptr)))
    return;
  // A window that has grown since the first capture is cut to the bitmap;
  // one that has shrunk leaves the rest of the bitmap black.
  D3DLOCKED_RECT lr{};
  if (FAILED(dev->GetFrontBufferData(0, surface)) || FAILED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
    surface->Release();
    return;
  }
  std::vector<std::uint32_t> px(static_cast<std::size_t>(gCapture.Width) * gCapture.Height);
  // Rows are copied one by one because Pitch may exceed Width * 4, while EncodeTga32 expects rows
  // without gaps.
  for (std::uint32_t r = 0; r < gCapture.Height; ++r)
    std::memcpy(&px[static_cast<std::size_t>(r) * gCapture.Width],
                static_cast<const std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(r) * static_cast<std::size_t>(lr.Pitch),
                gCapture.Width * 4u);
  surface->UnlockRect();
  surface->Release();
  WriteWholeFile(path, EncodeTga32(gCapture.Width, gCapture.Height, px.data(), 0));
}

void SaveFullScreen(const char* path) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  IDirect3DSurface9* s = GraphicsDevice.ScreenshotSurface;
  // The surface belongs to GraphicsDevice, so this function unlocks it but does not release it.
  if (!dev || !s || FAILED(dev->GetFrontBufferData(0, s))) return;
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT lr{};
  if (FAILED(s->GetDesc(&desc)) || FAILED(s->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return;
  // Encoding has to happen before UnlockRect, since lr.pBits is valid only while the surface is
  // locked.
  const std::vector<std::uint8_t> bmp = EncodeBmp24(desc.Width, desc.Height, lr.pBits, lr.Pitch);
  s->UnlockRect();
  WriteWholeFile(path, bmp);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp24(std::uint32_t width, std::uint32_t height, const void* pixels, int pitch) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked to 16; width 4
  // stays at 12.
  const std::uint32_t rowBytes = (width * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * height;
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
  // row padding and the fields not written below, among them compression 0 for plain pixels.
  std::vector<std::uint8_t> out(54 + static_cast<std::size_t>(imageBytes), 0);
  std::uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h + 2, 54 + imageBytes);
  PutLe32(h + 10, 54);
  PutLe32(h + 14, 40);
  PutLe32(h + 18, width);
  PutLe32(h + 22, height);
  PutLe16(h + 26, 1);
  PutLe16(h + 28, 24);
  PutLe32(h + 34, imageBytes);
  PutLe32(h + 38, 2835);  // 72 dots per inch
  PutLe32(h + 42, 2835);
  for (std::uint32_t r = 0; r < height; ++r) {
    // A positive height in the header means bottom row first, so with height 3 output row 0 comes
    // from source row 2.
    const auto* src = reinterpret_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(height - 1 - r) * static_cast<std::size_t>(pitch);
    std::uint8_t* dst = out.data() + 54 + static_cast<std::size_t>(r) * rowBytes;
    for (std::uint32_t c = 0; c < width; ++c) {
      // A 0xAARRGGBB word lies in memory as blue, green, red, alpha, which is already the BMP
      // order; the fourth byte is dropped.
      dst[3 * c] = src[4 * c];
      dst[3 * c + 1] = src[4 * c + 1];
      dst[3 * c + 2] = src[4 * c + 2];
    }
  }
  return out;
}

void ResetScreenshotCapture() { gCapture = Capture{}; }

// The extension is changed in the caller's buffer, so path names the file actually used after the
// call.
void SaveScreenshot(char* path, std::size_t capacity) {
  if (!path) return;
  if (ConfigSettings.Windowed) {
    if (!ChangeExtension("TGA", path, capacity)) return;
    SaveWindowed(path);
  } else {
    if (!ChangeExtension("BMP", path, capacity)) return;
    SaveFullScreen(path);
  }
}

// The % 100 keeps two digits of the year, 2007 becoming 07, and day 5 of month 3 starts the stamp
// with 0503. Two shots within one second get the same name, and the later one replaces the
// earlier.
std::string ScreenshotName(const SYSTEMTIME& t) {
  char name[256];
  std::snprintf(name, sizeof name, "ScreenShots\\ScrShot_%02d%02d%02d_%02d%02d%02d.TGA", t.wDay, t.wMonth,
                t.wYear % 100, t.wHour, t.wMinute, t.wSecond);
  return name;
}

void TakeScreenshot() {
  // The folder is made on the first shot: a fresh installation has none, and
  // a key that silently writes nothing looks broken.
  CreateDirectoryA("ScreenShots", nullptr);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char path[256];
  // SaveScreenshot edits its path in place, so the name is copied into a writable buffer; in full
  // screen its TGA ending becomes BMP there.
  std::snprintf(path, sizeof path, "%s", ScreenshotName(t).c_str());
  SaveScreenshot(path, sizeof path);
}
