// The programs CreateShaders builds: each table ends with an entry without
// source.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/ShaderSources.h"
#include "graphics/shaders/Shaders.h"

// Holds the storage behind the shader handles and the two lists that say which GLSL text fills
// which handle. The handles start out null, and each table row carries a text, the address of the
// handle it belongs to and a flag. CreateShaders walks the rows, so a program reaches the drawing
// code only through a row here: a handle that is defined but has no row stays null. Vertex and
// pixel programs have separate tables because their handle types differ. Rows are tied to handles
// by address, so the order of these definitions need not match the order of the tables.
IDirect3DPixelShader9* LevelPixelShaders[kLevelShaderKindCount] = {};
IDirect3DVertexShader9* LevelVertexShader = nullptr;
// The array is longer than the set of material texts: the pixel table has rows for slots 0 to 7
// only. Code that picks a slot by shader type must expect null from slot 8 on.
IDirect3DPixelShader9* MaterialPixelShaders[kMaterialShaderSlotCount] = {};
IDirect3DVertexShader9* ModelVertexShader = nullptr;
IDirect3DVertexShader9* ModelInstanceVertexShader = nullptr;
IDirect3DVertexShader9* VertexKeyVertexShader = nullptr;
IDirect3DVertexShader9* TwistVertexShader = nullptr;
IDirect3DVertexShader9* DebrisVertexShader = nullptr;
IDirect3DPixelShader9* DirtScratchPixelShader = nullptr;
IDirect3DVertexShader9* SkyVertexShader = nullptr;
IDirect3DPixelShader9* SkyPixelShader = nullptr;
IDirect3DVertexShader9* TreeTrunkVertexShader = nullptr;
IDirect3DVertexShader9* TreeLeafVertexShader = nullptr;
IDirect3DPixelShader9* TreePixelShader = nullptr;
IDirect3DVertexShader9* BillboardVertexShader = nullptr;
IDirect3DPixelShader9* BillboardPixelShader = nullptr;
IDirect3DVertexShader9* GrassVertexShader = nullptr;
IDirect3DPixelShader9* GrassPixelShader = nullptr;
IDirect3DVertexShader9* CloudVertexShader = nullptr;
IDirect3DPixelShader9* CloudPixelShader = nullptr;
IDirect3DVertexShader9* PulledQuadVertexShader = nullptr;
IDirect3DVertexShader9* FlameVertexShader = nullptr;
IDirect3DPixelShader9* FlamePixelShader = nullptr;
IDirect3DVertexShader9* SpriteVertexShader = nullptr;
IDirect3DPixelShader9* SpritePixelShader = nullptr;
IDirect3DVertexShader9* FlatColorVertexShader = nullptr;
IDirect3DPixelShader9* FlatColorPixelShader = nullptr;
IDirect3DVertexShader9* ParticleVertexShader = nullptr;
IDirect3DPixelShader9* ParticlePixelShader = nullptr;
IDirect3DVertexShader9* ShadowDepthVertexShader = nullptr;
IDirect3DVertexShader9* ShadowProjectionVertexShader = nullptr;
IDirect3DPixelShader9* ShadowProjectionPixelShader = nullptr;
// These handles and PrewarmVertexShaderSpare each have their own table row, and those rows name
// the same text, kPrewarmVertexSource. Editing that text therefore changes four programs at once.
IDirect3DVertexShader9* PrewarmVertexShaders[kPrewarmShaderCount] = {};
IDirect3DVertexShader9* VectorFontVertexShader = nullptr;
IDirect3DVertexShader9* RainVertexShader = nullptr;
// Its program adds c25 to the position as an offset, while the two-colour point program reads
// c25.x as the sprite size. The register has to be loaded again when switching between them.
IDirect3DVertexShader9* LevelWaterVertexShader = nullptr;
IDirect3DVertexShader9* TwoColourPointVertexShader = nullptr;
// The alpha of texture 1 decides how much of the vertex colour remains. With alpha 1 in texture 0
// and 0.5 in texture 1, the result lies halfway between the vertex colour and texture 0.
IDirect3DPixelShader9* TwoTextureBlendPixelShader = nullptr;
// The falloff is squared: at texture coordinate (0.75, 0.5) the distance from the centre is 0.5,
// so a quarter of c0 is left.
IDirect3DPixelShader9* SunGlowPixelShader = nullptr;
IDirect3DVertexShader9* PrewarmVertexShaderSpare = nullptr;
IDirect3DPixelShader9* GlowBlurPixelShader = nullptr;
IDirect3DPixelShader9* GlowAveragePixelShader = nullptr;
IDirect3DPixelShader9* GlowBrightPixelShader = nullptr;
IDirect3DPixelShader9* GlowCombinePixelShader = nullptr;
IDirect3DVertexShader9* LevelTexMtxVertexShaders[kLevelTexMtxVariantCount] = {};
// Takes its rim colour from c26, the register the level water program uses for its animation
// offsets. A surface seen edge-on gets c26 + c26.w, one facing the camera just c26.w.
IDirect3DVertexShader9* ModelReflectionVertexShader = nullptr;
// A vertex red of 0.5 leaves the fire colour as it is, since the program doubles it. Red scales
// only the fire's colour, not its alpha, and has no effect once green is 1.
IDirect3DPixelShader9* ExplosionBlendPixelShader = nullptr;
IDirect3DPixelShader9* LevelCubeShadePixelShaders[kLevelCubeShadeCount] = {};
IDirect3DPixelShader9* LevelMixPixelShaders[kLevelMixCount] = {};
IDirect3DPixelShader9* BumpWaterPixelShader = nullptr;

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file. The array carries no count, so the closing row with the null text marks its end and
// new rows must go before it. Some rows read their text pointer from an array defined in another
// source file, so the table may be filled only during start-up. Code that runs before main should
// not walk it, as it could still find it zeroed and take it for empty.
extern const VertexShaderEntry VertexShaderTable[] = {
    {kLevelVertexSource, &LevelVertexShader, true},
    {kSkyVertexSource, &SkyVertexShader, true},
    {kModelVertexSource, &ModelVertexShader, true},
    {kModelInstanceVertexSource, &ModelInstanceVertexShader, true},
    {kVertexKeyVertexSource, &VertexKeyVertexShader, true},
    {kTwistVertexSource, &TwistVertexShader, true},
    {kDebrisVertexSource, &DebrisVertexShader, true},
    {kTreeTrunkVertexSource, &TreeTrunkVertexShader, true},
    {kTreeLeafVertexSource, &TreeLeafVertexShader, true},
    {kBillboardVertexSource, &BillboardVertexShader, true},
    {kGrassVertexSource, &GrassVertexShader, true},
    {kCloudVertexSource, &CloudVertexShader, true},
    {kPulledQuadVertexSource, &PulledQuadVertexShader, true},
    {kFlameVertexSource, &FlameVertexShader, true},
    {kSpriteVertexSource, &SpriteVertexShader, true},
    {kFlatColorVertexSource, &FlatColorVertexShader, true},
    {kParticleVertexSource, &ParticleVertexShader, true},
    {kShadowDepthVertexSource, &ShadowDepthVertexShader, true},
    {kShadowProjectionVertexSource, &ShadowProjectionVertexShader, true},
    {kPrewarmVertexSource, &PrewarmVertexShaders[0], true},
    {kPrewarmVertexSource, &PrewarmVertexShaders[1], true},
    {kPrewarmVertexSource, &PrewarmVertexShaders[2], true},
    {kVectorFontVertexSource, &VectorFontVertexShader, true},
    {kLevelWaterVertexSource, &LevelWaterVertexShader, true},
    {kTwoColourPointVertexSource, &TwoColourPointVertexShader, true},
    {kPrewarmVertexSource, &PrewarmVertexShaderSpare, true},
    {kRainVertexSource, &RainVertexShader, true},
    {kLevelTexMtxVertexSources[0], &LevelTexMtxVertexShaders[0], true},
    {kLevelTexMtxVertexSources[1], &LevelTexMtxVertexShaders[1], true},
    {kLevelTexMtxVertexSources[2], &LevelTexMtxVertexShaders[2], true},
    {kLevelTexMtxVertexSources[3], &LevelTexMtxVertexShaders[3], true},
    {kModelReflectionVertexSource, &ModelReflectionVertexShader, true},
    {nullptr, nullptr, false}};

