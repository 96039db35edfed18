// STAND-INS until the texture loader, the fonts and the water bump exist:
// each behaves as "nothing loaded". The textures work replaces this file.
#include "graphics/DeviceHooks.h"

// Water bump: the render texture alone.
namespace {
IDirect3DTexture9* gWaterBumpTarget = nullptr;
}
bool WaterBumpExists() { return gWaterBumpTarget != nullptr; }
void CreateWaterBump() {
  if (!gWaterBumpTarget && GraphicsDevice.Device)
    GraphicsDevice.Device->CreateTexture(128, 128, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &gWaterBumpTarget, nullptr);
}
void ReleaseWaterBump() {
  if (gWaterBumpTarget) gWaterBumpTarget->Release();
  gWaterBumpTarget = nullptr;
}

// Textures.
IDirect3DTexture9* LoadTexture(const char*, const char*, int, DWORD* averageColour) {
  if (averageColour) *averageColour = 0;
  return nullptr;
}
IDirect3DTexture9* CreateSolidTexture(D3DCOLOR) { return nullptr; }
void FillCubeMap(int, IDirect3DCubeTexture9*, float, float, float, bool) {}
std::uint8_t PtxSingleLevel = 0;

// Fonts.
void MeasureBitmapFont() {}
VectorFontRecord* VectorFont = nullptr;
VectorFontRecord* LoadVectorFont(const char*) { return nullptr; }
void FreeVectorFont(VectorFontRecord*) {}

