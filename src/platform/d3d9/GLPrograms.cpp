// GLSL around the game's programs: the register files, the vertex inputs at
// their fixed locations, and the steps Direct3D 9 does outside the programs
// (half-pixel offset, depth range, row order, alpha test, fog), plus the
// programs generated for the fixed-function stages.
#include "platform/d3d9/GLDevice.h"

#include <sstream>

namespace d3d9gl {

namespace {

// Both program builders paste this one string, because a uniform block used by two linked stages
// must be declared the same in each. Under std140 the offsets are fixed by member order: the
// matrices take 128 bytes, uViewport starts at 128 and uPoint at 224, 240 bytes in all. Whatever
// fills the buffer must keep that layout.
const char* kLayerBlock = R"(layout(std140) uniform LayerBlock {
  mat4 uWVP;
  mat4 uWorldView;
  vec4 uViewport;
  vec4 uFix;
  vec4 uFogColor;
  vec4 uFogParams;
  vec4 uTFactor;
  vec4 uAlpha;
  vec4 uPoint;
};
)";

}  // namespace

// The body must define VSMain and write its results to the oPos, oD, oT, oFog and oPts globals, as
// the text from FixedVertexBody does. The main appended here then copies them to the x outputs,
// whose names must match the inputs in PixelProgramSource for the two to link.
std::string VertexProgramSource(const std::string& body, unsigned variant) {
  std::ostringstream s;
  s << "#version 330 core\n";
  s << "layout(location=0) in vec4 iPos;\n"
       "layout(location=1) in vec4 iPos1;\n"
       "layout(location=2) in vec4 iNormal;\n"
       "layout(location=3) in vec4 iNormal1;\n"
       "layout(location=4) in vec4 iBlendWeight;\n"
       "layout(location=5) in vec4 iBlendIndices;\n"
       "layout(location=6) in vec4 iPSize;\n"
       "layout(location=7) in vec4 iColor0;\n"
       "layout(location=8) in vec4 iColor1;\n";
  // Seven sets fill locations 9 to 15, the last of the 16 attributes OpenGL guarantees.
  for (int i = 0; i < 7; ++i) s << "layout(location=" << (9 + i) << ") in vec4 iTex" << i << ";\n";
  s << "layout(std140) uniform VSConst { vec4 vc[256]; };\n" << kLayerBlock;
  s << "out vec4 xD0;\nout vec4 xD1;\nout float xFog;\n";
  for (int i = 0; i < 8; ++i) s << "out vec4 xT" << i << ";\n";
  // Defaults keep outputs defined when a body writes only some of them.
  s << "vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\nvec4 oD0 = vec4(1.0);\nvec4 oD1 = vec4(0.0);\n"
       "float oFog = 1.0;\nfloat oPts = 1.0;\n";
  for (int i = 0; i < 8; ++i) s << "vec4 oT" << i << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  // Restarts line numbering so that compiler messages count from the start of the body.
  s << "#line 1\n" << body << "\n";
  // The point size is set before VSMain so that a body may replace it.
  s << "void main() {\n"
       "  oPts = uPoint.x;\n"
       "  VSMain();\n"
       "  xD0 = clamp(oD0, 0.0, 1.0);\n"
       "  xD1 = clamp(oD1, 0.0, 1.0);\n"
       "  xFog = oFog;\n";
  for (int i = 0; i < 8; ++i) s << "  xT" << i << " = oT" << i << ";\n";
  // Direct3D puts pixel centres on integer coordinates: move by half a pixel.
  // Every target stores its top row first, so y turns over; depth runs 0..1
  // unless the context could not be told so.
  s << "  vec4 p = oPos;\n"
       "  p.x += p.w * uFix.x;\n"
       "  p.y -= p.w * uFix.y;\n"
       "  p.y = -p.y;\n";
  // Maps depth from 0..w to -w..w: after the divide, 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
  if (variant & kVsRemapZ) s << "  p.z = 2.0 * p.z - p.w;\n";
  s << "  gl_Position = p;\n";
  // Only point draws read the size; other draws leave it out of the outputs.
  if (variant & kVsPoints) s << "  gl_PointSize = clamp(oPts, max(uPoint.y, 1.0), uPoint.z);\n";
  s << "}\n";
  return s.str();
}

