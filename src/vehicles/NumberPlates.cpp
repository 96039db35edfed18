/*
 * Writes the cars' plate texts and badge texts into textures and hangs these on their model
 * materials. LoadPlateFont and LoadBezFont each load a glyph strip, let ScanGlyphs find the glyph
 * columns, and then compose an image per car, which MakeTexture uploads and GiveToMaterials
 * distributes. Plate glyphs act as coverage that darkens a background image, while badge glyphs
 * are copied with their colours. The cars and their models must be loaded first, since both
 * loaders walk Cars and look up each CarModel.
 */
#include "vehicles/NumberPlates.h"

#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "system/FileReader.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"
#include "vehicles/CarsLocal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Indexed by the style from 0; the order must match the background files, which RenderPlateTexture
// numbers from 1. UsShaped decides which plate nodes LoadPlateFont removes.
const PlateStyleInfo PlateStyles[kPlateStyleCount] = {
    {158, 58, 17, false}, {118, 69, 13, true}, {118, 69, 20, true}, {118, 69, 20, true},
    {165, 46, 17, false}, {158, 58, 17, false}, {117, 70, 16, true}, {115, 70, 18, true},
    {158, 58, 17, false}, {118, 69, 19, true}, {118, 69, 14, true}, {118, 69, 18, true},
};

namespace {

// Widths of a space in pixels. The strips hold no glyph for it, so the layout code adds these
// instead.
constexpr int kPlateBlank = 8;
constexpr int kBadgeBlank = 5;
constexpr int kPlateLevels = 5;
constexpr int kBadgeLevels = 3;

// TGA headers store their numbers low byte first, whatever the machine: the bytes 0 and 1 give
// 256.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A texture of the image with its smaller levels, each the 2 x 2 mean of the
// one before; null when the device cannot make it.
IDirect3DTexture9* MakeTexture(const std::vector<std::uint32_t>& image, int width, int height, int levels) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  IDirect3DTexture9* texture = nullptr;
  if (dev == nullptr ||
      FAILED(dev->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), static_cast<UINT>(levels), 0,
                                D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)) ||
      texture == nullptr)
    return nullptr;
  std::vector<std::uint32_t> level = image;
  int w = width, h = height;
  for (int l = 0; l < levels; ++l) {
    D3DLOCKED_RECT lr{};
    if (FAILED(texture->LockRect(static_cast<UINT>(l), &lr, nullptr, 0))) {
      texture->Release();
      // Releasing the half-filled texture here leaves the caller with nothing to free.
      return nullptr;
    }
    // Copied row by row because the driver's Pitch may be wider than w x 4 bytes.
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch, level.data() + y * w,
                  static_cast<std::size_t>(w) * 4);
    texture->UnlockRect(static_cast<UINT>(l));
    if (l + 1 == levels) break;
    const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    std::vector<std::uint32_t> next(static_cast<std::size_t>(nw * nh));
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        // The clamps repeat the last column or row where a level is only one pixel wide or high.
        const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        const std::uint32_t a = level[static_cast<std::size_t>(y0 * w + x0)], b = level[static_cast<std::size_t>(y0 * w + x1)],
                            c = level[static_cast<std::size_t>(y1 * w + x0)], d = level[static_cast<std::size_t>(y1 * w + x1)];
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          // Averages each channel by itself, alpha included. The added 2 rounds to nearest: 10,
          // 10, 11 and 11 sum to 42 and give 11. Four times 255 still gives 255, so nothing spills
          // into the next channel.
          const std::uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                                    ((d >> shift) & 0xFF) + 2;
          out |= (sum >> 2) << shift;
        }
        next[static_cast<std::size_t>(y * nw + x)] = out;
      }
    level.swap(next);
    w = nw;
    h = nh;
  }
  return texture;
}

// Puts the texture (one reference each) into every material of the model
// whose first texture has the name; a material left without one is drawn
// untextured. The caller's reference is given up.
void GiveToMaterials(MoxModel& model, const char* textureName, IDirect3DTexture9* texture) {
  for (ModelMaterial& m : model.Materials) {
    if (!EqualNoCase(m.Tex1Name, textureName)) continue;
    // The material owns a reference to its old texture, which has to be given back before the
    // pointer is overwritten.
    if (m.Textures[0] != nullptr) m.Textures[0]->Release();
    m.Textures[0] = texture;
    if (texture != nullptr)
      texture->AddRef();
    else
      m.MatClass[1] = 0;
  }
  // From here the materials hold the remaining references. If no name matched, this frees the
  // texture.
  if (texture != nullptr) texture->Release();
}

bool LoadStrip(const char* path, int width, int height, int bits, RawImage& out) {
  if (!LoadRawTga(path, width, height, bits, out)) return false;
  return true;
}

}  // namespace

