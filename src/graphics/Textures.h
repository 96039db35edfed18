// Textures of the game's own drawing: packed texture files (PTX) with all mip
// levels, solid-colour textures, reflection cube maps computed from the light
// and the sky's colours, and environment cross images copied into a cube.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

// Levels larger than this are dropped while loading (the race loaders lower
// it by the TexRes setting and set it back to 8192 afterwards).
extern std::int32_t TextureResolutionLimit;
// The same cap under the race session's name.
extern std::int32_t& TextureSizeLimit;
// The PTX writer's single-level flag (set while the device loads its fonts).
extern std::uint8_t PtxSingleLevel;

// The colours FillCubeMap reads: set by the scenario and car-viewer loaders.
extern D3DCOLOR SceneSunColor;
extern D3DCOLOR SceneAmbientColor;
extern std::uint8_t WeatherDimFlag;  // weather types 1 to 3

// Direct3D format for a PTX header: 16 bits X1R5G5B5 or DXT1, 24 bits
// X8R8G8B8 or DXT1, 32 bits A8R8G8B8 or DXT5; any other depth UNKNOWN.
D3DFORMAT ChooseTextureFormat(std::uint32_t bitsPerPixel, bool compressed);

// name joined to folder with a backslash (or alone), extension made "PTX",
// then loaded by LoadPtxTexture. The flag is ignored.
IDirect3DTexture9* LoadTexture(const char* name, const char* folder, int flag, DWORD* averageColour);
// A managed texture from a PTX file; null (with a log line) when the file is
// missing, damaged or does not fit the device.
IDirect3DTexture9* LoadPtxTexture(const char* path, DWORD* averageColour);
// 4 x 4 managed A8R8G8B8 texture of one colour.
IDirect3DTexture9* CreateSolidTexture(D3DCOLOR colour);
// The module's cube factory: a 64-edge managed cube (5 levels when the device
// mips cube maps, else 1), or with renderTarget a 128-edge render-target cube.
IDirect3DCubeTexture9* CreateCubeTexture(bool renderTarget);

// Fills every face and level of the cube from the light direction (type 0..4,
// 4 counts as 3); see CubeMaps.cpp.
void FillCubeMap(int type, IDirect3DCubeTexture9* cube, float x, float y, float z, bool addAmbient);
// Samples a 256 x 256 longitude-latitude image (3 bytes per texel, red,
// green, blue; rows from the top) in the direction (x, y, z), bilinear with
// 8-bit fractions; opaque. The axes are those of the cube maps: y up, +z the
// image's centre column, +x a quarter turn to the right of it; the top row
// looks straight up, the bottom row straight down. A zero direction looks
// along +z.
D3DCOLOR SampleLongLatImage(const std::uint8_t* rgb, float x, float y, float z);
// Copies a 192 x 256 vertical-cross TGA into the cube's six faces.
void LoadEnvCubeTga(const char* path, IDirect3DCubeTexture9* cube, bool keepColourAlpha);

// Converts folder\name (a TGA) into folder\name.PTX unless that file is up to
// date, then loads the PTX. Used by the content tools; the game loads PTX only.
IDirect3DTexture9* PackPtxTexture(const char* folder, const char* name, bool compressed, DWORD* averageColour);
