// What the graphics device uses of other modules: the reset protocol's
// release and restore functions of the vehicles, world, race and front end,
// the texture loader, the fonts and the shader tables. DeviceHooksDefault.cpp
// holds stand-ins for the modules that do not exist yet.
#pragma once
#include "platform/D3D9.h"
#include "graphics/GraphicsDevice.h"
#include "system/Math3D.h"

#include <atomic>
#include <cstdint>

namespace MOSK {
class CMOSKPlayer;
}

// Vehicles and models.
extern IDirect3DTexture9* RotorBlur;  // non-null: the blur exists
void CreateRotorBlur();
void ReleaseRotorBlur();
void ResetTreeBuffers();

// World and traffic.
void PrewarmResources();
extern IDirect3DVertexBuffer9* GrassVertexBuffer;
extern std::int32_t GrassPatchCount;
// The shared world transform and light direction that SetSceneCamera reads.
extern Matrix3 SceneWorldRotation;
extern Triple SceneWorldTranslation;
extern Triple SceneLightDirection;

// Race.
void ResetEffectBuffers();
// The frame's particle budget used so far: the drawing counts it and the
// frame's end clears it, while a race loading on its own thread clears it too.
extern std::atomic<std::int32_t> EffectQuadCount;
constexpr int kSpeedometerTextureCount = 7;
extern IDirect3DTexture9* SpeedometerTextures[kSpeedometerTextureCount];

// Water bump (screenshots and water-bump module).
bool WaterBumpExists();
void CreateWaterBump();
void ReleaseWaterBump();

// Front end: the player whose viewers the reset protocol serves.
MOSK::CMOSKPlayer* DeviceResetPlayer();
void ReleaseVideoBoxTextures(MOSK::CMOSKPlayer* player);
void RestoreVideoBoxTextures(MOSK::CMOSKPlayer* player);
void ReleaseCarViewerTargets();
void RestoreCarViewerTargets();

// The message pump the lost device drains (the main loop's PumpMessages);
// false when the queue is empty.
extern bool (*DeviceMessagePump)();

// Textures.
IDirect3DTexture9* LoadTexture(const char* name, const char* folder, int flag, DWORD* averageColour);
IDirect3DTexture9* CreateSolidTexture(D3DCOLOR colour);
void FillCubeMap(int type, IDirect3DCubeTexture9* cube, float x, float y, float z, bool addAmbient);
extern std::uint8_t PtxSingleLevel;  // the PTX writer's single-level flag

// Fonts.
void MeasureBitmapFont();
struct VectorFontRecord;
extern VectorFontRecord* VectorFont;
VectorFontRecord* LoadVectorFont(const char* path);
void FreeVectorFont(VectorFontRecord* font);  // releases its buffers and the record

// Shader programs (tables ended by an entry without source).
extern const VertexShaderEntry VertexShaderTable[];
extern const PixelShaderEntry PixelShaderTable[];