bool ParseRawTga(const std::uint8_t* data, std::size_t size, int width, int height, int bits, RawImage& out,
                 const char* what) {
  // Emptied first, so a failed parse never leaves an earlier image behind.
  out = RawImage{};
  if (data == nullptr || size < 18) {
    CarLog("%s: shorter than a TGA header", what);
    return false;
  }
  const int idLength = data[0];
  const int colourMapType = data[1];
  const int imageType = data[2];
  const int w = Le16(data + 12), h = Le16(data + 14), depth = data[16];
  // Type 2 is uncompressed true colour and type 3 uncompressed greyscale; run-length encoded files
  // are refused.
  if (colourMapType != 0 || (imageType != 2 && imageType != 3)) {
    CarLog("%s: not an uncompressed TGA without a colour map (type %d)", what, imageType);
    return false;
  }
  if (w != width || h != height || depth != bits) {
    CarLog("%s: %d x %d x %d bits where %d x %d x %d are expected", what, w, h, depth, width, height, bits);
    return false;
  }
  const std::size_t bytesPerPixel = static_cast<std::size_t>(bits / 8);
  const std::size_t offset = 18 + static_cast<std::size_t>(idLength);
  const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel;
  // The first comparison guards the second, whose unsigned subtraction would wrap for a file that
  // ends inside the ID field.
  if (size < offset || size - offset < need) {
    CarLog("%s: the pixels end early", what);
    return false;
  }
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const std::uint8_t* p = data + offset;
  for (int row = 0; row < height; ++row) {  // stored bottom-up
    // Flips the image so that row 0 is the top. The origin bits of the header are not looked at,
    // so the files have to be stored bottom-up.
    std::uint32_t* dst = out.Pixels.data() + static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      // An 8-bit pixel ends up in the low byte with alpha 0. A 32-bit pixel is stored as blue,
      // green, red, alpha and becomes 0xAARRGGBB, the layout of D3DFMT_A8R8G8B8. Other depths give
      // 0.
      if (bytesPerPixel == 1)
        dst[x] = p[0];
      else if (bytesPerPixel == 4)
        dst[x] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                 static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
      else
        dst[x] = 0;
    }
  }
  return true;
}

bool LoadRawTga(const char* path, int width, int height, int bits, RawImage& out) {
  out = RawImage{};
  FileReaderRecord* r = FileReaderOpen(path);
  if (r == nullptr) return false;
  const std::uint32_t size = r->Remaining;
  // Header, longest ID field, four bytes per pixel and 4096 bytes for trailing data. For 256 x 32
  // that is 37137 bytes; the limit is checked before the buffer is allocated.
  const std::uint64_t most = 18 + 255 + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 + 4096;
  if (size > most) {
    CarLog("%s: larger than a %d x %d image", path, width, height);
    FileReaderClose(r);
    return false;
  }
  std::vector<std::uint8_t> bytes(size);
  const bool ok = FileReaderReadExact(r, bytes.data(), size, path);
  FileReaderClose(r);
  return ok && ParseRawTga(bytes.data(), bytes.size(), width, height, bits, out, path);
}

// Glyphs are runs of inked columns separated by blank ones, numbered from left to right. A glyph
// with a blank column inside would count as two and shift the numbers of those after it. The 8-bit
// plate strip has no alpha, so its ink is a nonzero value; the badge strip is tested by alpha.
void ScanGlyphs(const RawImage& strip, int count, bool alphaInk, GlyphFont& font) {
  font = GlyphFont{};
  font.Count = std::clamp(count, 0, 64);
  const int w = strip.Width, h = strip.Height;
  auto ink = [&](int column) {
    for (int row = 0; row < h; ++row) {
      const std::uint32_t v = strip.Pixels[static_cast<std::size_t>(row * w + column)];
      if (alphaInk ? (v >> 24) != 0 : v != 0) return true;
    }
    return false;
  };
  int column = 0;
  for (int g = 0; g < font.Count; ++g) {
    while (column < w && !ink(column)) ++column;
    font.Start[g] = column;
    if (column >= w) {
      // Glyphs missing at the end of the strip get width 0 and so take no room in a text.
      font.Width[g] = 0;
      continue;
    }
    int end = column + 1;
    while (end < w && ink(end)) ++end;
    // Up to and including the blank column, when the strip has one.
    const int last = std::min(end, w - 1);
    // The blank column counts as part of the glyph and becomes the gap to the next letter. Ink in
    // columns 3 to 5 gives start 3 and width 4, and the search goes on at column 7.
    font.Width[g] = last - column + 1;
    column = last + 1;
  }
}

// Maps a character to its place in the plate strip, which starts at '!': 'A' gives 32 and '[' the
// last index, 58. Code 133 shares the place of '['. Characters outside the range, lower-case
// letters among them, become '?', index 30; a space gives -1.
int PlateGlyphIndex(unsigned char c) {
  if (c == ' ') return -1;
  if (c == 133) c = '[';
  if (c < 33 || c > 91) c = '?';
  return c - 33;
}

