/*
 * Draws models through Direct3D 9, from whole node trees down to single effect parts, sprite quads
 * and track arrows. BeginModelDrawing sets the common state; DrawModelInstance then culls a model,
 * binds its buffers and walks its nodes, solid parts first, blended parts next and the dirt layer
 * last. ModelStateCache remembers what the setters last gave the device so that repeated values
 * are skipped. Code that changes such a state directly has to correct the cache too, or a later
 * setter wrongly skips its call. EndModelDrawing puts back the states that other drawing relies
 * on.
 */
#include "models/ModelDrawing.h"

#include "graphics/DeviceHooks.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/MoxModel.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "system/Utilities.h"
#include "vehicles/CarDrawing.h"
#include "world/ModelDrawList.h"
#include "world/Tracks.h"

#include <cmath>
#include <vector>

// 0 draws solid and blended parts in one call, 1 the solid parts alone, 2 the blended parts and
// the dirt layer alone.
std::int32_t ModelPassMode = 0;
ModelStateCacheRecord ModelStateCache;
std::uint8_t FlipNormalY = 0;
// When set, darkening takes away at most 0.4 of a model's brightness instead of 0.7.
std::uint8_t WeatherBrightLight = 0;
IDirect3DCubeTexture9* SceneEnvironmentCube = nullptr;
std::uint8_t CarReflectionsOn = 1;

namespace {

constexpr float kCullDistance = 15360.0f;

IDirect3DDevice9* Dev() { return GraphicsDevice.Device; }

// Rounding down keeps the result in 0..1 for negative input too: -0.25 gives 0.75.
float Frac(float x) { return x - std::floor(x); }

// In a replay the model animation follows the replay's time, not that of the race.
float AnimationTime() { return ReplayMode ? ReplayTime : RaceTime; }

void SetVS(UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Dev()->SetVertexShaderConstantF(reg, v, 1);
}

// The three rows of a transposed matrix (for Transform3 of the programs).
void SetTransposedRows(UINT reg, const D3DMATRIX& m, UINT rows) {
  D3DMATRIX t;
  Matrix4Transpose(m, t);
  // Each row fills one shader register. Three rows are enough for a world transform, because the
  // fourth row of its transpose is the constant 0, 0, 0, 1.
  Dev()->SetVertexShaderConstantF(reg, &t._11, rows);
}

// Looks at the two lowest bits alone, so a caller can pass flags with higher bits set.
D3DTEXTUREADDRESS AddressOf(int bits) {
  static const D3DTEXTUREADDRESS kTable[4] = {D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR,
                                              D3DTADDRESS_CLAMP};
  return kTable[bits & 3];
}

// The index is not checked here; DrawNodeParts skips materials with a shader type outside the
// table. A cached -1 matches no table index and so forces the next call through.
void SetPixelShaderIndex(int index) {
  if (ModelStateCache.PixelShader == index) return;
  ModelStateCache.PixelShader = index;
  Dev()->SetPixelShader(MaterialPixelShaders[index]);
}

// The node's world constants: c0-c2 the world transform, c3-c5 its rotation
// with unit axes, c20-c23 the world with the camera moved to the origin
// through the rotation-only view-projection (small numbers near the camera).
void SetNodeConstants(const D3DMATRIX& world) {
  SetTransposedRows(0, world, 3);
  D3DMATRIX raw;
  if (FlipNormalY)
    RenormalizedRotationFlipY(raw, world);
  else
    RenormalizedRotation(raw, world);
  SetTransposedRows(3, raw, 3);
  D3DMATRIX relative = world;
  const Triple& c = CurrentCamera->Position;
  relative._41 -= c.x;
  relative._42 -= c.y;
  relative._43 -= c.z;
  D3DMATRIX wvp;
  // The matrix used here holds no camera position, so this subtraction belongs to it. With the
  // full view-projection the camera would be taken off twice.
  Matrix4Multiply(SceneCamera.RotationViewProjection, wvp, relative);
  SetTransposedRows(20, wvp, 4);
}

void SetMaterialTextures(const ModelMaterial& m) {
  IDirect3DDevice9* dev = Dev();
  for (DWORD s = 0; s < 3; ++s) {
    IDirect3DTexture9* t = m.Textures[s];
    // A missing texture gets a neutral one, a flat normal map on stage 1 and white elsewhere, so
    // that the part does not show a texture left by the material before it.
    if (!t) t = s == 1 ? GraphicsDevice.FlatNormal : GraphicsDevice.SolidWhite;
    dev->SetTexture(s, t);
  }
}

void DrawPart(const MoxModel& model, const ModelMeshPart& part) {
  // LastVertex is inclusive, hence the + 1 below: vertices 10 to 13 are a range of 4. A part
  // without faces or with a reversed range is skipped.
  if (part.FaceCount <= 0 || part.LastVertex < part.FirstVertex) return;
  Dev()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(part.FirstVertex),
                              static_cast<UINT>(part.LastVertex - part.FirstVertex + 1),
                              static_cast<UINT>(part.FirstFace) * 3u, static_cast<UINT>(part.FaceCount));
  GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(part.FaceCount);
  (void)model;
}

