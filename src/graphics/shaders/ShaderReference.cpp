/*
 * Evaluates shading formulas as plain functions of their arguments; no state is kept between
 * calls. Small helpers clamp, blend, reflect and shape light. The pixel functions normalise most
 * direction inputs, form lighting terms and, where a program has several forms, pick a blend by an
 * integer kind, type or variant. Environment and shading samples are inputs, so the caller first
 * asks WaterReflection, CubeShadeNormal or BumpWaterReflection for a direction, samples there, and
 * passes the sample on where a pixel function takes one.
 */
#include "graphics/shaders/ShaderReference.h"

#include <algorithm>
#include <cmath>

namespace ShaderRef {

// t is not clamped: a t outside 0..1 extrapolates past x or y.
Color Lerp(const Color& x, const Color& y, float t) {
  return {x.r + t * (y.r - x.r), x.g + t * (y.g - x.g), x.b + t * (y.b - x.b), x.a + t * (y.a - x.a)};
}
Color operator*(const Color& x, const Color& y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
Color operator*(const Color& x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
Color operator+(const Color& x, const Color& y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
Color operator+(const Color& x, float s) { return {x.r + s, x.g + s, x.b + s, x.a + s}; }
Color FromBytes(int r, int g, int b, int a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

float Sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
// d = 0.5 gives 0.5 * (1 - 0.125) = 0.4375. Near 0 the curve grows like 3d^2, so light sets in
// without a visible edge; d = 1 stays 1.
float SoftDiffuse(float d) {
  float e = 1.0f - d;
  return d * (1.0f - e * e * e);
}
float SoftThreshold(float c) { return Sat(8.0f * c - 3.5f); }

// Density 0.01 at distance 100 gives q = 1 and a factor of about 0.37; 1 means no fog.
float RangeFogFactor(float x, float y, float z, float density) {
  return std::exp(-density * density * (x * x + y * y + z * z));
}
float BaseFogFactor(float x, float y, float z, float base, float density) {
  return 1.0f / std::pow(base, density * density * (x * x + y * y + z * z));
}

// n must have unit length; v may have any length, which the result keeps.
Triple Reflect(const Triple& n, const Triple& v) { return n * (2.0f * n.Dot(v)) - v; }

namespace {

// Vectors of length 1e-10 or less give the default Triple, which avoids dividing by a length near
// zero.
Triple Unit(const Triple& v) { return v.LengthSquared() > 1e-20f ? v / v.Length() : Triple(); }
Color RgbOf(const Color& c, float a) { return {c.r, c.g, c.b, a}; }

}  // namespace

Color LevelPixel(int kind, const LevelInputs& in) {
  Triple n = Unit(in.normal), v = Unit(in.view);
  float nv = n.Dot(v);
  float D = 2.0f * SoftDiffuse(Sat(n.Dot(in.light)));
  float r = Sat(Reflect(n, v).Dot(in.light));
  // K is the view factor: 0.5 where the surface faces the viewer, rising to 1.3 edge-on. The clamp
  // holds it at 1.3 for surfaces turned away.
  float K = 0.5f + 0.8f * Sat(1.0f - nv) * Sat(1.0f - nv);
  // A high color0.a takes s to 0, which removes the dynamic light and leaves only the baked
  // color1.
  float s = 1.0f - SoftThreshold(in.color0.a);
  float w2 = SoftThreshold(in.color0.r), w3 = SoftThreshold(in.color0.g);
  const Color &t1 = in.t1, &t2 = in.t2, &t3 = in.t3;
  // With n, v and light all equal, D = 2, r = 1 and K = 0.5, so P = 1, S = 1.7 and W = 2.5: P is
  // diffuse only, S adds a broad highlight, W is mostly highlight.
  float P = D * K, S = (D + 1.4f * std::pow(r, 3.0f)) * K, W = 0.25f * D + 2.0f * std::pow(r, 6.0f);
  float g = std::pow(r, 9.0f) * s;
  // The scalar goes into alpha too, so a case that does not restore alpha with RgbOf returns a lit
  // alpha.
  auto lit = [&](float x) { return in.color1 + x * s; };
  switch (kind) {
    case 0: return Lerp(Lerp(t1, t2, w2), t3, w3 * t3.a) * lit(P);
    case 1: return t1 * lit(P);
    case 2: return t1 * lit(S);
    case 3: return t1 * lit(W);
    // The sharp highlight g is added after the texture product, so the texture does not tint it;
    // t1.a serves as its mask.
    case 4: return t1 * lit(S) + g * t1.a;
    case 5: return Lerp(t1, t2, w2 * t2.a) * lit(P);
    case 6: return Lerp(t1, t3, w3 * t1.a * t3.a) * lit(P);
    // From here some kinds light each layer with its own term before blending, so a glossy base
    // can lie under a matt layer.
    case 7: return Lerp(t1 * lit(S), t2 * lit(D), w2 * t2.a);
    case 8: return Lerp(t1 * lit(S), t3 * lit(P), w3 * t1.a * t3.a);
    case 9: return Lerp(t1 * lit(W), t2 * lit(D), w2 * t2.a);
    case 10: {
      Color c = Lerp(t1, t2, w2 * t2.a);
      return c * lit(S) + g * c.a;
    }
    case 11: return Lerp(t1 * lit(S) + g * t1.a, t3 * lit(P), w3 * t1.a * t3.a);
    // RgbOf replaces the lit alpha by the plain blend of the texture alphas. The environment then
    // covers at most 30 percent, for t1.a = 1, and pulls alpha along with the colour.
    case 12: {
      float k = w2 * t2.a;
      Color b = RgbOf(Lerp(t1 * lit(S), t2 * lit(D), k), t1.a + k * (t2.a - t1.a));
      return Lerp(b, in.env, 0.3f * t1.a);
    }
    case 13: return Lerp(Lerp(t1, t2, w2 * t2.a), t3, w3 * t1.a * t3.a) * lit(P);
    case 14: return Lerp(Lerp(t1 * lit(S), t2 * lit(P), w2 * t2.a), t3 * lit(P), w3 * t3.a);
    case 15: return Lerp(Lerp(t1, t2, w2 * t2.a) * lit(S), t3 * lit(P), w3 * t1.a * t3.a);
    case 16: {
      Color c = Lerp(t1, t2, w2);
      return Lerp(c * lit(S) + g * c.a, t3 * lit(P), w3 * t3.a);
    }
    case 17: return Lerp(Lerp(t1 * lit(S) + g * t1.a, t2 * lit(P), w2 * t2.a), t3 * lit(P), w3 * t1.a * t3.a);
    case 18: return RgbOf(Lerp(t1, t2, w2 * t2.a) * lit(P), t1.a);
    case 19: {
      float k = w2 * t2.a;
      return RgbOf(Lerp(t1 * lit(S), t2 * lit(D), k), t1.a + k * (t2.a - t1.a));
    }
    default: return {};
  }
}

namespace {

// The weights sum to 1, so three equal samples come out unchanged.
Color WaterBump(const WaterInputs& in) { return in.bump[0] * 0.3334f + in.bump[1] * 0.3333f + in.bump[2] * 0.3333f; }

}  // namespace

// Red and green tilt the normal in x and z while blue is the height as it stands: a flat sample
// (0.5, 0.5, 1) gives (0, 1, 0). in.env is not read, so this can be called before that sample
// exists.
Triple WaterReflection(const WaterInputs& in) {
  Color b = WaterBump(in);
  Triple n = Unit(Triple(2.0f * b.r - 1.0f, b.b, 1.0f - 2.0f * b.g));
  return Reflect(n, Unit(in.view));
}

Color WaterPixel(const WaterInputs& in) {
  Color b = WaterBump(in);
  float r = Sat(WaterReflection(in).Dot(in.light));
  // For b.a from 0 to 1 the opacity runs from 0.6 to 0.8, then fades out with the weight. The
  // returned colour is already multiplied by it.
  float a = (0.2f * b.a + 0.6f) * SoftThreshold(in.weight);
  float sun = std::pow(r, 50.0f);
  return {(0.66f * in.env.r + sun) * a, (0.66f * in.env.g + sun) * a, (0.66f * in.env.b + sun) * a, a};
}

Color MaterialPixel(int type, const MaterialInputs& in) {
  const Color* c = in.c;
  Triple n = Unit(in.normal), v = Unit(in.view);
  float cv = n.Dot(v), cs = Sat(cv);
  Triple R = Reflect(n, v);
  float d = Sat(n.Dot(in.light)), r = Sat(R.Dot(in.light));
  // Ambient by the normal's height: 0.02 facing down, 0.10 facing up.
  float a = 0.02f + 0.04f * (n.y + 1.0f);
  // For a positive c[8].b this starts at c[8].r + c[8].g edge-on and falls towards c[8].g as the
  // surface turns to the viewer; fres follows the same curve with c[9].
  float fall = c[8].r * std::exp2(-c[8].b * cs) + c[8].g;
  float fres = c[9].r * std::exp2(-c[9].b * cs) + c[9].g;
  float h = SoftDiffuse(d);
  float q = h * fall + a;
  // pow(0, 0) is 1 and a negative exponent would give infinity, so r = 0 is handled apart and
  // yields no highlight.
  float m = a + (r > 0 ? std::pow(r, c[7].b) : 0.0f);
  float spec = Sat(c[7].g * (r > 0 ? std::pow(r, c[7].r) : 0.0f));
  Color P = (c[1] + c[0] * q + c[3] * m) * 2.0f;
  Color X = c[5] * (h + a);
  Color Q = (c[1] + c[0] * (h + a)) * 2.0f;
  Color envRefl = in.env * c[4];
  // The highlight is added after the reflection is blended in, so a strong reflection does not dim
  // it.
  auto finish = [&](const Color& b, float k) { return Lerp(b, envRefl, k) + c[2] * (2.0f * spec); };
  const Color &T = in.T, &U = in.U;
  float da = c[0].a;
  Color col;
  // The alpha that col gathers along the way is dropped by RgbOf at the end; only this variable
  // counts. Types 1 and 2 scale it by T.a and leave their colour unmultiplied by da.
  float alpha = da;
  switch (type) {
    case 0: col = finish(P, fres) * da; break;
    case 1: col = finish(T * P, fres); alpha = T.a * da; break;
    // T.a masks the gloss: at 1 neither reflection nor highlight remains, only T * P.
    case 2:
      col = Lerp(T * P, envRefl, fres * (1.0f - T.a)) + c[2] * (2.0f * spec * (1.0f - T.a));
      alpha = T.a * da;
      break;
    case 3: col = finish(Lerp(P, T * X, T.a), fres) * da; break;
    // Unlike type 3, the finish goes on before the texture, so T hides reflection and highlight
    // where T.a is 1.
    case 4: col = Lerp(finish(P, fres), T * X, T.a) * da; break;
    case 5: col = finish(Lerp(P, T * P, T.a), fres) * da; break;
    case 6: col = finish(U * T * Q * 2.0f, fres) * da; break;
    case 7: col = Lerp(finish(T * Q, fres), U * Q, U.a) * da; break;
    default: return {};
  }
  return RgbOf(col, alpha);
}

Color DirtScratchPixel(const DirtInputs& in) {
  Triple n = Unit(in.normal), v = Unit(in.view);
  float d = Sat(n.Dot(in.light)), r = Sat(Reflect(n, v).Dot(in.light));
  float a = 0.02f + 0.04f * (n.y + 1.0f);
  float l = SoftDiffuse(d) + a;
  // Subtracting 0.2 * l cancels the dark base in b, so a full m2 leaves exactly pow(r, 6) + a.
  float h = std::pow(r, 6.0f) + a - 0.2f * l;
  float k = in.wear * in.S.b;
  // m1 ramps over k = 0.25 to 0.28125 and m2 0.1 later. k = 0.3 gives m1 = 1, m2 = 0, a dark
  // scratch; k = 0.4 gives both 1, a shining one.
  float m1 = Sat(32.0f * k - 8.0f), m2 = Sat(32.0f * (k - 0.1f) - 8.0f);
  float b = 0.2f * l + m2 * h;
  // Dirt starts where S.a + 2 * dirtZ passes 1.5 and is full at 1.625. With dirtZ = 0.5 that is
  // S.a from 0.5 to 0.625.
  float u = Sat(8.0f * (in.S.a + 2.0f * in.dirtZ) - 12.0f);
  float t = in.G.a * u;
  // Dirt lies over the scratch, and alpha is the joint coverage of the two.
  return {b + t * (l * in.G.r - b), b + t * (l * in.G.g - b), b + t * (l * in.G.b - b), m1 + t * (1.0f - m1)};
}

Color SkyPixel(const Color& tex, const Triple& direction, const Triple& light) {
  // The sun term is added to alpha as well as to the colour.
  return tex + std::pow(Sat(Unit(direction).Dot(light)), 90.0f);
}

Color TreePixel(const Color& tex, const Color& c, const Color& ambient, const Triple& normal, const Triple& light) {
  float k = 2.0f * SoftDiffuse(Sat(Unit(normal).Dot(light)));
  return {tex.r * c.r * (k + ambient.r), tex.g * c.g * (k + ambient.g), tex.b * c.b * (k + ambient.b), tex.a * c.a};
}

Color BillboardPixel(const Color& tex, const Color& c, const Triple& normal, const Triple& light) {
  // c.a = 1 removes the direct light entirely; the vertex colour remains.
  float k = (1.0f - c.a) * SoftDiffuse(Sat(normal.Dot(light)));
  return {tex.r * (c.r + k), tex.g * (c.g + k), tex.b * (c.b + k), tex.a};
}

Color CloudPixel(const Color& tex, const Color& c0, const Color& c1, const Triple& normal, float f,
                 const Color& ambient, const Color& fogColor, const Triple& light) {
  Color T = tex * c0;
  float l = Sat(light.Dot(Unit(normal)));
  float b = c1.g + l * l * (1.0f - c1.g);
  auto ch = [&](float t, float amb, float fog) {
    // The clamp must come before the power, since a negative base with a fractional exponent gives
    // NaN.
    float c = std::pow(Sat(2.0f * t * (b + amb)), 0.454545f);
    return (c1.r * fog + f * (c - c1.r * fog)) * T.a;
  };
  return {ch(T.r, ambient.r, fogColor.r), ch(T.g, ambient.g, fogColor.g), ch(T.b, ambient.b, fogColor.b),
          T.a * c1.r};
}

Color ShadowProjectionPixel(float z, const Color& depthSample, const Color& c1, const Color& c3) {
  z = Sat(z);
  // Equal depths count as lit. A lit point takes c3.a in every channel, so c3.a = 1 gives alpha 0
  // and no shade.
  Color k = z > depthSample.a ? depthSample : Color{c3.a, c3.a, c3.a, c3.a};
  return {c3.r, c3.g, c3.b, c1.r * (1.0f - k.r) + c1.g * (1.0f - k.g) + c1.b * (1.0f - k.b)};
}

float ParticlePointSize(float scale, float bias, float psize, float w) { return scale * psize / w + bias; }

// The three vectors are unit length and perpendicular, with right x up = forward in both branches.
// For f = (0, 0.6, 0.8), right is (1, 0, 0) and up is (0, 0.8, -0.6).
void LeafFrame(const Triple& toAnchor, Triple* right, Triple* up, Triple* forward) {
  Triple f = toAnchor.LengthSquared() > 1e-20f ? toAnchor / toAnchor.Length() : Triple(0, 0, 1);
  float p = std::sqrt(f.x * f.x + f.z * f.z);
  *forward = f;
  if (p > 1e-6f) {
    *right = Triple(f.z / p, 0, -f.x / p);
    *up = Triple(-f.y * f.x / p, p, -f.y * f.z / p);
  } else {
    *right = Triple(1, 0, 0);
    *up = Triple(0, 0, -f.y);
  }
}

// (hx, hz) are the sine and cosine of the turn: an offset of (3, 4) gives (0.6, 0.8). The vertex
// program uses them to point the billboard's local z away from the camera.
void BillboardTurn(float dx, float dz, float* hx, float* hz) {
  float l = dx * dx + dz * dz;
  if (l > 1e-20f) {
    l = std::sqrt(l);
    *hx = dx / l;
    *hz = dz / l;
  } else {
    *hx = 0;
    *hz = 1;
  }
}

// Alpha stays linear because it carries a weight, such as the billboard's share of shadow.
Color Gamma22(const Color& c) { return {std::pow(c.r, 2.2f), std::pow(c.g, 2.2f), std::pow(c.b, 2.2f), c.a}; }

Color LevelMixPixel(int variant, const Color t[4], const Color& w, const Color& light) {
  Color c;
  // Later layers cover earlier ones. Odd variants up to 5 also multiply each weight by that
  // layer's alpha; any other value takes the plain weighted sum, which keeps brightness only if
  // the weights add up to 1.
  switch (variant) {
    case 0: c = Lerp(t[0], t[1], w.r); break;
    case 1: c = Lerp(t[0], t[1], w.r * t[1].a); break;
    case 2: c = Lerp(Lerp(t[0], t[1], w.r), t[2], w.g); break;
    case 3: c = Lerp(Lerp(t[0], t[1], w.r * t[1].a), t[2], w.g * t[2].a); break;
    case 4: c = Lerp(Lerp(Lerp(t[0], t[1], w.r), t[2], w.g), t[3], w.b); break;
    case 5: c = Lerp(Lerp(Lerp(t[0], t[1], w.r * t[1].a), t[2], w.g * t[2].a), t[3], w.b * t[3].a); break;
    default: c = t[0] * w.r + t[1] * w.g + t[2] * w.b + t[3] * w.a; break;
  }
  // A light of 0.5 leaves the colour unchanged; alpha is not lit.
  return {c.r * 2.0f * light.r, c.g * 2.0f * light.g, c.b * 2.0f * light.b, c.a};
}

Color ExplosionPixel(const Color& fire, const Color& smoke, const Color& debris, const Color& c0) {
  // c0 holds controls, not a tint: red is the fire's brightness, with 0.5 neutral, green the smoke
  // share, blue the debris share and alpha the overall fade.
  Color f{fire.r * 2.0f * c0.r, fire.g * 2.0f * c0.r, fire.b * 2.0f * c0.r, fire.a};
  Color c = Lerp(Lerp(f, smoke, c0.g), debris, c0.b * debris.a);
  return {c.r, c.g, c.b, c.a * c0.a};
}

Triple CubeShadeNormal(int variant, const Triple& normal, const Color& bump) {
  Triple n = Unit(normal);
  // Red and green of 0.5 mean no tilt. Blue is ignored, and the sum is normalised again because
  // the tilt changes its length.
  if (variant == 2) n = Unit(n + Triple(2.0f * bump.r - 1.0f, 0.0f, 1.0f - 2.0f * bump.g));
  return n;
}

Color CubeShadePixel(int variant, const LevelInputs& in, const Color& shade) {
  float s = 1.0f - SoftThreshold(in.color0.a);
  Color lit = shade * s + in.color1;
  // Only variant 1 reads t2. Variant 2 needs no case here, as its tilt is already in the shade
  // sample.
  if (variant == 1) return Lerp(in.t1, in.t2, SoftThreshold(in.color0.r) * in.t2.a) * lit;
  return in.t1 * lit;
}

void LevelWaterFrame(const Triple& n, Triple* t, Triple* b) {
  // Projecting x onto the plane of n shrinks to nothing as n nears the x axis, so z takes over
  // from |n.x| = 0.99. For n = (0, 1, 0), t is (1, 0, 0).
  Triple a = std::fabs(n.x) < 0.99f ? Triple(1, 0, 0) : Triple(0, 0, 1);
  *t = Unit(a - n * a.Dot(n));
  *b = t->Cross(n);
}

Triple BumpWaterReflection(const Triple& normal, const Triple& view, const Color& bump) {
  Triple t, b;
  LevelWaterFrame(normal, &t, &b);
  Triple n = t * (2.0f * bump.r - 1.0f) + b * (2.0f * bump.g - 1.0f) + normal * (2.0f * bump.b - 1.0f);
  float nn = n.Dot(n);
  // Dividing by n.n reflects without normalising n first; a vanishing n returns the view vector
  // itself.
  return nn > 1e-20f ? n * (2.0f * n.Dot(view) / nn) - view : view;
}

Color RimColour(const Triple& normal, const Triple& toCamera, const Color& c26) {
  float len = toCamera.Length();
  // The max makes surfaces turned away count as edge-on, k = 1. A camera exactly at the point
  // gives the full rim too, which avoids dividing by zero.
  float k = len > 0.0f ? 1.0f - std::max(normal.Dot(toCamera), 0.0f) / len : 1.0f;
  return c26 * (k * k) + c26.a;
}

}  // namespace ShaderRef