// The body must define PSMain, read the vD and vT globals and leave its colour in oC0. Alpha test,
// specular and fog follow in that order, so fog also covers the added specular.
std::string PixelProgramSource(const std::string& body, unsigned variant) {
  std::ostringstream s;
  s << "#version 330 core\n";
  s << "layout(std140) uniform PSConst { vec4 pc[32]; };\n" << kLayerBlock;
  s << "in vec4 xD0;\nin vec4 xD1;\nin float xFog;\n";
  for (int i = 0; i < 8; ++i) s << "in vec4 xT" << i << ";\n";
  s << "layout(location=0) out vec4 fragColor;\n";
  s << "vec4 vD0;\nvec4 vD1;\nvec4 oC0 = vec4(0.0);\n";
  for (int i = 0; i < 8; ++i) s << "vec4 vT" << i << ";\n";
  s << "#line 1\n" << body << "\n";
  s << "void main() {\n"
       "  vD0 = xD0;\n"
       "  vD1 = xD1;\n";
  for (int i = 0; i < 8; ++i) {
    // For sprites, all eight sets get the position within the point in place of the interpolated
    // values.
    if (variant & kPsSprite) s << "  vT" << i << " = vec4(gl_PointCoord, 0.0, 1.0);\n";
    else s << "  vT" << i << " = xT" << i << ";\n";
  }
  s << "  PSMain();\n"
       "  vec4 c = clamp(oC0, 0.0, 1.0);\n";
  // Alpha is compared in steps of 1/255 against the reference, as the
  // render state gives it.
  static const char* const kAlphaPass[8] = {nullptr, nullptr, "a < r", "a == r", "a <= r", "a > r", "a != r", "a >= r"};
  unsigned test = variant & kPsAlphaMask;
  // Test 1 rejects every pixel, 2 to 7 index the table, and other values emit no test, so the null
  // entries are not reached. An alpha of 0.5 becomes floor(127.5 + 0.5) = 128 before the compare.
  if (test == 1) {
    s << "  discard;\n";
  } else if (test >= 2 && test <= 7) {
    s << "  {\n"
         "    float a = floor(c.a * 255.0 + 0.5);\n"
         "    float r = uAlpha.y;\n"
         "    if (!("
      << kAlphaPass[test] << ")) discard;\n  }\n";
  }
  if (variant & kPsSpecular) s << "  c.rgb = clamp(c.rgb + vD1.rgb, 0.0, 1.0);\n";
  // A fog factor of 1 keeps the pixel colour and 0 gives pure fog colour. The clamp is needed
  // because the vertex side passes the factor on unclamped.
  if (variant & kPsFog) s << "  c.rgb = mix(uFogColor.rgb, c.rgb, clamp(xFog, 0.0, 1.0));\n";
  s << "  fragColor = c;\n"
       "}\n";
  return s.str();
}

// Returns a shader the caller must delete, or 0 on failure, with the message in log if one was
// given. On success log is left untouched.
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
  GLuint sh = glCreateShader(type);
  const char* src = source.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
    std::string text(static_cast<size_t>(len > 0 ? len : 1), '\0');
    glGetShaderInfoLog(sh, len, nullptr, text.data());
    if (log) *log = text;
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Pretransformed positions are turned back into clip space by multiplying by w, which the later
// divide cancels. With a viewport at 0 and 640 wide, x = 320 gives 0.
std::string FixedVertexBody(bool pretransformed, unsigned fogMode) {
  std::ostringstream s;
  s << "void VSMain() {\n";
  if (pretransformed) {
    // x, y in pixels of the target, z in 0..1, rhw = 1 / w.
    s << "  float w = iPos.w != 0.0 ? 1.0 / iPos.w : 1.0;\n"
         "  vec2 n = vec2((iPos.x - uViewport.x) * 2.0 / uViewport.z - 1.0,\n"
         "                1.0 - (iPos.y - uViewport.y) * 2.0 / uViewport.w);\n"
         "  oPos = vec4(n * w, iPos.z * w, w);\n"
         "  oFog = 1.0;\n";
  } else {
    s << "  vec4 p = vec4(iPos.xyz, 1.0);\n"
         "  oPos = uWVP * p;\n";
    if (fogMode >= 1 && fogMode <= 3) s << "  float z = abs((uWorldView * p).z);\n";
    // Linear fog from 100 to 300 at depth 150 gives (300 - 150) / 200 = 0.75. The 1e-6 floor
    // avoids dividing by zero when both ends are equal.
    if (fogMode == 3) s << "  oFog = (uFogParams.y - z) / max(uFogParams.y - uFogParams.x, 1e-6);\n";
    else if (fogMode == 1) s << "  oFog = exp(-uFogParams.z * z);\n";
    else if (fogMode == 2) s << "  oFog = exp(-(uFogParams.z * z) * (uFogParams.z * z));\n";
    else s << "  oFog = 1.0;\n";
  }
  s << "  oD0 = iColor0;\n"
       "  oD1 = iColor1;\n"
       "  oPts = iPSize.x;\n";
  for (int i = 0; i < 7; ++i) s << "  oT" << i << " = iTex" << i << ";\n";
  s << "}\n";
  return s.str();
}