// Checks a part's material, face range and vertex range against the model before it is drawn. The
// face sum is made in 64 bits so that two large values cannot wrap and pass.
bool PartInModel(const MoxModel& model, const ModelMeshPart& part) {
  return part.MaterialIndex >= 0 && part.MaterialIndex < static_cast<int>(model.Materials.size()) &&
         part.FirstFace >= 0 && part.FaceCount >= 0 &&
         static_cast<std::int64_t>(part.FirstFace) + part.FaceCount <= model.FaceCount && part.FirstVertex >= 0 &&
         part.LastVertex < model.VertexCount;
}

// The values that stay the same during one walk of the tree. Pass is 0 for solid and 1 for blended
// parts. Angles is indexed by node number and may be null. Single draws the start node alone, with
// the given matrix as its world matrix.
struct NodeDrawArgs {
  MoxModel* Model;
  int Pass;
  float Brightness;
  const NodeState* Angles;
  bool Single;
  bool Swing;
  float Opacity;
  bool Glass;
};

void DrawNodeParts(const NodeDrawArgs& a, const ModelNode& node, const D3DMATRIX& world) {
  const MoxModel& model = *a.Model;
  SetNodeConstants(world);
  // Brightness scales three colours directly and constants 2 and 6 by its cube, so those fade much
  // faster: at 0.5 they keep 0.125. Constants 1 and 4 are not darkened.
  const float b = a.Brightness, b3 = b * b * b;
  for (int i = node.FirstPart; i < node.FirstPart + node.PartCount && i < static_cast<int>(model.Parts.size());
       ++i) {
    const ModelMeshPart& part = model.Parts[static_cast<size_t>(i)];
    if (!PartInModel(model, part)) continue;
    const ModelMaterial& m = model.Materials[static_cast<size_t>(part.MaterialIndex)];
    const int shader = m.MatClass[1];
    if (shader >= kMaterialShaderTypeCount) continue;
    const bool solid = IsSolidBlendClass(m.MatClass[2]);
    // The split goes by the material's own class, not by EffectiveBlendClass. A solid part that
    // opacity makes translucent is therefore still drawn in pass 0, and no part is drawn in both
    // passes.
    if (solid != (a.Pass == 0)) continue;
    SetMaterialTextures(m);
    SetModelAddressFlags(m.TexFlags[0]);
    SetPixelShaderIndex(shader);
    float c[10][4];
    MaterialShaderConstants(m, a.Glass, c);
    for (int k = 0; k < 3; ++k) {
      c[0][k] *= b;
      c[3][k] *= b;
      c[5][k] *= b;
      c[2][k] *= b3;
      c[6][k] *= b3;
    }
    c[0][3] *= a.Opacity;
    Dev()->SetPixelShaderConstantF(0, &c[0][0], 10);
    SetModelBlendClass(EffectiveBlendClass(m, a.Opacity));
    DrawPart(model, part);
  }
}

struct PendingNode {
  int Node;
  D3DMATRIX Parent;
};

