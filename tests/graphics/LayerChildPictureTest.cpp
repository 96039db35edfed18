// A window's child picture (a playing video) is drawn over the device's
// picture at each present of that window, and only when its source has a
// well-formed picture; the device's own presented picture is left alone.
#include "GfxTestWindow.h"

#include "platform/Window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The middle pixel of what the window shows after a present, as 0xRRGGBB.
// The offscreen driver draws the window into a single-buffered surface, so
// what the present drew can still be read.
std::uint32_t WindowMiddle() {
  std::uint8_t rgba[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
}

// The top-left pixel of the picture the device presented last.
std::uint32_t FrontFirstPixel(IDirect3DDevice9* dev) {
  IDirect3DSurface9* shot = nullptr;
  if (dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot, nullptr) != D3D_OK) return 0;
  std::uint32_t px = 0xdeadbeefu;
  D3DLOCKED_RECT lr{};
  if (dev->GetFrontBufferData(0, shot) == D3D_OK && shot->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    px = static_cast<const std::uint32_t*>(lr.pBits)[0];
    shot->UnlockRect();
  }
  shot->Release();
  return px;
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(LayerChildPicture, DrawnAtPresentOnlyWhenTheSourceHasAWellFormedPicture) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "ChildPictureWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "ChildPictureWindow", "child", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* dev = MakeTestDevice(d3d, 32, 32, D3DMULTISAMPLE_NONE, window);
  ASSERT_NE(dev, nullptr) << plat::gfx::LastError();

  std::vector<std::uint8_t> pixels(6 * 4 * 4, 0xC0);
  // The device's picture is 0x204060; the child's pixels are filled with grey.
  struct Row {
    const char* what;
    bool has;
    int width, height, pitch;
    std::uint8_t grey;
    std::uint64_t serial;
    bool shown;
  } rows[] = {
      {"picture", true, 6, 4, 24, 0xC0, 1, true},
      {"new pixels", true, 6, 4, 24, 0x30, 2, true},
      {"other size, wider rows than the picture", true, 4, 4, 24, 0x50, 3, true},
      {"nothing this time", false, 6, 4, 24, 0x70, 4, false},
      {"pitch shorter than a row", true, 6, 4, 20, 0x70, 5, false},
      {"no width", true, 0, 4, 24, 0x70, 6, false},
      {"negative height", true, 6, -1, 24, 0x70, 7, false},
  };
  int sourceCalls = 0;
  for (const Row& r : rows) {
    std::fill(pixels.begin(), pixels.end(), r.grey);
    ASSERT_TRUE(plat::SetChildPicture(window, [&](plat::ChildPicture* p) {
      ++sourceCalls;
      if (!r.has) return false;
      p->pixels = pixels.data();
      p->width = r.width;
      p->height = r.height;
      p->pitch = r.pitch;
      p->serial = r.serial;
      return true;
    }));
    const int before = plat::gfx::ChildPicturesShown(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK) << r.what;
    EXPECT_EQ(plat::gfx::ChildPicturesShown(dev) - before, r.shown ? 1 : 0) << r.what;
    const std::uint32_t grey = r.grey * 0x010101u;
    EXPECT_EQ(WindowMiddle(), r.shown ? grey : 0x204060u) << r.what;
    // The device's own picture is untouched by the child's. (After a
    // discarding present the back buffer's pixels are not defined: the
    // presented picture is read.)
    EXPECT_EQ(FrontFirstPixel(dev) & 0xFFFFFFu, 0x204060u) << r.what;
  }
  EXPECT_EQ(sourceCalls, 7);
  // Cleared: not asked any more.
  plat::ClearChildPicture(window);
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(sourceCalls, 7);

  EXPECT_EQ(dev->Release(), 0u);
  d3d->Release();
  DestroyWindow(window);
  UnregisterClassA("ChildPictureWindow", nullptr);
}

}  // namespace
