// Reflection cube maps lit by the sun and the sky, and environment cross
// images copied into a cube.
#include "graphics/GraphicsDevice.h"
#include "graphics/PtxFile.h"
#include "graphics/Textures.h"
#include "graphics/TgaFile.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Fraction reads the low three bytes of this colour and of SceneAmbientColor, so the alpha byte of
// either has no effect on the cube.
D3DCOLOR SceneSunColor = 0xFFFFFFFFu;
D3DCOLOR SceneAmbientColor = 0xFF404040u;
std::uint8_t WeatherDimFlag = 0;

namespace {

constexpr D3DCUBEMAP_FACES kFaceOrder[6] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X,
                                            D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_POSITIVE_Z,
                                            D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Y};

// The direction of a face texel by the Direct3D cube-face convention.
void FaceDirection(D3DCUBEMAP_FACES face, float u, float v, float d[3]) {
  // u runs right and v runs down the face, both about -1 to 1. The result is not unit length (1 at
  // the face centre, up to the root of 3 near a corner), so Fill divides by its length.
  switch (face) {
    case D3DCUBEMAP_FACE_POSITIVE_X: d[0] = 1; d[1] = -v; d[2] = -u; break;
    case D3DCUBEMAP_FACE_NEGATIVE_X: d[0] = -1; d[1] = -v; d[2] = u; break;
    case D3DCUBEMAP_FACE_POSITIVE_Y: d[0] = u; d[1] = 1; d[2] = v; break;
    case D3DCUBEMAP_FACE_NEGATIVE_Y: d[0] = u; d[1] = -1; d[2] = -v; break;
    case D3DCUBEMAP_FACE_POSITIVE_Z: d[0] = u; d[1] = -v; d[2] = 1; break;
    default: d[0] = -u; d[1] = -v; d[2] = -1; break;
  }
}

// Turns a 0 to 1 intensity into a byte by truncation: 0.5 becomes 127. The negated comparison
// sends NaN to 0 along with the negatives, and sums above 1 stop at 255.
std::uint32_t Channel(float f) {
  const float v = f * 255.0f;
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

void Fraction(D3DCOLOR c, float out[3]) {
  out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(c & 0xFF) / 255.0f;
}

// A zero from PtxLevelBytes falls through to a plain bytes-per-texel count, which has no row
// padding: 64 texels square at 2 bytes is 8192.
std::size_t LevelBytes(D3DFORMAT format, UINT edge) {
  const std::size_t known = PtxLevelBytes(format, edge, edge);
  if (known) return known;
  std::size_t bpp = 4;
  if (format == D3DFMT_R5G6B5 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4) bpp = 2;
  if (format == D3DFMT_A8 || format == D3DFMT_L8) bpp = 1;
  return bpp * edge * edge;
}

// Shades each texel by the cosine between its direction and the light. Type 2 uses a soft wrapped
// falloff, 1 and 3 a cubed one, and other values the plain cosine; type 4 is handled as 3. A face
// that cannot be locked is skipped and the rest go on.
void Fill(int type, IDirect3DCubeTexture9* cube, UINT levels, D3DFORMAT format, UINT edge, float lx, float ly, float lz,
          bool addAmbient) {
  if (type == 4) type = 3;
  const bool dim = WeatherDimFlag != 0;
  float sun[3], amb[3];
  Fraction(SceneSunColor, sun);
  Fraction(SceneAmbientColor, amb);
  const float len = std::sqrt(lx * lx + ly * ly + lz * lz);
  // A zero light vector stays zero instead of being divided by zero. Every cosine is then 0, which
  // leaves type 2 at half sunlight and the other types with the ambient part alone.
  if (len > 0.0f) {
    lx /= len;
    ly /= len;
    lz /= len;
  }
  for (D3DCUBEMAP_FACES face : kFaceOrder)
    for (UINT level = 0; level < levels; ++level) {
      const UINT n = std::max(1u, edge >> level);
      D3DLOCKED_RECT lr{};
      if (FAILED(cube->LockRect(face, level, &lr, nullptr, 0))) continue;
      // The shading below packs four 8-bit channels into a 32-bit texel, so a level in another
      // format is cleared to zero instead.
      if (format != D3DFMT_A8R8G8B8) {
        std::memset(lr.pBits, 0, LevelBytes(format, n));
        cube->UnlockRect(face, level);
        continue;
      }
      // Samples at texel centres, symmetric about the face centre. With n = 64, mid is 31.5 and
      // half is 32, so u runs from -0.984 to 0.984; with n = 1 the single texel looks straight
      // along the face axis.
      const float half = static_cast<float>(n) * 0.5f, mid = (static_cast<float>(n) - 1.0f) * 0.5f;
      for (UINT r = 0; r < n; ++r) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(r) * lr.Pitch);
        for (UINT c = 0; c < n; ++c) {
          const float u = (static_cast<float>(c) - mid) / half, v = (static_cast<float>(r) - mid) / half;
          float d[3];
          FaceDirection(face, u, v, d);
          const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
          const float k = (d[0] * lx + d[1] * ly + d[2] * lz) / dl;
          const float kp = std::max(k, 0.0f);
          float b;
          // The wrapped form maps k from -1..1 to 0..1, so texels at right angles to the light
          // still get 0.5. Cubing narrows the lit area: a cosine of 0.5 gives 0.125.
          if (type == 2)
            b = (k + 1.0f) * 0.5f;
          else if (type == 1 || type == 3)
            b = kp * kp * kp * (dim ? 0.33f : 1.0f);
          else
            b = kp;
          float col[3];
          for (int i = 0; i < 3; ++i) {
            col[i] = b * sun[i] + (addAmbient ? amb[i] : 0.0f);
            col[i] *= 0.9f;
            // Types 1 and 3 were already dimmed in b, so their sun part ends at 0.33 x 0.33, about
            // 0.11, while the ambient part is dimmed once.
            if (dim) col[i] *= 0.33f;
          }
          float a;
          if (type == 2) {
            // An exponential highlight in alpha, scaled to be 0 at kp = 0 and 0.77 at kp = 1.
            // Halfway, at kp = 0.5, it is only about 0.037.
            a = (std::exp(6.0f * kp) - 1.0f) / (std::exp(6.0f) - 1.0f) * 0.77f;
            if (dim) a *= 0.1f;
          } else if (type == 3) {
            // A tight highlight that reaches zero 30 degrees from the light. The factor 1.05 with
            // the clamp makes a flat peak about 1.4 degrees wide in radius. The limit on kp keeps
            // rounding above 1 from turning acos into NaN.
            float g = (1.0f - std::acos(std::min(kp, 1.0f)) * 57.29578f / 30.0f) * 1.05f;
            g = std::clamp(g, 0.0f, 1.0f);
            const float g4 = g * g * g * g;
            // Fourth power, then squared: at the centre alpha is 0.77 x 0.77, or 151 as a byte; at
            // 10 degrees g is 0.7 and the byte is 8.
            a = (0.77f * g4) * (0.77f * g4);
          } else {
            a = (col[0] + col[1] + col[2]) / 3.0f;
          }
          row[c] = Channel(a) << 24 | Channel(col[0]) << 16 | Channel(col[1]) << 8 | Channel(col[2]);
        }
      }
      cube->UnlockRect(face, level);
    }
}

}  // namespace