// Walks the tree from the node: first child with this node's world matrix,
// next sibling with the same parent. An explicit stack and a visit budget of
// the node count keep a damaged tree (cycles, deep chains) from looping or
// exhausting the stack.
void DrawModelNodes(const NodeDrawArgs& a, const D3DMATRIX& parentMatrix, int first) {
  MoxModel& model = *a.Model;
  const int count = static_cast<int>(model.Nodes.size());
  // DrawDirtNodes reads the world matrices stored by this walk. With pass mode 1 no dirt layer
  // follows, so nothing is stored.
  const bool keepWorld = model.HasDirtLayer && model.ScratchTexture && ModelPassMode != 1;
  std::vector<PendingNode> stack;
  stack.push_back({first, parentMatrix});
  int budget = count;
  while (!stack.empty()) {
    PendingNode p = stack.back();
    stack.pop_back();
    // The budget goes down for valid nodes alone. A tree without cycles visits a node once and
    // never runs out.
    if (p.Node < 0 || p.Node >= count || budget-- <= 0) continue;
    ModelNode& node = model.Nodes[static_cast<size_t>(p.Node)];
    // Pushed before the hidden test, so hiding a node does not hide its siblings. The child is
    // pushed later and so is popped first, which finishes a subtree before the next sibling.
    if (!a.Single && node.NextSibling >= 0) stack.push_back({node.NextSibling, p.Parent});
    bool animated = false;
    const NodeState* st = nullptr;
    if (a.Angles && node.Kind() != 0) {
      st = &a.Angles[p.Node];
      if (st->Flags & 1u) continue;  // hidden with its subtree
      // Flag 2 counts as animated even with three zeros, because Angles[1] is then a scale and
      // zero has a meaning of its own.
      animated = st->Angles[0] != 0 || st->Angles[1] != 0 || st->Angles[2] != 0 || (st->Flags & 2u);
    } else if (!a.Angles && a.Swing && p.Node != 0) {
      animated = true;
    }
    if (node.PartCount == 0) continue;
    D3DMATRIX world;
    if (a.Single) {
      // The start node's own local matrix is left out: the caller's placement is already that of
      // the node.
      world = p.Parent;
    } else {
      D3DMATRIX local = node.LocalMatrix;
      if (animated) {
        D3DMATRIX r;
        if (st) {
          if (st->Flags & 2u) {
            EulerToMatrix4(r, st->Angles[0], 0.0f, st->Angles[2]);
            // With flag 2 the second value is a length and not an angle: it stretches the node
            // along its y axis, whose image is row 1, and the turn about y stays 0.
            for (int k = 0; k < 4; ++k) r.m[1][k] *= st->Angles[1];
          } else {
            EulerToMatrix4(r, st->Angles[0], st->Angles[1], st->Angles[2]);
          }
        } else {
          // A triangle wave from 0 to 1 and back for each unit of time: fractions 0.25 and 0.75
          // both give 0.5. Adding the parent's x and z lets copies at different places swing out
          // of step.
          float t = 2.0f * Frac(AnimationTime() + p.Parent._41 + p.Parent._43);
          if (t > 1.0f) t = 2.0f - t;
          const float* lim = node.RotationLimits;
          EulerToMatrix4(r, (1 - t) * lim[0] + t * lim[1], (1 - t) * lim[2] + t * lim[3],
                         (1 - t) * lim[4] + t * lim[5]);
        }
        D3DMATRIX turned;
        // The turn is applied before the local matrix, so the node turns about its own origin and
        // keeps its place on the parent.
        Matrix4Multiply(node.LocalMatrix, turned, r);
        local = turned;
      }
      Matrix4Multiply(p.Parent, world, local);
    }
    if (keepWorld) node.WorldMatrix = world;
    DrawNodeParts(a, node, world);
    if (!a.Single && node.FirstChild >= 0) stack.push_back({node.FirstChild, world});
  }
}

// Needs no parent matrices, since DrawModelNodes has stored the world matrix of the nodes it drew.
// That walk has to come first, with the same start node and states.
void DrawDirtNodes(MoxModel& model, int first, const NodeState* angles, bool single) {
  const int count = static_cast<int>(model.Nodes.size());
  std::vector<int> stack{first};
  int budget = count;
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (n < 0 || n >= count || budget-- <= 0) continue;
    const ModelNode& node = model.Nodes[static_cast<size_t>(n)];
    if (!single && node.NextSibling >= 0) stack.push_back(node.NextSibling);
    if (angles && node.Kind() != 0) {
      const NodeState& st = angles[n];
      // A node that is hidden, turned or stretched gets no dirt, and neither does its subtree. Its
      // siblings are already on the stack.
      if (st.Flags || st.Angles[0] != 0 || st.Angles[1] != 0 || st.Angles[2] != 0) continue;
    }
    if (!single && node.FirstChild >= 0) stack.push_back(node.FirstChild);
    // Set at the first dirty part, so a node without one costs no constant upload.
    bool constantsSet = false;
    for (int i = node.FirstPart; i < node.FirstPart + node.PartCount && i < static_cast<int>(model.Parts.size());
         ++i) {
      const ModelMeshPart& part = model.Parts[static_cast<size_t>(i)];
      if (!PartInModel(model, part)) continue;
      if (!(model.Materials[static_cast<size_t>(part.MaterialIndex)].MatClass[3] & kMatFlagDirt)) continue;
      if (!constantsSet) SetNodeConstants(node.WorldMatrix);
      constantsSet = true;
      DrawPart(model, part);
    }
  }
}

