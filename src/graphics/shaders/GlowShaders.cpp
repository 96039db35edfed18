// The four pixel programs of the glow filter (GlowFilter.cpp). pc[0] is `po`:
// xy one texel of the texture read, zw (the combine only) its size in texels.
#include "graphics/shaders/ShaderSources.h"

// A 3 x 3 box blur: the texel and its eight neighbours, each a ninth.
extern const char kGlowBlurPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  vec4 sum = vec4(0.0);
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) sum += texture(s0, vT0.xy + vec2(float(i), float(j)) * pc[0].xy);
  oC0 = sum * (1.0 / 9.0);
}
)";

// Half size: the average of the 2 x 2 texels around the target pixel's centre.
extern const char kGlowAveragePixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
void PSMain() {
  vec2 h = 0.5 * pc[0].xy;
  oC0 = 0.25 * (texture(s0, vT0.xy + vec2(-h.x, -h.y)) + texture(s0, vT0.xy + vec2(h.x, -h.y)) +
                texture(s0, vT0.xy + vec2(-h.x, h.y)) + texture(s0, vT0.xy + vec2(h.x, h.y)));
}
)";

// As the average, of what each texel holds above 1: only overbright light glows.
extern const char kGlowBrightPixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
vec4 Over(vec2 uv) { return max(texture(s0, uv) - 1.0, vec4(0.0)); }
void PSMain() {
  vec2 h = 0.5 * pc[0].xy;
  oC0 = 0.25 * (Over(vT0.xy + vec2(-h.x, -h.y)) + Over(vT0.xy + vec2(h.x, -h.y)) + Over(vT0.xy + vec2(-h.x, h.y)) +
                Over(vT0.xy + vec2(h.x, h.y)));
}
)";

// The first texture plus a bilinear sample of the second (the small blurred
// glow), weighed by hand from its four nearest texel centres so that the
// result does not depend on the sampler's filter.
extern const char kGlowCombinePixelSource[] = M42_PS_COMMON R"(
uniform sampler2D s0;
uniform sampler2D s1;
void PSMain() {
  vec2 p = vT0.xy * pc[0].zw - 0.5;
  vec2 f = fract(p);
  vec2 base = (floor(p) + 0.5) * pc[0].xy;
  vec4 a = texture(s1, base);
  vec4 b = texture(s1, base + vec2(pc[0].x, 0.0));
  vec4 c = texture(s1, base + vec2(0.0, pc[0].y));
  vec4 d = texture(s1, base + pc[0].xy);
  oC0 = texture(s0, vT0.xy) + mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
)";