void FillCubeMap(int type, IDirect3DCubeTexture9* cube, float x, float y, float z, bool addAmbient) {
  if (!cube) return;
  const UINT levels = cube->GetLevelCount();
  D3DSURFACE_DESC desc{};
  if (levels == 0 || FAILED(cube->GetLevelDesc(0, &desc))) return;
  // A default-pool cube cannot in general be locked, so the faces are written to a system-memory
  // cube with the same edge, level count and format, which UpdateTexture requires, and copied
  // over. Other pools are filled in place.
  if (desc.Pool == D3DPOOL_DEFAULT) {
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    IDirect3DCubeTexture9* staging = nullptr;
    if (!dev || FAILED(dev->CreateCubeTexture(desc.Width, levels, 0, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr)) ||
        !staging) {
      DebugWrite(kStyleDrawing, "FillCubeMap: no staging cube\n");
      return;
    }
    Fill(type, staging, levels, desc.Format, desc.Width, x, y, z, addAmbient);
    dev->UpdateTexture(staging, cube);
    staging->Release();
    return;
  }
  Fill(type, cube, levels, desc.Format, desc.Width, x, y, z, addAmbient);
}

// Writes level 0 of the cube and leaves smaller levels as they are. Image and cube sizes are
// checked before the first lock, because the copy loops use fixed 64-texel cells.
void LoadEnvCubeTga(const char* path, IDirect3DCubeTexture9* cube, bool keepColourAlpha) {
  if (!cube || !path) return;
  TgaImage image;
  if (!LoadTgaFile(path, &image)) return;
  if (image.Width != 192 || image.Height != 256 || (image.BitsPerPixel != 24 && image.BitsPerPixel != 32)) {
    DebugWrite(kStyleDrawing, path, ": not a 192 x 256 cross image\n");
    return;
  }
  D3DSURFACE_DESC desc{};
  if (FAILED(cube->GetLevelDesc(0, &desc)) || desc.Width != 64 || desc.Format != D3DFMT_A8R8G8B8) {
    DebugWrite(kStyleDrawing, path, ": cube is not a 64-edge A8R8G8B8 cube\n");
    return;
  }
  struct Place {
    D3DCUBEMAP_FACES face;
    UINT x, y;
    bool turned;
  };
  // The cross is three cells wide and four high. The -Z cell at the bottom is stored turned by 180
  // degrees: its face texel (0, 0) is read from image position (127, 255).
  const Place places[6] = {{D3DCUBEMAP_FACE_POSITIVE_X, 128, 64, false}, {D3DCUBEMAP_FACE_NEGATIVE_X, 0, 64, false},
                           {D3DCUBEMAP_FACE_NEGATIVE_Y, 64, 128, false}, {D3DCUBEMAP_FACE_POSITIVE_Z, 64, 64, false},
                           {D3DCUBEMAP_FACE_NEGATIVE_Z, 64, 192, true},  {D3DCUBEMAP_FACE_POSITIVE_Y, 64, 0, false}};
  for (const Place& p : places) {
    D3DLOCKED_RECT lr{};
    if (FAILED(cube->LockRect(p.face, 0, &lr, nullptr, 0))) {
      DebugWrite(kStyleDrawing, path, ": cube face cannot be written\n");
      return;
    }
    for (UINT r = 0; r < 64; ++r) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(r) * lr.Pitch);
      for (UINT c = 0; c < 64; ++c) {
        const UINT sx = p.x + (p.turned ? 63 - c : c), sy = p.y + (p.turned ? 63 - r : r);
        const std::uint32_t src = image.Pixels[static_cast<std::size_t>(sy) * image.Width + sx];
        std::uint32_t alpha;
        // False keeps the alpha already in the cube, such as a highlight written by Fill, and
        // replaces colour alone. True takes the file's alpha, or 0 for a 24-bit image.
        if (!keepColourAlpha)
          alpha = row[c] & 0xFF000000u;
        else
          alpha = image.BitsPerPixel == 32 ? (src & 0xFF000000u) : 0u;
        row[c] = alpha | (src & 0x00FFFFFFu);
      }
    }
    cube->UnlockRect(p.face, 0);
    cube->AddDirtyRect(p.face, nullptr);
  }
}