// Draws the dirty parts a second time, blended over the surfaces just drawn. The index buffer and
// stream 0 are still those bound by DrawModelInstance; stream 1 adds 4 bytes of weights for each
// vertex.
void DrawDirtLayer(MoxModel& model, int node, const NodeState* angles, bool single) {
  IDirect3DDevice9* dev = Dev();
  SetModelBlendClass(1);
  dev->SetStreamSource(1, model.DirtWeights, 0, 4);
  dev->SetVertexDeclaration(VertexDeclarations[7]);
  dev->SetVertexShader(ModelInstanceVertexShader);
  dev->SetPixelShader(DirtScratchPixelShader);
  const float s = std::sqrt(model.DirtAmount > 0 ? model.DirtAmount : 0.0f);
  float k = 0.0f;
  // Any dirt starts at a visible level and the square root lifts small amounts: 0.25 gives a root
  // of 0.5 and a level of 0.5, and from 1 on it stays at 0.8. Without a dirt texture the level is
  // 0.
  if (model.DirtTexture && s != 0.0f) k = s > 1.0f ? 0.8f : s * 0.6f + 0.2f;
  const float dirtVals[4] = {k, k, k, 0.9f};
  dev->SetPixelShaderConstantF(0, dirtVals, 1);
  dev->SetTexture(0, model.ScratchTexture);
  dev->SetTexture(1, model.DirtTexture);
  for (DWORD st = 0; st < 2; ++st) {
    dev->SetSamplerState(st, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(st, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  DrawDirtNodes(model, node, angles, single);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetVertexShader(ModelVertexShader);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // Shaders, textures, address modes and blending were changed past the cache here, so its values
  // no longer describe the device.
  ResetModelStateCache();
}

}  // namespace

void ResetModelStateCache() { ModelStateCache = ModelStateCacheRecord{}; }

// Fills the ten pixel shader constants of a material: 0 to 6 the colours, 7 the specular
// properties, 8 the fall-off and 9 the Fresnel values. The percentages become factors here;
// brightness and opacity are applied later by DrawNodeParts.
void MaterialShaderConstants(const ModelMaterial& m, bool glass, float out[10][4]) {
  std::uint32_t colours[7] = {m.Diffuse, m.Ambient, m.Specular, m.Specular2, m.Reflect2, m.XDiffuse, m.XSpecular};
  if (glass && (m.ShatterGlass & 1)) {
    // Broken glass gets a white diffuse and a dark grey ambient colour and loses the other five.
    colours[0] = 0xFFFFFFFFu;
    colours[1] = 0x404040u;
    for (int i = 2; i < 7; ++i) colours[i] = 0;
  }
  for (int i = 0; i < 7; ++i) ColorToLinearHalfAlpha(colours[i], out[i]);
  // Alpha is a percentage of transparency: 30 gives 0.7. A material of blend class 0 ignores it
  // and stays opaque.
  out[0][3] = m.MatClass[2] != 0 ? 1.0f - static_cast<float>(m.Alpha) * 0.01f : 1.0f;
  const float s0 = m.SpecProps[0] * 0.01f, s2 = m.SpecProps[2] * 0.01f;
  // The cube gives fine steps at the low end: a property of 0 gives 1, 50 gives 13.5 and 100 gives
  // 101. The added 1 keeps the result from falling below 1 for values from 0 up.
  out[7][0] = s0 * s0 * s0 * 100.0f + 1.0f;
  out[7][1] = m.SpecProps[1] * 0.01f + 1.0f;
  out[7][2] = s2 * s2 * s2 * 20.0f + 1.0f;
  out[7][3] = 0.0f;
  out[8][0] = m.FallOff[0] * 0.01f;
  out[8][1] = 1.0f - m.FallOff[0] * 0.01f;
  out[8][2] = m.FallOff[1] * 0.2f;
  out[8][3] = 0.0f;
  const float f0 = m.Fresnel[0] * 0.01f, f2 = m.Fresnel[2] * 0.01f;
  // The first two values share out f2 between them: with f0 0.2 and f2 0.5 they are 0.1 and 0.4.
  out[9][0] = f2 * f0;
  out[9][1] = f2 * (1.0f - f0);
  out[9][2] = m.Fresnel[1] * 0.2f;
  out[9][3] = f2;
}

// Blend class to draw with. The order of the two rules matters: a class that becomes 1 through
// opacity is not turned into 2 afterwards, so shader type 0 with class 0 at opacity 0.5 ends as 1.
int EffectiveBlendClass(const ModelMaterial& m, float opacity) {
  int c = m.MatClass[2];
  if (c == 1 && m.MatClass[1] == 0) c = 2;
  if (opacity < 1.0f && (c == 0 || c == 4)) c = 1;
  return c;
}

// Class 0 is opaque, 1 blends by alpha, 2 adds the source unscaled over the dimmed background, 3
// adds the source scaled by alpha and 4 is opaque with an alpha test. Any other number leaves the
// state as it is.
void SetModelBlendClass(int c) {
  if (c < 0 || c > 4 || ModelStateCache.BlendClass == c) return;
  ModelStateCache.BlendClass = c;
  IDirect3DDevice9* dev = Dev();
  static const DWORD kSource[5] = {D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE};
  static const DWORD kDest[5] = {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE,
                                 D3DBLEND_ZERO};
  const bool blended = c >= 1 && c <= 3;
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blended);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, c == 4);
  dev->SetRenderState(D3DRS_SRCBLEND, kSource[c]);
  dev->SetRenderState(D3DRS_DESTBLEND, kDest[c]);
  // Blended surfaces leave the depth buffer alone, so they do not hide what is drawn behind them
  // later.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, !blended);
}

// Bits 0 and 1 choose the mode for u, bits 4 and 5 that for v: 0x31 wraps u and clamps v. The
// other bits are masked off so that they cannot cause needless changes.
void SetModelAddressFlags(std::uint8_t flags) {
  const int f = flags & 0x33;
  if (ModelStateCache.AddressFlags == f) return;
  ModelStateCache.AddressFlags = f;
  for (DWORD s = 0; s < 3; ++s) {
    Dev()->SetSamplerState(s, D3DSAMP_ADDRESSU, AddressOf(f));
    Dev()->SetSamplerState(s, D3DSAMP_ADDRESSV, AddressOf(f >> 4));
  }
}

