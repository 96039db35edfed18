// The formulas of the shader set computed on the CPU, one function per
// program or shared term. They state what each program must produce for
// given inputs and serve as the measure the programs are checked against.
#pragma once
#include "system/Math3D.h"

namespace ShaderRef {

// Four channels: red, green, blue, alpha (or x, y, z, w).
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
Color Lerp(const Color& x, const Color& y, float t);  // all four channels
Color operator*(const Color& x, const Color& y);
Color operator*(const Color& x, float s);
Color operator+(const Color& x, const Color& y);
Color operator+(const Color& x, float s);  // s added to all four channels
// A colour from bytes, each divided by 255.
Color FromBytes(int r, int g, int b, int a);

float Sat(float x);
// H(d) = d (1 - (1 - d)^3): the soft diffuse term.
float SoftDiffuse(float d);
// w(c) = sat(8c - 3.5): 0 up to byte 111, 1 from byte 144.
float SoftThreshold(float c);
// Range fog of a clip-space position: e^(-q), q = density^2 (x^2 + y^2 + z^2).
float RangeFogFactor(float x, float y, float z, float density);
// The same q taken as 1 / base^q (car shadow, particles).
float BaseFogFactor(float x, float y, float z, float base, float density);
// R = 2 (N.V) N - V.
Triple Reflect(const Triple& n, const Triple& v);

// Level geometry, kinds 0 to 19. normal and view as the vertex program
// passes them (normalised here); color0 the layer weights, color1 the baked
// light; t1..t3 the layer samples; env the environment sample at R.
struct LevelInputs {
  Triple normal, view, light;
  Color color0, color1, t1, t2, t3, env;
  float texUvScale = 1;  // TexUVMod1.z (only for where layer 2 is sampled)
};
Color LevelPixel(int kind, const LevelInputs& in);
// Kind 20: the three bump samples, the view vector, COLOR0.x and the
// environment sample at the reflected direction.
struct WaterInputs {
  Color bump[3];
  Triple view, light;
  float weight = 0;
  Color env;
};
Color WaterPixel(const WaterInputs& in);
// The reflection direction of the water (to pick the environment sample).
Triple WaterReflection(const WaterInputs& in);

// Material programs: c[0..9] the pixel constants, T the body texture at the
// (possibly shifted) coordinates, U the second body texture.
struct MaterialInputs {
  Triple normal, view, light;
  Color c[10];
  Color T, U, env;
};
Color MaterialPixel(int type, const MaterialInputs& in);

// Dirt and scratch layer: S the scratch sample, G the dirt sample, wear the
// instance value, dirtZ DirtVals.z.
struct DirtInputs {
  Triple normal, view, light;
  Color S, G;
  float wear = 0, dirtZ = 0;
};
Color DirtScratchPixel(const DirtInputs& in);

// Sky: texture plus sun spot for the direction of set 1.
Color SkyPixel(const Color& tex, const Triple& direction, const Triple& light);
// Trees: vertex colour c, ambient, normal from set 1.
Color TreePixel(const Color& tex, const Color& c, const Color& ambient, const Triple& normal, const Triple& light);
// Billboards: set 1 is used unnormalised.
Color BillboardPixel(const Color& tex, const Color& c, const Triple& normal, const Triple& light);
// Clouds: colours c0, c1, normal of set 1, fog factor f, ambient and fog colour.
Color CloudPixel(const Color& tex, const Color& c0, const Color& c1, const Triple& normal, float f,
                 const Color& ambient, const Color& fogColor, const Triple& light);
// Car-shadow projection: z of set 1, the depth-texture sample, c1 and c3.
Color ShadowProjectionPixel(float z, const Color& depthSample, const Color& c1, const Color& c3);
// Particle point size: c25.x PSIZE / w + c25.y.
float ParticlePointSize(float scale, float bias, float psize, float w);
// The frame of a leaf vertex for the vector from the camera to the anchor
// (A + CamZmCam): forward f, horizontal right, up. Straight above or below
// the camera the frame falls back to x as right.
void LeafFrame(const Triple& toAnchor, Triple* right, Triple* up, Triple* forward);
// The billboard turn (hx, hz) for the horizontal offset (dx, dz) of its
// centre from the camera; (0, 1), no turn, straight above or below it.
void BillboardTurn(float dx, float dz, float* hx, float* hz);
// Gamma of the vegetation vertex programs: red, green, blue to the power 2.2.
Color Gamma22(const Color& c);

// Programs bound by no drawing yet.
// Seven small level programs: textures t[0..3], COLOR0 the weights, COLOR1 the
// baked light (doubled).
Color LevelMixPixel(int variant, const Color t[4], const Color& weights, const Color& light);
// Explosion sprite: fire, smoke, debris samples and the vertex colour.
Color ExplosionPixel(const Color& fire, const Color& smoke, const Color& debris, const Color& c0);
// Cube-shaded level programs: the direction the shading cube is looked up
// along (variant 2 tilts it by the bump sample) and the result for the
// shading sample taken there.
Triple CubeShadeNormal(int variant, const Triple& normal, const Color& bump);
Color CubeShadePixel(int variant, const LevelInputs& in, const Color& shade);
// The frame the bump-water vertex program puts in sets 1-3 for a unit normal:
// tangent t (along x where it can), bitangent b = t x n.
void LevelWaterFrame(const Triple& normal, Triple* t, Triple* b);
// The bump water's look-up direction for the unit vertex normal, the view
// vector (camera - point) and the bump sample.
Triple BumpWaterReflection(const Triple& normal, const Triple& view, const Color& bump);
// Rim colour of the model reflection variant (and the twist): c26 weighted by
// (1 - max(n.U, 0)/|U|)^2, plus c26.w; U = camera - world position.
Color RimColour(const Triple& normal, const Triple& toCamera, const Color& c26);

}  // namespace ShaderRef