bool ComposePlateImage(const char* text, const RawImage& strip, const GlyphFont& font, int style,
                       const RawImage& background, std::vector<std::uint32_t>& out, int* textWidth) {
  out.clear();
  if (style < 0 || style >= kPlateStyleCount || text == nullptr) return false;
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 31) return false;
  if (strip.Width != kPlateStripWidth || strip.Height != kPlateStripHeight || background.Width != kPlateWidth ||
      background.Height != kPlateHeight)
    return false;

  // Layout into a 256 x 32 coverage strip.
  std::vector<std::uint8_t> cover(static_cast<std::size_t>(kPlateWidth * kPlateStripHeight), 0);
  int total = 0, glyphs = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int g = PlateGlyphIndex(static_cast<unsigned char>(text[i]));
    if (g < 0) {
      total += kPlateBlank;
      continue;
    }
    const int w = g < font.Count ? font.Width[g] : 0;
    // The text is cut at the first glyph that no longer fits, so the writes below stay inside
    // their row of the coverage strip.
    if (total + w > kPlateWidth) break;
    for (int c = 0; c < w; ++c) {
      const int src = font.Start[g] + c;
      if (src < 0 || src >= strip.Width) continue;
      for (int row = 0; row < kPlateStripHeight; ++row)
        cover[static_cast<std::size_t>(row * kPlateWidth + total + c)] =
            static_cast<std::uint8_t>(strip.Pixels[static_cast<std::size_t>(row * strip.Width + src)] & 0xFF);
    }
    total += w;
    ++glyphs;
  }
  // A text of spaces alone makes no plate, nor does one whose spaces run past the strip.
  if (glyphs == 0 || total > kPlateWidth) return false;
  if (textWidth != nullptr) *textWidth = total;

  out = background.Pixels;
  const PlateStyleInfo& s = PlateStyles[style];
  // Darkens a pixel by the coverage k and keeps its alpha. Full coverage counts as 256 so that it
  // reaches pure black; k = 128 turns a channel of 200 into 100. Pixels outside the plate are
  // dropped.
  auto darken = [&](int x, int y, int k) {
    if (k <= 0 || x < 0 || x >= kPlateWidth || y < 0 || y >= kPlateHeight) return;
    std::uint32_t& p = out[static_cast<std::size_t>(y * kPlateWidth + x)];
    const std::uint32_t keep = 256u - static_cast<std::uint32_t>(k == 255 ? 256 : k);
    std::uint32_t v = p & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) v |= ((((p >> shift) & 0xFF) * keep) >> 8) << shift;
    p = v;
  };
  // Text wider than the style's area is squeezed in width only. pos is the source column with 8
  // fraction bits: for 150 pixels in an area of 100, c = 1 gives 384, which is column 1 with
  // fraction 128, an even mix of columns 1 and 2.
  if (total > s.AreaWidth) {
    for (int c = 0; c < s.AreaWidth; ++c) {
      const int pos = static_cast<int>(static_cast<long long>(c) * 256 * total / s.AreaWidth);
      const int i = pos >> 8, frac = pos & 255;
      for (int row = 0; row < kPlateStripHeight; ++row) {
        const int a = cover[static_cast<std::size_t>(row * kPlateWidth + std::min(i, kPlateWidth - 1))];
        const int b = cover[static_cast<std::size_t>(row * kPlateWidth + std::min(i + 1, kPlateWidth - 1))];
        darken(s.Left + c, s.Top + row, (a * (256 - frac) + b * frac) >> 8);
      }
    }
  } else {
    const int left = s.Left + (s.AreaWidth - total) / 2;
    for (int c = 0; c < total; ++c)
      for (int row = 0; row < kPlateStripHeight; ++row)
        darken(left + c, s.Top + row, cover[static_cast<std::size_t>(row * kPlateWidth + c)]);
  }
  return true;
}

