// The handles of the shader set that the drawing parts bind. CreateShaders
// fills them from the tables of ShaderTables.cpp; a handle whose program
// failed (or was never made) is null.
#pragma once
#include "platform/D3D9.h"

// Level geometry: one pixel program per shader kind of a texture chunk.
constexpr int kLevelShaderKindCount = 21;
constexpr int kOptionalLevelShaderKind = 17;  // the one program allowed to fail
extern IDirect3DPixelShader9* LevelPixelShaders[kLevelShaderKindCount];
extern IDirect3DVertexShader9* LevelVertexShader;

// Models: the material programs by shader type (8 made, slots 8-11 null).
constexpr int kMaterialShaderSlotCount = 12;
constexpr int kMaterialShaderTypeCount = 8;
extern IDirect3DPixelShader9* MaterialPixelShaders[kMaterialShaderSlotCount];
extern IDirect3DVertexShader9* ModelVertexShader;          // declaration 2
extern IDirect3DVertexShader9* ModelInstanceVertexShader;  // declaration 7, wear value in set 3.x
extern IDirect3DVertexShader9* VertexKeyVertexShader;      // declaration 8, blends two poses by Anim.x
extern IDirect3DVertexShader9* TwistVertexShader;          // declaration 2, turned about the model's z axis
extern IDirect3DVertexShader9* DebrisVertexShader;         // declaration 3, one matrix per node
extern IDirect3DPixelShader9* DirtScratchPixelShader;

// Sky.
extern IDirect3DVertexShader9* SkyVertexShader;
extern IDirect3DPixelShader9* SkyPixelShader;

// Vegetation.
extern IDirect3DVertexShader9* TreeTrunkVertexShader;
extern IDirect3DVertexShader9* TreeLeafVertexShader;
extern IDirect3DPixelShader9* TreePixelShader;
extern IDirect3DVertexShader9* BillboardVertexShader;
extern IDirect3DPixelShader9* BillboardPixelShader;
extern IDirect3DVertexShader9* GrassVertexShader;
extern IDirect3DPixelShader9* GrassPixelShader;

// Effects, sprites and arrows.
extern IDirect3DVertexShader9* CloudVertexShader;
extern IDirect3DPixelShader9* CloudPixelShader;
extern IDirect3DVertexShader9* PulledQuadVertexShader;  // used with the fixed pixel stages
extern IDirect3DVertexShader9* FlameVertexShader;
extern IDirect3DPixelShader9* FlamePixelShader;
extern IDirect3DVertexShader9* SpriteVertexShader;
extern IDirect3DPixelShader9* SpritePixelShader;
extern IDirect3DVertexShader9* FlatColorVertexShader;
extern IDirect3DPixelShader9* FlatColorPixelShader;
extern IDirect3DVertexShader9* ParticleVertexShader;
extern IDirect3DPixelShader9* ParticlePixelShader;

// Car shadow.
extern IDirect3DVertexShader9* ShadowDepthVertexShader;
extern IDirect3DVertexShader9* ShadowProjectionVertexShader;
extern IDirect3DPixelShader9* ShadowProjectionPixelShader;

// Resource pre-warming: three handles of one minimal program.
constexpr int kPrewarmShaderCount = 3;
extern IDirect3DVertexShader9* PrewarmVertexShaders[kPrewarmShaderCount];

// Rain streaks (fixed pixel stages).
extern IDirect3DVertexShader9* RainVertexShader;

// Vector font.
extern IDirect3DVertexShader9* VectorFontVertexShader;

// The glow filter's four programs (GlowFilter.h), bound by nothing else.
extern IDirect3DPixelShader9* GlowBlurPixelShader;
extern IDirect3DPixelShader9* GlowAveragePixelShader;
extern IDirect3DPixelShader9* GlowBrightPixelShader;
extern IDirect3DPixelShader9* GlowCombinePixelShader;

// Made with the set, bound by no drawing yet: the level program with the
// water coordinates per vertex, two-colour point sprites (declaration 6), a
// blend of two textures over the vertex colour, a sun glow, and a fourth
// handle of the pre-warming program.
extern IDirect3DVertexShader9* LevelWaterVertexShader;
extern IDirect3DVertexShader9* TwoColourPointVertexShader;
extern IDirect3DPixelShader9* TwoTextureBlendPixelShader;
extern IDirect3DPixelShader9* SunGlowPixelShader;
extern IDirect3DVertexShader9* PrewarmVertexShaderSpare;

// Also bound by no drawing yet: four level variants with TexMtx coordinates
// (c40 on) and reflection vectors, the last of them the frame the bump water
// needs (declaration 0); a model variant with a reflection vector and a rim
// colour (declaration 2); an explosion blend of fire, smoke and debris; three
// level programs shaded from a cube map (one with a bump map); seven small
// level programs mixing two to four textures by the vertex colour and a
// bump-mapped water for cards with only the smallest pixel programs.
constexpr int kLevelTexMtxVariantCount = 4;
constexpr int kLevelCubeShadeCount = 3;
constexpr int kLevelMixCount = 7;
extern IDirect3DVertexShader9* LevelTexMtxVertexShaders[kLevelTexMtxVariantCount];
extern IDirect3DVertexShader9* ModelReflectionVertexShader;
extern IDirect3DPixelShader9* ExplosionBlendPixelShader;
extern IDirect3DPixelShader9* LevelCubeShadePixelShaders[kLevelCubeShadeCount];
extern IDirect3DPixelShader9* LevelMixPixelShaders[kLevelMixCount];
extern IDirect3DPixelShader9* BumpWaterPixelShader;