// Bilinear lookup in a 256 x 256 image of three bytes per texel, with +y at the top row and +z at
// the middle column. The direction need not be unit length; a null image gives opaque black.
D3DCOLOR SampleLongLatImage(const std::uint8_t* rgb, float x, float y, float z) {
  if (!rgb) return 0xFF000000u;
  constexpr int kSide = 256;
  constexpr double kPi = 3.14159265358979323846;
  const double len = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
  if (!(len > 1e-20)) {  // zero or NaN
    x = 0.0f;
    y = 0.0f;
    z = 1.0f;
  }
  const double l = len > 1e-20 ? len : 1.0;
  const double longitude = std::atan2(static_cast<double>(x), static_cast<double>(z));  // -pi..pi, 0 at +z
  const double latitude = std::acos(std::clamp(static_cast<double>(y) / l, -1.0, 1.0));  // 0 up .. pi down
  // Texel centres sit at half steps; positions in 1/256 of a texel.
  const double u = (longitude / (2.0 * kPi) + 0.5) * kSide - 0.5;
  const double v = latitude / kPi * kSide - 0.5;
  const long long uf = static_cast<long long>(std::floor(u * 256.0));
  // Clamping to the first and last row centres keeps directions near the poles inside the image.
  const long long vf = static_cast<long long>(std::floor(std::clamp(v, 0.0, kSide - 1.0) * 256.0));
  const int fx = static_cast<int>(uf & 255), fy = static_cast<int>(vf & 255);
  // The added kSide handles negative columns. Longitude -pi gives u = -0.5, hence uf = -128, x0 =
  // 255, x1 = 0 and fx = 128: an even blend across the seam.
  const int x0 = static_cast<int>(((uf >> 8) % kSide + kSide) % kSide), x1 = (x0 + 1) % kSide;  // wraps round
  const int y0 = static_cast<int>(vf >> 8), y1 = std::min(y0 + 1, kSide - 1);                 // stops at the poles
  auto at = [rgb](int tx, int ty, int c) { return static_cast<int>(rgb[(static_cast<std::size_t>(ty) * kSide + tx) * 3 + c]); };
  D3DCOLOR out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int top = at(x0, y0, c) * (256 - fx) + at(x1, y0, c) * fx;
    const int bottom = at(x0, y1, c) * (256 - fx) + at(x1, y1, c) * fx;
    // The four weights add up to 256 x 256, so the shift by 16 restores the byte range.
    const int value = (top * (256 - fy) + bottom * fy) >> 16;
    out |= static_cast<D3DCOLOR>(value) << (16 - 8 * c);
  }
  return out;
}