// Key layout: per stage (4 stages) 9 bytes: colour op, colour arg 1, colour
// arg 2, alpha op, alpha arg 1, alpha arg 2, coordinate set, texture kind
// (0 none, 1 2D, 2 cube), colour arg 0 (unused).
std::string FixedPixelBody(const FixedPixelKey& key) {
  std::ostringstream s;
  // Samplers must be declared outside functions, so this pass runs before PSMain is opened.
  for (int st = 0; st < 4; ++st) {
    int kind = key.bytes[st * 9 + 7];
    if (kind == 1) s << "uniform sampler2D s" << st << ";\n";
    if (kind == 2) s << "uniform samplerCube s" << st << ";\n";
  }
  s << "void PSMain() {\n  vec4 cur = vD0;\n  vec4 tmp = vec4(0.0);\n";
  // The low four bits pick the source, then 0x20 spreads its alpha and 0x10 inverts the result, in
  // that order. For stage 0, 0x32 gives one minus the alpha of t0.
  auto arg = [&](int st, int a) {
    std::string base;
    switch (a & 0x0f) {
      case 0: base = "vD0"; break;
      case 1: base = "cur"; break;
      case 2: base = "t" + std::to_string(st); break;
      case 3: base = "uTFactor"; break;
      case 4: base = "vD1"; break;
      case 5: base = "tmp"; break;
      default: base = "vec4(1.0)"; break;
    }
    if (a & 0x20) base = "vec4((" + base + ").a)";
    if (a & 0x10) base = "(vec4(1.0) - " + base + ")";
    return base;
  };
  // Builds an expression without outer brackets, so it must stand as a whole right-hand side. The
  // blend cases weight the first argument by the chosen alpha and the second by the remainder.
  auto op = [&](int st, int o, const std::string& a1, const std::string& a2, const char* sw) {
    std::string x = "(" + a1 + ")." + sw, y = "(" + a2 + ")." + sw;
    std::string t = "t" + std::to_string(st);
    switch (o) {
      case 2: return x;
      case 3: return y;
      case 4: return x + " * " + y;
      case 5: return "2.0 * " + x + " * " + y;
      case 6: return "4.0 * " + x + " * " + y;
      case 7: return x + " + " + y;
      case 8: return x + " + " + y + " - 0.5";
      case 9: return "2.0 * (" + x + " + " + y + " - 0.5)";
      case 10: return x + " - " + y;
      case 11: return x + " + " + y + " * (1.0 - " + x + ")";
      case 12: return "mix(" + y + ", " + x + ", vD0.a)";
      case 13: return "mix(" + y + ", " + x + ", " + t + ".a)";
      case 14: return "mix(" + y + ", " + x + ", uTFactor.a)";
      case 15: return x + " + " + y + " * (1.0 - " + t + ".a)";
      case 16: return "mix(" + y + ", " + x + ", cur.a)";
      case 24: return std::string("vec4(clamp(4.0 * dot(") + "(" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0))." + sw;
      default: return x;
    }
  };
  for (int st = 0; st < 4; ++st) {
    const std::uint8_t* b = &key.bytes[st * 9];
    int cop = b[0];
    // The first disabled stage ends the chain, even if later ones are set up. If that is stage 0,
    // the output is plain vD0.
    if (cop == 0 || cop == D3DTOP_DISABLE) break;
    int set = b[6] & 7, kind = b[7];
    std::string coord = "vT" + std::to_string(set);
    s << "  vec4 t" << st << " = ";
    if (kind == 1) s << "texture(s" << st << ", " << coord << ".xy);\n";
    else if (kind == 2) s << "texture(s" << st << ", " << coord << ".xyz);\n";
    else s << "vec4(1.0);\n";
    // Results go to a copy so that the alpha step still reads cur as the previous stage left it.
    // With alpha disabled, the copy carries the old alpha through.
    s << "  {\n    vec4 n = cur;\n";
    s << "    n.rgb = " << op(st, cop, arg(st, b[1]), arg(st, b[2]), "rgb") << ";\n";
    int aop = b[3];
    if (aop != 0 && aop != D3DTOP_DISABLE) s << "    n.a = " << op(st, aop, arg(st, b[4]), arg(st, b[5]), "a") << ";\n";
    s << "    cur = clamp(n, 0.0, 1.0);\n  }\n";
  }
  s << "  oC0 = cur;\n}\n";
  return s.str();
}

}  // namespace d3d9gl