// Has to run before DrawModelInstance, which relies on the shader, vertex declaration, samplers
// and light set here. CurrentCamera must be set. The cache is cleared first, because other drawing
// may have changed the device since.
void BeginModelDrawing() {
  IDirect3DDevice9* dev = Dev();
  if (!dev) return;
  ResetModelStateCache();
  const Triple& c = CurrentCamera->Position;
  SetVS(24, c.x, c.y, c.z, 1.0f);
  const float light[4] = {SceneLightDirection.x, SceneLightDirection.y, SceneLightDirection.z, 0.0f};
  dev->SetPixelShaderConstantF(16, light, 1);
  dev->SetVertexShader(ModelVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // Blend class 4 uses this threshold: pixels with an alpha below 128 of 255 are dropped.
  dev->SetRenderState(D3DRS_ALPHAREF, 128);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  SetSrgbMask(0x10205);
  for (DWORD s = 0; s < 3; ++s) {
    dev->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // Outside the image, stage 1 reads as a normal pointing straight out, so the surface stays
    // flat there; the other stages read transparent black.
    dev->SetSamplerState(s, D3DSAMP_BORDERCOLOR, s == 1 ? 0x808080FFu : 0u);
  }
  IDirect3DCubeTexture9* cube = SceneEnvironmentCube ? SceneEnvironmentCube : GraphicsDevice.ReflectionCubes[0];
  // The live environment map replaces the fixed cube only if it was rendered in this frame, so no
  // outdated surroundings show. A reflection camera keeps the fixed cube.
  if (CarReflectionsOn && ConfigSettings.EnvMode && EnvironmentMapInfo.RenderedThisFrame && EnvironmentMapInfo.Cube &&
      !CurrentCamera->Reflection)
    cube = EnvironmentMapInfo.Cube;
  dev->SetTexture(9, cube);
  dev->SetSamplerState(9, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(9, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(9, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(9, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(9, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(9, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
}

// Unbinds the three material textures and returns blending, depth writing and address modes to
// plain values. The cache is not cleared, so its setters can be relied on again after the next
// BeginModelDrawing.
void EndModelDrawing() {
  IDirect3DDevice9* dev = Dev();
  if (!dev) return;
  for (DWORD s = 0; s < 3; ++s) {
    dev->SetTexture(s, nullptr);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetStreamSource(1, nullptr, 0, 0);
}

// Tests a bounding sphere whose centre is given relative to the camera. The side planes pass
// through the camera, so a dot product is the distance: -50 with a radius of 40 is outside, with
// 60 it is kept. The far limit looks at the centre alone.
bool ModelCulled(const Triple& d, float radius) {
  const Camera& cam = *CurrentCamera;
  for (const Triple& n : cam.SidePlaneNormals)
    if (d.Dot(n) < -radius) return true;
  if (d.Dot(cam.ViewAxis) < -radius) return true;
  return d.LengthSquared() > kCullDistance * kCullDistance;
}

// Draws a model, or with a node other than 0 that node alone. The cheap rejections come first,
// before any device state is touched.
void DrawModelInstance(const Matrix3& rotation, float x, float y, float z, float scale, int modelIndex,
                       float darkening, float blendWeight, const float* light, const NodeState* nodeAngles,
                       int node, int flareList, bool swing, float opacity, bool glass) {
  MoxModel* model = ModelAt(modelIndex);
  IDirect3DDevice9* dev = Dev();
  if (!model || !dev || node < 0 || node >= static_cast<int>(model->Nodes.size())) return;
  if (ModelPassMode == 1 && model->SolidPartCount <= 0) return;
  if (ModelPassMode == 2 && model->BlendedPartCount <= 0 && model->DirtState == 0) return;
  const Triple d = Triple(x, y, z) - CurrentCamera->Position;
  if (ModelCulled(d, scale * model->Radius)) return;
  // Queued after the culling, so a model out of view adds no flares, and for the whole model
  // alone, so drawing single nodes does not add them again.
  if (node == 0) QueueModelLightFlares(modelIndex, rotation, x, y, z, scale, flareList);

  // Full darkening leaves a brightness of 0.3, or 0.6 in bright weather.
  const float brightness = 1.0f - darkening * (WeatherBrightLight ? 0.4f : 0.7f);
  dev->SetIndices(model->IndexBuffer);
  dev->SetStreamSource(0, model->VertexBuffer, 0, kMoxVertexSize);
  const bool pose = model->PoseBlend && model->PoseVertices2 && model->PoseVertices3;
  if (pose) {
    dev->SetVertexDeclaration(VertexDeclarations[8]);
    dev->SetVertexShader(VertexKeyVertexShader);
    // The sign of the weight chooses the target pose and its size how far to blend: -0.4 goes 0.4
    // of the way with PoseVertices2.
    dev->SetStreamSource(2, blendWeight >= 0 ? model->PoseVertices3 : model->PoseVertices2, 0,
                         kMoxPoseVertexSize);
    const float w = std::fabs(blendWeight);
    SetVS(26, w, w, w, w);
  } else if (model->ArmsBend) {
    // The twist program's own registers: c25 (1 / -minimum z, turn), c27 and
    // c28 the sine and cosine series of a turn in -0.5..0.5, c40-c41 the
    // texture transform.
    dev->SetVertexDeclaration(VertexDeclarations[2]);
    dev->SetVertexShader(TwistVertexShader);
    const float minZ = model->BoxMin[2];
    // A box that starts at z = 0 would divide by zero; the factor is then 0.
    SetVS(25, minZ != 0.0f ? -1.0f / minZ : 0.0f, blendWeight, 0, 0);
    SetVS(26, 0, 0, 0, 0);
    SetVS(27, 6.2745099f, -40.993465f, 76.967323f, -53.542484f);
    SetVS(28, 1.0f, -19.555555f, 60.444443f, -56.888889f);
    SetVS(29, 0.5f, 0.15915494f, 3.1415927f, 1.0f);
    SetVS(40, 1, 0, 0, 0);
    SetVS(41, 0, 1, 0, 0);
  }
  if ((pose || model->ArmsBend) && ModelStateCache.Stage2Marker != -1) {
    dev->SetTexture(2, GraphicsDevice.SolidWhite);
    ModelStateCache.Stage2Marker = -1;
    model->TextureMarker = -1;
  }
  D3DMATRIX world;
  MakeWorldMatrix(world, rotation, x, y, z, scale);
  SetVS(30, light ? light[0] : 0.0f, light ? light[1] : 0.0f, light ? light[2] : 0.0f, 0.0f);

  NodeDrawArgs args{model, 0, brightness, nodeAngles, node != 0, swing, opacity, glass};
  // Solid parts fill the depth buffer first, so the blended ones mix with the finished surfaces
  // and are hidden behind them.
  if (model->SolidPartCount > 0 && ModelPassMode != 2) DrawModelNodes(args, world, node);
  // DirtState alone also starts this walk, since with pass mode 2 it is the one that stores the
  // matrices for the dirt layer.
  if ((model->BlendedPartCount > 0 || model->DirtState) && ModelPassMode != 1) {
    args.Pass = 1;
    DrawModelNodes(args, world, node);
  }
  dev->SetStreamSource(2, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  // Plain models do not choose a vertex shader themselves, so the common one has to be back in
  // place for the next model.
  if (pose || model->ArmsBend) {
    dev->SetVertexDeclaration(VertexDeclarations[2]);
    dev->SetVertexShader(ModelVertexShader);
  }
  if (model->DirtWeights && ModelPassMode != 1 &&
      (model->DirtState || (model->DirtTexture && model->DirtAmount > 0.0f)))
    DrawDirtLayer(*model, node, nodeAngles, node != 0);
}

void DrawWholeModel(const Matrix3& rotation, float x, float y, float z, float scale, int modelIndex,
                    float darkening, float blendWeight, const float* light, int flareList, bool swing,
                    float opacity) {
  DrawModelInstance(rotation, x, y, z, scale, modelIndex, darkening, blendWeight, light, nullptr, 0, flareList,
                    swing, opacity, false);
}

// Kinds 7 and 9 are steady. Kind 8 is lit for the duty share of each unit of time: with phase
// 0.25, duty 0.5 and p 0, clock 0.5 gives 0.25, lit, and clock 0.9 gives 0.65, dark.
bool ModelLightLit(int kind, float phase, float duty, float clock, float p) {
  if (kind == 7 || kind == 9) return true;
  if (kind == 8) return Frac(clock - phase - p) < duty;
  return false;
}

void QueueModelLightFlares(int modelIndex, const Matrix3& rotation, float x, float y, float z, float scale,
                           int flareList) {
  const MoxModel* model = ModelAt(modelIndex);
  if (!model || flareList < 1 || model->LightPoints.empty() || ModelPassMode == 2) return;
  // An offset from the model's place, so that copies do not blink together: coordinates adding up
  // to 150 give 0.5.
  const float p = Frac((x + y + z) * 0.01f);
  const float clock = AnimationTime();
  for (const ModelLightPoint& l : model->LightPoints) {
    if (l.Flags & kLightPointHidden) continue;
    if (!ModelLightLit(l.Kind, l.Phase, l.Duty, clock, p)) continue;
    Triple dir = l.Direction();
    if (l.Kind == 9) {
      // Kind 9 sweeps its beam round in the plane of its two axes. Phase is in degrees, and
      // 12.5664 is two full turns for each unit of time.
      const float a = l.Phase * 0.0174533f - clock * 12.5664f;
      dir = l.Direction() * std::cos(a) + l.Axis2() * std::sin(a);
    }
    // Scale moves the light with the model's size, but the direction is just rotated and keeps its
    // length.
    const Triple pos = Triple(x, y, z) + (rotation * l.RestPosition) * scale;
    const Triple wd = rotation * dir;
    RaceLinks.QueueFlare(-1, flareList, pos.x, pos.y, pos.z, wd.x, wd.y, wd.z, scale * l.Size, l.Colour);
  }
}

// Binds the model and the flame shaders for the DrawEffectModelPart calls that follow. They bind
// no buffers themselves, so they have to name the same model, and must not follow a false result.
bool BeginEffectModelDrawing(int modelIndex) {
  const MoxModel* model = ModelAt(modelIndex);
  IDirect3DDevice9* dev = Dev();
  if (!model || !dev) return false;
  dev->SetIndices(model->IndexBuffer);
  dev->SetStreamSource(0, model->VertexBuffer, 0, kMoxVertexSize);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetVertexShader(FlameVertexShader);
  dev->SetPixelShader(FlamePixelShader);
  ModelStateCache.PixelShader = -1;
  SetVS(27, 1, 1, 1, 1);
  const Triple& c = CurrentCamera->Position;
  SetVS(24, c.x, c.y, c.z, 1.0f);
  dev->SetTexture(0, model->Materials.empty() ? nullptr : model->Materials[0].Textures[0]);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // Black adds nothing under additive blending, so fogged parts fade out instead of brightening
  // the fog.
  dev->SetRenderState(D3DRS_FOGCOLOR, 0);
  // The states set above are those of blend class 3. Recording it lets the next SetModelBlendClass
  // see the true state.
  ModelStateCache.BlendClass = 3;
  return true;
}

void DrawEffectModelPart(int modelIndex, const Matrix3& rotation, int part, float x, float y, float z,
                         float widthScale, float lengthScale) {
  const MoxModel* model = ModelAt(modelIndex);
  if (!model || part < 0 || part >= static_cast<int>(model->Parts.size())) return;
  const ModelMeshPart& mp = model->Parts[static_cast<size_t>(part)];
  if (!PartInModel(*model, mp)) return;
  // The culling sphere has to hold the longer side of the stretched part.
  const float larger = widthScale > lengthScale ? widthScale : lengthScale;
  if (ModelCulled(Triple(x, y, z) - CurrentCamera->Position, model->Radius * larger)) return;
  D3DMATRIX world;
  MakeWorldMatrix(world, rotation, x, y, z, 1.0f);
  D3DMATRIX raw = world;
  raw._41 = raw._42 = raw._43 = 0.0f;
  const float scales[3] = {widthScale, widthScale, lengthScale};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      world.m[r][k] *= scales[r];
      // Normals need the inverse scale to stay at right angles to a stretched surface: width 2 and
      // length 4 give factors of 0.5 and 0.25. A zero scale gives 0 instead of a division by zero.
      raw.m[r][k] *= scales[r] != 0.0f ? 1.0f / scales[r] : 0.0f;
    }
  SetTransposedRows(0, world, 3);
  SetTransposedRows(3, raw, 3);
  D3DMATRIX wvp;
  Matrix4Multiply(SceneCamera.ViewProjection, wvp, world);
  SetTransposedRows(20, wvp, 4);
  DrawPart(*model, mp);
}

// Draws an upright strip, 40 high, along the first axis of the orientation from start to end. The
// second axis is its up direction.
void DrawSpriteQuad(const Matrix3& o, float x, float y, float z, float start, float end) {
  IDirect3DDevice9* dev = Dev();
  if (!dev) return;
  struct SpriteVertex {
    float X, Y, Z, U0, V0, U1, V1;
    std::uint32_t Colour;
  };
  const Triple p(x, y, z), a = o.Column(0), up = o.Column(1);
  const float dist = (p - CurrentCamera->Position).Length();
  // Fades the strip near the camera: up to a distance of 50 alpha is 64, at 400 it is 159 and from
  // 750 on it is 255.
  float t = (dist - 50.0f) * 0.0014285714f;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const auto alpha = static_cast<std::uint32_t>((t * 0.75f + 0.25f) * 255.0f + 0.5f);
  const std::uint32_t colour = alpha << 24 | 0xFFFFFFu;
  // The texture scrolls by two whole repeats and then jumps back by 2, which wrapping hides. Along
  // the strip it repeats every 10 units, the same as the four repeats over the height of 40.
  const float f = 2.0f * Frac(AnimationClock);
  const float u1 = f + (end - start) * 0.1f;
  auto corner = [&](float along, float h, float u, float v, float s2, float t2) {
    const Triple q = p + a * along + up * h;
    return SpriteVertex{q.x, q.y, q.z, u, v, s2, t2, colour};
  };
  const SpriteVertex quad[4] = {corner(start, 0, f, 4, 0, 1), corner(start, 40, f, 0, 0, 0),
                                corner(end, 40, u1, 0, 1, 0), corner(end, 0, u1, 4, 1, 1)};
  dev->SetVertexDeclaration(VertexDeclarations[4]);
  dev->SetVertexShader(SpriteVertexShader);
  dev->SetPixelShader(SpritePixelShader);
  ModelStateCache.PixelShader = -1;
  Dev()->SetVertexShaderConstantF(16, &SceneCamera.ViewProjectionTransposed._11, 4);
  dev->SetTexture(0, GraphicsDevice.TargetMarker);
  for (DWORD s = 0; s < 3; ++s) {
    dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  // Matches the wrap modes just set directly on the three stages, so the cache stays true.
  ModelStateCache.AddressFlags = 0x11;
  SetModelBlendClass(1);
  DWORD cull = D3DCULL_CCW;
  dev->GetRenderState(D3DRS_CULLMODE, &cull);
  // The strip has to be visible from both sides. The mode in force before is read first and put
  // back after the draw.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SpriteVertex));
  dev->SetRenderState(D3DRS_CULLMODE, cull);
  GraphicsDevice.TriangleCounter += 2;
}

ArrowColour TrackArrowColour(std::uint32_t playerColour, float zoneFade, float runTime, float arrowRadius,
                             float fadeLevel) {
  static constexpr float kIdle[4] = {0.0f, 1.0f, 1.0f, 1.0f};
  const float own[4] = {static_cast<float>((playerColour >> 16) & 0xff) / 255.0f,
                        static_cast<float>((playerColour >> 8) & 0xff) / 255.0f,
                        static_cast<float>(playerColour & 0xff) / 255.0f,
                        static_cast<float>(playerColour >> 24) / 255.0f};
  float c[4];
  for (int k = 0; k < 4; ++k) {
    // Written as a negated test so that a fade that is not a number also gives the idle colour.
    if (!(zoneFade > 0.0f))
      c[k] = kIdle[k];
    else if (zoneFade >= 1.0f)
      c[k] = own[k];
    else
      c[k] = zoneFade * own[k] + (1.0f - zoneFade) * kIdle[k];
  }
  const float h = Frac(runTime - arrowRadius);
  // A quick rise and a slow fall: h 0.05 and h 0.55 both give about 0.5, and the peak of 1 is at
  // 0.1. Taking the radius off the run time makes arrows with a larger radius peak later.
  const float pulse = h > 0.1f ? (1.0f - h) * 1.11111f : h * 10.0f;
  return ArrowColour{c[0], c[1], c[2], c[3] * pulse * fadeLevel};
}

// Draws the first part of the arrow model in the colour that the arrow's zone holds for this
// player. The zone number sits in the upper bits of the arrow's flags. An index out of range, or a
// player outside 0 to 7, draws nothing.
void DrawTrackArrows(int arrowIndex, int arrowModelIndex, const Matrix3& orientation, float x, float y, float z,
                     int player) {
  IDirect3DDevice9* dev = Dev();
  const MoxModel* model = ModelAt(arrowModelIndex);
  if (!dev || !CurrentCamera || !model || model->Parts.empty() || arrowIndex < 0 ||
      static_cast<std::size_t>(arrowIndex) >= Tracks.Arrows.size() || player < 0 || player >= 8)
    return;
  const TrackArrow& arrow = Tracks.Arrows[static_cast<std::size_t>(arrowIndex)];
  const std::uint32_t zoneIndex = arrow.Flags >> kArrowZoneShift;
  if (zoneIndex >= Tracks.Zones.size()) return;
  const TrackZone& zone = Tracks.Zones[zoneIndex];
  const ModelMeshPart& part = model->Parts[0];
  if (!PartInModel(*model, part)) return;
  const float scale = (arrow.Flags & 0x10u) ? 4.0f : 2.0f;
  // Raised by 25 above the given point; the culling and the world matrix both use the raised
  // position.
  const Triple p(x, y + 25.0f, z);
  if (ModelCulled(p - CurrentCamera->Position, model->Radius * scale)) return;
  const ArrowColour c = TrackArrowColour(zone.Colours[player], zone.Fades[player], zone.RunTimes[player],
                                         arrow.Radius, FadeLevel);
  dev->SetIndices(model->IndexBuffer);
  dev->SetStreamSource(0, model->VertexBuffer, 0, kMoxVertexSize);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetVertexShader(FlatColorVertexShader);
  dev->SetPixelShader(FlatColorPixelShader);
  ModelStateCache.PixelShader = -1;
  // With additive blending the pulse in the alpha value fades the arrow: at 0 it adds nothing to
  // the picture.
  SetModelBlendClass(3);
  SetVS(27, c.R, c.G, c.B, c.A);
  D3DMATRIX world;
  MakeWorldMatrix(world, orientation, p.x, p.y, p.z, scale);
  D3DMATRIX wvp;
  Matrix4Multiply(SceneCamera.ViewProjection, wvp, world);
  SetTransposedRows(20, wvp, 4);
  DrawPart(*model, part);
}