bool ComposeBadgeImage(const char* text, int width, int height, const RawImage& strip, const GlyphFont& font,
                       std::vector<std::uint32_t>& out) {
  out.clear();
  if (text == nullptr || text[0] == 0 || height != kBadgeStripHeight || std::strlen(text) > 12 || width <= 0 ||
      width > kBadgeStripWidth)
    return false;
  if (strip.Width != kBadgeStripWidth || strip.Height != kBadgeStripHeight) return false;
  struct Placed {
    int glyph, x;
  };
  std::vector<Placed> placed;
  int total = 0;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    int g = -1;
    if (c == ' ') {
      total += kBadgeBlank;
      continue;
    }
    if (c >= '0' && c <= '9') g = c - '0';
    // Digits take the glyphs 0 to 9, 'A' to '[' the glyphs 10 to 36. Other characters are left out
    // and take no room.
    if (c >= 'A' && c <= '[') g = 10 + (c - 'A');
    if (g < 0 || g >= font.Count) continue;
    placed.push_back({g, total});
    total += font.Width[g];
  }
  if (placed.empty()) return false;
  // Negative when the text is wider than the badge: 80 pixels on 64 start at -8, and the bounds
  // test below cuts both ends evenly.
  const int left = (width - total) / 2;
  // The strip's top left pixel serves as the background, so it must not belong to a glyph.
  out.assign(static_cast<std::size_t>(width * height), strip.Pixels[0]);
  for (const Placed& pl : placed)
    for (int c = 0; c < font.Width[pl.glyph]; ++c) {
      const int x = left + pl.x + c, src = font.Start[pl.glyph] + c;
      if (x < 0 || x >= width || src < 0 || src >= strip.Width) continue;
      for (int row = 0; row < height; ++row)
        out[static_cast<std::size_t>(row * width + x)] = strip.Pixels[static_cast<std::size_t>(row * strip.Width + src)];
    }
  return true;
}

IDirect3DTexture9* RenderPlateTexture(const char* text, const RawImage& strip, const GlyphFont& font, int style) {
  // Checked before the style goes into the file name and the table; style 0 reads plate01.tga.
  if (style < 0 || style >= kPlateStyleCount) return nullptr;
  char path[64];
  std::snprintf(path, sizeof path, "stdstuff\\plate%02d.tga", style + 1);
  RawImage background;
  if (!LoadRawTga(path, kPlateWidth, kPlateHeight, 32, background)) return nullptr;
  std::vector<std::uint32_t> image;
  if (!ComposePlateImage(text, strip, font, style, background, image)) return nullptr;
  return MakeTexture(image, kPlateWidth, kPlateHeight, kPlateLevels);
}

IDirect3DTexture9* RenderBezText(const char* text, int width, int height, const RawImage& strip, const GlyphFont& font) {
  std::vector<std::uint32_t> image;
  if (!ComposeBadgeImage(text, width, height, strip, font, image)) return nullptr;
  return MakeTexture(image, width, height, kBadgeLevels);
}

void LoadPlateFont() {
  RawImage strip;
  // Without the strip the models keep their materials and both kinds of plate nodes.
  if (!LoadStrip("stdstuff\\platefont1.tga", kPlateStripWidth, kPlateStripHeight, 8, strip)) return;
  GlyphFont font;
  ScanGlyphs(strip, kPlateGlyphCount, false, font);
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    MoxModel* model = ModelAt(car.CarModel);
    if (model == nullptr) continue;
    const bool hasPlate = std::any_of(model->Materials.begin(), model->Materials.end(),
                                      [](const ModelMaterial& m) { return EqualNoCase(m.Tex1Name, "noplate.tga"); });
    if (hasPlate)
      GiveToMaterials(*model, "noplate.tga", RenderPlateTexture(car.Params.PlateText, strip, font, car.Params.PlateStyle));
    // Clamped because it indexes the table directly. RenderPlateTexture refuses such a style, so
    // the car then gets a plate shape without a texture.
    const int style = std::clamp(car.Params.PlateStyle, 0, kPlateStyleCount - 1);
    const char* hidden = PlateStyles[style].UsShaped ? "nplate_eu" : "nplate_us";
    for (ModelNode& node : model->Nodes)
      if (std::strncmp(node.Name, hidden, 9) == 0) {
        node.Values[3] = 0;
        // A node without parts is also passed over by DentModelAtImpact.
        node.PartCount = 0;
      }
  }
}

void LoadBezFont() {
  RawImage strip;
  if (!LoadStrip("stdstuff\\bezfont.tga", kBadgeStripWidth, kBadgeStripHeight, 32, strip)) return;
  GlyphFont font;
  ScanGlyphs(strip, kBadgeGlyphCount, true, font);
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    MoxModel* model = ModelAt(car.CarModel);
    if (model == nullptr) continue;
    // The numbers cross over: the first text belongs to bez2.tga, the second to bez1.tga. The
    // widths must not exceed the strip's, or ComposeBadgeImage refuses them.
    const struct {
      const char* material;
      const char* text;
      int width;
    } badges[2] = {{"bez2.tga", car.Params.MakeText1, 64}, {"bez1.tga", car.Params.MakeText2, 128}};
    for (const auto& b : badges) {
      const bool present = std::any_of(model->Materials.begin(), model->Materials.end(),
                                       [&](const ModelMaterial& m) { return EqualNoCase(m.Tex1Name, b.material); });
      if (present) GiveToMaterials(*model, b.material, RenderBezText(b.text, b.width, kBadgeStripHeight, strip, font));
    }
  }
}
