// Drawing loaded MOX models: the per-frame set-up and reset of the model
// drawing states, one placed model with its node tree, materials, the two
// blend passes, the dirt layer and its light flares, and single parts of
// effect models (flames).
#pragma once
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <cstdint>

struct MoxModel;
struct ModelMaterial;
struct NodeState;

// 0 both passes, 1 only the solid classes, 2 only the blended classes and the dirt layer.
extern std::int32_t ModelPassMode;

// The states the drawers last set; -1 when not yet set. A drawer changes a
// state only when the cached value differs.
struct ModelStateCacheRecord {
  std::int32_t BlendClass = -1;
  std::int32_t PixelShader = -1;
  std::int32_t AddressFlags = -1;
  std::int32_t Stage2Marker = -1;
};
extern ModelStateCacheRecord ModelStateCache;
void ResetModelStateCache();

// Set by the car viewer while it draws: WorldMtxRaw then has its y axis negated.
extern std::uint8_t FlipNormalY;
// Set by the weather: darkening is weaker (x 0.4 instead of x 0.7) in bright light.
extern std::uint8_t WeatherBrightLight;
// The scenario's environment cube for sampler 9 (null: the device's first
// reflection cube).
extern IDirect3DCubeTexture9* SceneEnvironmentCube;
// Cars show the race's environment map (the race sound's loader sets it:
// off in split screen, else on when EnvMode asks for reflections).
extern std::uint8_t CarReflectionsOn;

// The ten float4 pixel constants of a material (colours in linear light,
// alpha 0.5), before brightness and opacity.
void MaterialShaderConstants(const ModelMaterial& material, bool glass, float out[10][4]);
// The blend class a part is drawn with: class 1 without texture becomes 2;
// below full opacity the solid classes become 1.
int EffectiveBlendClass(const ModelMaterial& material, float opacity);
// Sets the render states of a blend class through the state cache.
void SetModelBlendClass(int blendClass);
// The sampler address mode of the first texture-flags byte (bits 0-1 u, 4-5 v).
void SetModelAddressFlags(std::uint8_t flags);

void BeginModelDrawing();
void EndModelDrawing();

// Draws the model from node (0: the whole model). Nothing for a negative or
// unloaded model index or a node outside the model.
void DrawModelInstance(const Matrix3& rotation, float x, float y, float z, float scale, int modelIndex,
                       float darkening, float blendWeight, const float* light, const NodeState* nodeAngles,
                       int node, int flareList, bool swing, float opacity, bool glass);
void DrawWholeModel(const Matrix3& rotation, float x, float y, float z, float scale, int modelIndex,
                    float darkening, float blendWeight, const float* light, int flareList, bool swing,
                    float opacity);

// Whether a light point of the given kind is lit at the clock (p: the
// instance's phase offset); kind 9 (rotating) counts as lit.
bool ModelLightLit(int kind, float phase, float duty, float clock, float p);
void QueueModelLightFlares(int modelIndex, const Matrix3& rotation, float x, float y, float z, float scale,
                           int flareList);

// Flames: false when the model is not loaded.
bool BeginEffectModelDrawing(int modelIndex);
void DrawEffectModelPart(int modelIndex, const Matrix3& rotation, int part, float x, float y, float z,
                         float widthScale, float lengthScale);

// The goal band: along the orientation's first axis from start to end, 40 units high.
void DrawSpriteQuad(const Matrix3& orientation, float x, float y, float z, float start, float end);

// The colour of an arrow board (r, g, b, a): cyan at zone fade 0, the
// player's ARGB colour at fade 1, blended between; the alpha pulses with
// h = frac(run time - the arrow's radius value), so a zone's arrows light one
// after the other, and is scaled by the global fade level.
struct ArrowColour {
  float R = 0, G = 0, B = 0, A = 0;
};
ArrowColour TrackArrowColour(std::uint32_t playerColour, float zoneFade, float runTime, float arrowRadius,
                             float fadeLevel);
// One arrow board of a track zone with the arrow model (its first mesh part,
// additive, flat colour): nothing for an arrow or model index that does not
// exist, an arrow whose zone index is not below the zone count or a player
// outside 0..7.
void DrawTrackArrows(int arrowIndex, int arrowModelIndex, const Matrix3& orientation, float x, float y, float z,
                     int player);

// True when the sphere at d (relative to the camera) of the given radius lies
// outside the current camera's five frustum planes or beyond 15360 units.
bool ModelCulled(const Triple& d, float radius);