// Level rows pair text i with handle i, which keeps the shader kind usable as the array index. The
// flag is false only for kind 17, matching kOptionalLevelShaderKind, so the constant and that row
// must change together. Raising a count constant only lengthens the handle array: with 22 level
// kinds, slot 21 would stay null until a text and a row were added. A null pointer inside one of
// the source arrays would look like the closing row and cut off the programs listed after it.
extern const PixelShaderEntry PixelShaderTable[] = {
    {kLevelPixelSources[0], &LevelPixelShaders[0], true},
    {kLevelPixelSources[1], &LevelPixelShaders[1], true},
    {kLevelPixelSources[2], &LevelPixelShaders[2], true},
    {kLevelPixelSources[3], &LevelPixelShaders[3], true},
    {kLevelPixelSources[4], &LevelPixelShaders[4], true},
    {kLevelPixelSources[5], &LevelPixelShaders[5], true},
    {kLevelPixelSources[6], &LevelPixelShaders[6], true},
    {kLevelPixelSources[7], &LevelPixelShaders[7], true},
    {kLevelPixelSources[8], &LevelPixelShaders[8], true},
    {kLevelPixelSources[9], &LevelPixelShaders[9], true},
    {kLevelPixelSources[10], &LevelPixelShaders[10], true},
    {kLevelPixelSources[11], &LevelPixelShaders[11], true},
    {kLevelPixelSources[12], &LevelPixelShaders[12], true},
    {kLevelPixelSources[13], &LevelPixelShaders[13], true},
    {kLevelPixelSources[14], &LevelPixelShaders[14], true},
    {kLevelPixelSources[15], &LevelPixelShaders[15], true},
    {kLevelPixelSources[16], &LevelPixelShaders[16], true},
    {kLevelPixelSources[17], &LevelPixelShaders[17], false},
    {kLevelPixelSources[18], &LevelPixelShaders[18], true},
    {kLevelPixelSources[19], &LevelPixelShaders[19], true},
    {kLevelPixelSources[20], &LevelPixelShaders[20], true},
    {kSkyPixelSource, &SkyPixelShader, true},
    {kMaterialPixelSources[0], &MaterialPixelShaders[0], true},
    {kMaterialPixelSources[1], &MaterialPixelShaders[1], true},
    {kMaterialPixelSources[2], &MaterialPixelShaders[2], true},
    {kMaterialPixelSources[3], &MaterialPixelShaders[3], true},
    {kMaterialPixelSources[4], &MaterialPixelShaders[4], true},
    {kMaterialPixelSources[5], &MaterialPixelShaders[5], true},
    {kMaterialPixelSources[6], &MaterialPixelShaders[6], true},
    {kMaterialPixelSources[7], &MaterialPixelShaders[7], true},
    {kDirtScratchPixelSource, &DirtScratchPixelShader, true},
    {kTreePixelSource, &TreePixelShader, true},
    {kBillboardPixelSource, &BillboardPixelShader, true},
    {kGrassPixelSource, &GrassPixelShader, true},
    {kCloudPixelSource, &CloudPixelShader, true},
    {kFlamePixelSource, &FlamePixelShader, true},
    {kSpritePixelSource, &SpritePixelShader, true},
    {kFlatColorPixelSource, &FlatColorPixelShader, true},
    {kParticlePixelSource, &ParticlePixelShader, true},
    {kShadowProjectionPixelSource, &ShadowProjectionPixelShader, true},
    {kTwoTextureBlendPixelSource, &TwoTextureBlendPixelShader, true},
    {kSunGlowPixelSource, &SunGlowPixelShader, true},
    {kGlowBlurPixelSource, &GlowBlurPixelShader, true},
    {kGlowAveragePixelSource, &GlowAveragePixelShader, true},
    {kGlowBrightPixelSource, &GlowBrightPixelShader, true},
    {kGlowCombinePixelSource, &GlowCombinePixelShader, true},
    {kExplosionBlendPixelSource, &ExplosionBlendPixelShader, true},
    {kLevelCubeShadePixelSources[0], &LevelCubeShadePixelShaders[0], true},
    {kLevelCubeShadePixelSources[1], &LevelCubeShadePixelShaders[1], true},
    {kLevelCubeShadePixelSources[2], &LevelCubeShadePixelShaders[2], true},
    {kLevelMixPixelSources[0], &LevelMixPixelShaders[0], true},
    {kLevelMixPixelSources[1], &LevelMixPixelShaders[1], true},
    {kLevelMixPixelSources[2], &LevelMixPixelShaders[2], true},
    {kLevelMixPixelSources[3], &LevelMixPixelShaders[3], true},
    {kLevelMixPixelSources[4], &LevelMixPixelShaders[4], true},
    {kLevelMixPixelSources[5], &LevelMixPixelShaders[5], true},
    {kLevelMixPixelSources[6], &LevelMixPixelShaders[6], true},
    {kBumpWaterPixelSource, &BumpWaterPixelShader, true},
    {nullptr, nullptr, false}};
