// The object viewer's drawing of front-end elements: lines, boxes, images,
// video boxes and texts, each with its shadow (drawn first, offset, in one
// colour) and its two-colour gradient. Every primitive is drawn from a small
// array on the stack; render states are set per element.
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "player/CarViewer.h"

#include "MOSKCommon/Vgk/VGK_EditControl.h"
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "graphics/video/VideoTexture.h"
#include "platform/Time.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>

namespace VGK {

namespace {

// Vertex for untextured lines and boxes. The members must stay in this order and without gaps,
// because the device reads the raw bytes as the FVF below describes them: position first, then
// diffuse colour.
struct ElementDrawingFlatVertex {
  float x, y, z;
  D3DCOLOR colour;
};
constexpr DWORD kElementDrawingFlatFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Vertex for textured quads given in world units; the device still applies the world, view and
// projection matrices. Texture coordinates come last, as the FVF layout demands.
struct TexVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kTexFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Vertex already in screen pixels. With XYZRHW the device skips its matrices, so whoever fills
// this must do the transform itself, as the repeated-bitmap branch of DrawBitmapTiles does.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A colour channel as a byte: the float truncated, its low 8 bits kept.
std::uint32_t Channel(float v) {
  // Casting an out-of-range or NaN float to an integer is undefined, so NaN and infinity become 0
  // and the rest is clamped first. 2147483520 is the largest float below 2^31. Values outside a
  // byte wrap instead of saturating: 300 gives 44.
  const float c = std::isfinite(v) ? std::clamp(v, -2147483648.0f, 2147483520.0f) : 0.0f;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) & 0xFFu;
}

// Packs into the 0xAARRGGBB layout of D3DCOLOR. Alpha is masked, not clamped, so callers have to
// bring it into 0 to 255 beforehand.
D3DCOLOR Argb(int alpha, float r, float g, float b) {
  return (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

D3DCOLOR WithAlpha(D3DCOLOR c, std::uint32_t alpha) { return (c & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24); }

// A float coordinate kept in a range the device can take.
float Finite(float v) { return std::isfinite(v) ? std::clamp(v, -1.0e7f, 1.0e7f) : 0.0f; }

// Colour = diffuse, alpha = diffuse: for draws without a texture.
void DiffuseOnly(IDirect3DDevice9* d) {
  // SELECTARG2 passes the second argument through unchanged, so only the diffuse settings matter
  // here. Stage states persist on the device; the callers go back to TextureTimesDiffuse when they
  // are done.
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

// Colour = texture x diffuse, alpha = texture x diffuse.
void TextureTimesDiffuse(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// The shadow pass: colour = diffuse, alpha = texture x diffuse.
void ShadowStates(IDirect3DDevice9* d) {
  // The order counts: TextureTimesDiffuse sets the colour operation to MODULATE, and the next line
  // overrides just that one. The alpha stays modulated, so the shadow keeps the outline of the
  // texture in a single colour.
  TextureTimesDiffuse(d);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
}

void BlendSourceAlpha(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// While a quad is drawn, clamping stops filtering at its edges from fetching texels of the
// opposite side. Callers switch back to wrapping afterwards.
void ClampAddressing(IDirect3DDevice9* d, bool clamp) {
  const DWORD mode = clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, mode);
}

// The element's position, moved by its shadow offset in the shadow pass.
ElementTriple PassPosition(const CQ_Element& e, bool shadow) {
  ElementTriple p = e.GetPosition();
  if (shadow) {
    const ElementTriple o = e.GetShadowOffset();
    p = {p.X + o.X, p.Y + o.Y, p.Z + o.Z};
  }
  return p;
}

// Fills the corners in the order top-left, top-right, bottom-left, bottom-right. That is also the
// vertex order of the triangle strips, so out[k] belongs to vertex k there.
void PassColours(const CQ_Element& e, bool shadow, D3DCOLOR out[4]) {
  if (shadow) {
    out[0] = out[1] = out[2] = out[3] = ShadowColour(e);
  } else {
    CornerColours(e, out);
  }
}

// Elements without a size, such as a plain non-rectangular one, yield a default triple instead of
// failing, which lets DrawPlaceholder take any element.
ElementTriple SizeOf(const CQ_Element& e) {
  if (auto* r = dynamic_cast<const CQ_AbstractRectangular*>(&e)) return r->GetSize();
  return {};
}

}  // namespace

// ------------------------------------------------------------------ colours

void CornerColours(const CQ_Element& e, D3DCOLOR out[4]) {
  const ElementTriple c1 = e.GetColor();
  const int alpha = e.GetAlpha();
  // Without a gradient the second colour is not read at all, and the four corners are identical.
  if (!e.HasGradient()) {
    out[0] = out[1] = out[2] = out[3] = Argb(alpha, c1.X, c1.Y, c1.Z);
    return;
  }
  const ElementTriple c2 = e.GetSecondColor();
  // Corner angles: top-left 135, top-right 45, bottom-left 225, bottom-right 315.
  static const double kCorner[4] = {135.0, 45.0, 225.0, 315.0};
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  for (int k = 0; k < 4; ++k) {
    // The gradient direction is the angle towards which the second colour lies. With direction 135
    // the top-left corner has a = 0, so w1 = 0 and w2 = 1: purely the second colour. Bottom-right
    // has a = 180 and is purely the first, and the two other corners, at 90 degrees, get half of
    // each.
    const double a = (kCorner[k] - e.GetGradientDirection()) * kDegree;
    const double w1 = (1.0 - std::cos(a)) / 2.0, w2 = (1.0 + std::cos(a)) / 2.0;
    // The weights add up to 1, so two colours within 0 to 255 mix to a value within that range and
    // the byte conversion does not wrap. Alpha is the same at each corner; the gradient affects
    // colour alone.
    out[k] = Argb(alpha, static_cast<float>(c1.X * w1 + c2.X * w2), static_cast<float>(c1.Y * w1 + c2.Y * w2),
                  static_cast<float>(c1.Z * w1 + c2.Z * w2));
  }
}

D3DCOLOR ShadowColour(const CQ_Element& e) {
  const ElementTriple c = e.GetShadowColor();
  // The shadow fades along with its element. Dividing by 256 instead of 255 loses a little: 255
  // and 255 give 254, 128 and 255 give 127. The product is formed in 64 bits so that large values
  // cannot overflow an int.
  const long long a = static_cast<long long>(e.GetShadowAlpha()) * e.GetAlpha() / 256;
  return Argb(static_cast<int>(a & 0xFF), c.X, c.Y, c.Z);
}

D3DVECTOR CQ_3DObjectViewer::HalfPixelOffset() const {
  // Sends the point (-0.5, -0.5, 0) through the matrix as a row vector, translation row included.
  // Direct3D 9 puts pixel centres on whole coordinates, so textured quads need this shift for
  // texels to meet pixels. With an identity matrix the result is (-0.5, -0.5, 0).
  const D3DMATRIX& m = UnitScaleMatrix;
  return {-0.5f * m.m[0][0] - 0.5f * m.m[1][0] + m.m[3][0], -0.5f * m.m[0][1] - 0.5f * m.m[1][1] + m.m[3][1],
          -0.5f * m.m[0][2] - 0.5f * m.m[1][2] + m.m[3][2]};
}

CQ_3DObjectViewer::~CQ_3DObjectViewer() {
  // Clears the shared resource viewer only if it is this one, so no dangling pointer stays behind
  // and another viewer's registration is left alone.
  if (GetResourceViewer() == this) SetResourceViewer(nullptr);
}

// ----------------------------------------------------------------- dispatch

void CQ_3DObjectViewer::DrawObject(CQ_NamedObject* object) {
  // A null object, or one that is not an element, fails the cast and is skipped silently.
  auto* element = dynamic_cast<CQ_Element*>(object);
  if (!element || !element->IsVisible()) return;
  if (Device) {
    // Gives each element the same starting states, whatever was drawn before it. The branches
    // below change them as needed.
    TextureTimesDiffuse(Device);
    BlendSourceAlpha(Device);
  }
  // The first matching type wins. The general rectangle test has to stay last, since it would also
  // catch the special types derived from it and draw them as plain areas.
  if (dynamic_cast<CQ_Line*>(element)) {
    DrawLine(*element);
  } else if (dynamic_cast<CQ_Box*>(element)) {
    DrawBox(*element);
  } else if (dynamic_cast<CQ_Text*>(element)) {
    DrawText(*element);
  } else if (dynamic_cast<CQ_Image*>(element)) {
    DrawImage(*element);
  } else if (dynamic_cast<CQ_VideoBox*>(element)) {
    DrawVideoBox(*element);
  } else if (auto* r = dynamic_cast<CQ_AbstractRectangular*>(element)) {
    const ElementTriple p = r->GetPosition(), s = r->GetSize();
    const ElementTriple c = r->GetColor();
    DrawFlatRect(Argb(r->GetAlpha(), c.X, c.Y, c.Z), p.X, p.Y, p.Z, s.X, s.Y);
  }
  // Comes after the element itself so that the name lies on top of it.
  if (ShowDebugLines) {
    const ElementTriple p = element->GetPosition();
    DrawShadowedText(p.X, p.Y, element->GetName(), 0xFFFFFFFFu);
  }
}

// -------------------------------------------------------------------- lines

void CQ_3DObjectViewer::DrawLine(CQ_Element& element) {
  auto* line = dynamic_cast<CQ_Line*>(&element);
  if (!line || !Device) return;
  // Pass 0 is the shadow and pass 1 the line itself; without a shadow the loop starts at 1. The
  // shadow has to go first because the later pass is painted over it.
  for (int pass = line->HasShadow() ? 0 : 1; pass < 2; ++pass) {
    const bool shadow = pass == 0;
    ElementTriple a = line->GetPosition(), b = line->GetEndPosition();
    D3DCOLOR from = 0, to = 0;
    if (shadow) {
      const ElementTriple o = line->GetShadowOffset();
      a = {a.X + o.X, a.Y + o.Y, a.Z + o.Z};
      b = {b.X + o.X, b.Y + o.Y, b.Z + o.Z};
      from = to = ShadowColour(*line);
    } else {
      D3DCOLOR c[4];
      CornerColours(*line, c);
      // A line has only two ends, so two of the four corner colours are used. With direction 135
      // the start gets the full second colour and the end, 90 degrees away, an even mix.
      from = c[0];  // the top-left angle for the start
      to = c[2];    // the bottom-left angle for the end
    }
    const ElementDrawingFlatVertex v[2] = {{Finite(a.X), Finite(a.Y), Finite(a.Z), from}, {Finite(b.X), Finite(b.Y), Finite(b.Z), to}};
    DiffuseOnly(Device);
    BlendSourceAlpha(Device);
    Device->SetFVF(kElementDrawingFlatFVF);
    Device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(ElementDrawingFlatVertex));
  }
  // Leaves the device ready for textured drawing again, since DiffuseOnly switched the texture
  // stage off.
  TextureTimesDiffuse(Device);
}

// -------------------------------------------------------------------- boxes

void CQ_3DObjectViewer::DrawBox(CQ_Element& element) {
  auto* box = dynamic_cast<CQ_AbstractRectangular*>(&element);
  if (!box || !Device) return;
  auto* filledBox = dynamic_cast<CQ_Box*>(box);
  // A rectangular element that is not a CQ_Box counts as unfilled and gets just its outline.
  const bool filled = filledBox && filledBox->IsFilled();
  const ElementTriple s = box->GetSize();
  for (int pass = box->HasShadow() ? 0 : 1; pass < 2; ++pass) {
    const bool shadow = pass == 0;
    const ElementTriple p = PassPosition(*box, shadow);
    D3DCOLOR c[4];
    PassColours(*box, shadow, c);
    const float x = Finite(p.X), y = Finite(p.Y), z = Finite(p.Z), w = Finite(s.X), h = Finite(s.Y);
    DiffuseOnly(Device);
    BlendSourceAlpha(Device);
    Device->SetFVF(kElementDrawingFlatFVF);
    if (filled) {
      // Moving the area by half a unit puts its edges between pixel centres. Where a unit is one
      // pixel, x = 10 and w = 4 give edges at 9.5 and 13.5, which covers exactly the pixels 10 to
      // 13.
      const ElementDrawingFlatVertex v[4] = {{x - 0.5f, y - 0.5f, z - 0.5f, c[0]},
                               {x + w - 0.5f, y - 0.5f, z - 0.5f, c[1]},
                               {x - 0.5f, y + h - 0.5f, z - 0.5f, c[2]},
                               {x + w - 0.5f, y + h - 0.5f, z - 0.5f, c[3]}};
      Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ElementDrawingFlatVertex));
    } else {
      // The outline runs around the box, so c[3] comes before c[2] here, unlike in the strip
      // above. The fifth vertex repeats the first to close the loop. The -1 puts the far sides on
      // the last pixel inside: x = 10 and w = 4 draw from 10 to 13.
      const ElementDrawingFlatVertex v[5] = {{x, y, z, c[0]},
                               {x + w - 1, y, z, c[1]},
                               {x + w - 1, y + h - 1, z, c[3]},
                               {x, y + h - 1, z, c[2]},
                               {x, y, z, c[0]}};
      Device->DrawPrimitiveUP(D3DPT_LINESTRIP, 4, v, sizeof(ElementDrawingFlatVertex));
    }
  }
  TextureTimesDiffuse(Device);
}

// -------------------------------------------------------------- placeholder

void CQ_3DObjectViewer::DrawPlaceholder(CQ_Element& element, const std::string& text, D3DCOLOR diagonal) {
  const ElementTriple p = element.GetPosition(), s = SizeOf(element), c = element.GetColor();
  const float x = Finite(p.X), y = Finite(p.Y), z = Finite(p.Z), w = Finite(s.X), h = Finite(s.Y), d = Finite(s.Z);
  DrawFlatRect(Argb(element.GetAlpha(), c.X, c.Y, c.Z), x, y, z, w, h);
  // The caller's alpha is replaced by the element's, so the diagonals fade with it. The message
  // stays opaque white.
  const D3DCOLOR line = WithAlpha(diagonal, static_cast<std::uint32_t>(element.GetAlpha()));
  DrawFlatLine(line, x, y, z, x + w, y + h, z + d);
  DrawFlatLine(line, x, y + h, z, x + w, y, z + d);
  DrawShadowedText(x, y + 20, text, 0xFFFFFFFFu);
}

// ------------------------------------------------------------------- images

void CQ_3DObjectViewer::DrawImage(CQ_Element& element) {
  auto* image = dynamic_cast<CQ_Image*>(&element);
  if (!image) return;
  // Has to run before the car view and the bitmap name are read, so that anything it updates
  // already counts in this draw.
  RefreshFromCells(*image);
  if (image->GetCarViewer()) {
    // The car view renders its scene, then its texture takes the bitmap's place.
    DrawCarViewer(image);
    // Asked for again after rendering instead of keeping the earlier pointer. If there is no view
    // by then nothing is drawn, and the bitmap is not used as a fallback either.
    if (const CarViewerRecord* view = image->GetCarViewer()) {
      if (image->HasShadow()) DrawCarViewQuad(*image, *view, true);
      DrawCarViewQuad(*image, *view, false);
    }
    return;
  }
  const std::string name = image->GetBitmap();
  CQ_Bitmap* bitmap = nullptr;
  // An unknown name and a name that belongs to another kind of resource both leave the pointer
  // null and end at the placeholder below.
  if (ResourceObjects) {
    auto it = ResourceObjects->find(name);
    if (it != ResourceObjects->end()) bitmap = dynamic_cast<CQ_Bitmap*>(it->second);
  }
  if (bitmap) {
    // Handled before the load test, so that a state cleared here can lead to a fresh load within
    // the same draw.
    if (bitmap->WantsReload()) {
      bitmap->DropTexture();
      bitmap->ClearLoadState();
    }
    // Loading is tried once and counted before the attempt. Without the limit, a bitmap that
    // cannot be loaded would be requested from disk again on each draw.
    if (!bitmap->IsLoaded() && bitmap->GetLoadTries() < 1) {
      bitmap->CountLoadTry();
      std::uint32_t flags = 0, key = 0;
      BitmapTextureFlags(bitmap->Holes, bitmap->HoleColour, flags, key);
      bitmap->SetTextureObject(GetTexture(*this, ResourceFilePath(ResourceFolder, bitmap->GetPath()), flags, key));
      bitmap->SetLoaded(bitmap->GetTextureObject() != nullptr);
    }
    if (bitmap->IsLoaded() && bitmap->GetTextureObject()) {
      if (image->HasShadow()) DrawBitmapTiles(*image, *bitmap->GetTextureObject(), true);
      DrawBitmapTiles(*image, *bitmap->GetTextureObject(), false);
      return;
    }
  }
  // Reached when the bitmap is unknown or failed to load. Unless ShowMissing is set, the image
  // simply stays invisible.
  if (ShowMissing) DrawPlaceholder(*image, "Bitmap '" + name + "' nicht gefunden.", 0xFFFF0000u);
}

void CQ_3DObjectViewer::DrawCarViewQuad(CQ_Element& element, const CarViewerRecord& view, bool shadow) {
  auto* image = dynamic_cast<CQ_Image*>(&element);
  if (!Device || !image) return;
  ClampAddressing(Device, true);
  // A fade of 256 means fully visible, so the shift by 8 keeps the alpha exact: 255 * 256 >> 8 is
  // 255, while a fade of 128 gives 127.
  const int fade = std::clamp(view.Alpha, 0, 256);
  const int alpha = (image->GetAlpha() * fade) >> 8;
  D3DCOLOR c[4];
  if (shadow) {
    const ElementTriple sc = image->GetShadowColor();
    const int a = ((alpha & 0xFFFF) * image->GetShadowAlpha()) / 256;
    c[0] = c[1] = c[2] = c[3] = PremultiplyAlpha(Argb(std::clamp(a, 0, 255), sc.X, sc.Y, sc.Z));
    ShadowStates(Device);
    BlendSourceAlpha(Device);
  } else {
    CornerColours(*image, c);
    // The colour is multiplied by its alpha here because the blend below uses a source factor of
    // ONE. The two belong together: with SRCALPHA the alpha would be applied twice.
    for (D3DCOLOR& k : c) k = PremultiplyAlpha(WithAlpha(k, static_cast<std::uint32_t>(std::clamp(alpha, 0, 255))));
    TextureTimesDiffuse(Device);
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  const ElementTriple p = PassPosition(*image, shadow), s = image->GetSize();
  const float x0 = Finite(p.X), y0 = Finite(p.Y), z = Finite(p.Z);
  const float x1 = x0 + Finite(s.X), y1 = y0 + Finite(s.Y);
  // The view may fill only part of its texture, so the quad stops at the used share: a width of
  // 800 in a texture of 1024 gives u = 0.78125. A texture size of 0 gives 0 instead of a division
  // by zero.
  const float u = view.TextureWidth > 0 ? static_cast<float>(view.Width) / static_cast<float>(view.TextureWidth) : 0.0f;
  const float v = view.TextureHeight > 0 ? static_cast<float>(view.Height) / static_cast<float>(view.TextureHeight) : 0.0f;
  const TexVertex q[4] = {{x0, y0, z, c[0], 0, 0}, {x1, y0, z, c[1], u, 0}, {x0, y1, z, c[2], 0, v}, {x1, y1, z, c[3], u, v}};
  Device->SetTexture(0, Wireframe ? nullptr : view.Texture);
  Device->SetFVF(kTexFVF);
  Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexVertex));
  // The device holds a reference to a bound texture; unbinding gives it up, so the view's texture
  // can be released or rendered into again.
  Device->SetTexture(0, nullptr);
  ClampAddressing(Device, false);
}

// Draws a bitmap that is stored as a grid of tiles set 256 pixels apart, row by row. It is either
// stretched once over the element's size or repeated at its own size. In both cases the corner
// colours apply to each tile separately, not across the whole image.
void CQ_3DObjectViewer::DrawBitmapTiles(CQ_Element& element, const CDX8MultiTexture& texture, bool shadow) {
  auto* image = dynamic_cast<CQ_Image*>(&element);
  if (!Device || !image) return;
  ClampAddressing(Device, true);
  if (shadow) {
    ShadowStates(Device);
  } else {
    TextureTimesDiffuse(Device);
  }
  BlendSourceAlpha(Device);
  D3DCOLOR c[4];
  PassColours(*image, shadow, c);
  const ElementTriple p = PassPosition(*image, shadow), s = image->GetSize();
  const float iw = static_cast<float>(texture.ImageWidth), ih = static_cast<float>(texture.ImageHeight);
  // At least 1, because the tile index is divided by it below.
  const std::uint32_t across = std::max<std::uint32_t>(texture.TilesAcross, 1);
  // In wireframe mode no texture is bound, so the quads appear without their image.
  auto bind = [&](const TextureInfo& tile) { Device->SetTexture(0, Wireframe ? nullptr : tile.Texture); };

  if (image->GetScaleBitmap()) {
    // An image size of 0 would divide by zero in the scale factors, so such a bitmap is skipped.
    if (iw > 0 && ih > 0) {
      const D3DVECTOR half = HalfPixelOffset();
      const float x = Finite(p.X) + half.x, y = Finite(p.Y) + half.y;
      // Screen units per image pixel: an image 300 wide shown at 600 gives sx = 2.
      const float sx = Finite(s.X) / iw, sy = Finite(s.Y) / ih;
      Device->SetFVF(kTexFVF);
      for (std::size_t i = 0; i < texture.Tiles.size(); ++i) {
        // Empty slots are skipped but keep their index, since the index alone determines a tile's
        // place in the grid.
        if (!texture.Tiles[i]) continue;
        const TextureInfo& t = *texture.Tiles[i];
        // With 2 tiles across, index 3 is row 1, column 1.
        const float r = static_cast<float>(i / across), col = static_cast<float>(i % across);
        const float x0 = x + col * 256.0f * sx, y0 = y + r * 256.0f * sy;
        // Only the used part of a tile is drawn, and UMax and VMax cut the texture to match. With
        // sx = 2, column 1 starts at 512; if that tile uses 44 pixels it ends at 600, the full
        // width of a 300-pixel image.
        const float x1 = x0 + t.UsedWidth * sx, y1 = y0 + t.UsedHeight * sy;
        const TexVertex v[4] = {{x0, y0, 0, c[0], 0, 0},
                                {x1, y0, 0, c[1], t.UMax, 0},
                                {x0, y1, 0, c[2], 0, t.VMax},
                                {x1, y1, 0, c[3], t.UMax, t.VMax}};
        bind(t);
        Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex));
      }
    }
  } else if (iw > 0 && ih > 0) {
    // Repeated: whole copies from the position, in the direction of the
    // size's signs; each corner is taken to the screen and put on a pixel.
    D3DVIEWPORT9 vp{};
    if (FAILED(Device->GetViewport(&vp))) {
      DebugWrite(kStyleGeneral, "getvp failed");
    } else {
      // The corners are transformed here instead of by the device, because they must be rounded to
      // whole pixels after projection and before drawing.
      D3DMATRIX world{}, view{}, projection{};
      Device->GetTransform(D3DTS_WORLD, &world);
      Device->GetTransform(D3DTS_VIEW, &view);
      Device->GetTransform(D3DTS_PROJECTION, &projection);
      auto mul = [](const D3DMATRIX& a, const D3DMATRIX& b) {
        D3DMATRIX m{};
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) m.m[i][j] += a.m[i][k] * b.m[k][j];
        return m;
      };
      // Direct3D multiplies row vectors from the left, so world has to come first and projection
      // last. Another order would give a different transform.
      const D3DMATRIX all = mul(mul(world, view), projection);
      auto toScreen = [&](float wx, float wy, float wz, float& sx, float& sy) {
        const float X = wx * all.m[0][0] + wy * all.m[1][0] + wz * all.m[2][0] + all.m[3][0];
        const float Y = wx * all.m[0][1] + wy * all.m[1][1] + wz * all.m[2][1] + all.m[3][1];
        const float W = wx * all.m[0][3] + wy * all.m[1][3] + wz * all.m[2][3] + all.m[3][3];
        // Perspective division. A W of 0 is replaced by a factor of 1 to avoid dividing by zero.
        const float iw2 = W != 0.0f ? 1.0f / W : 1.0f;
        // Maps the clip range -1 to 1 onto the viewport: X = 0 in a viewport 800 wide starting at
        // 0 lands on 400. Y is flipped, since it points up in clip space and down on the screen.
        const float fx = vp.X + (X * iw2 + 1.0f) * 0.5f * vp.Width;
        const float fy = vp.Y + (1.0f - Y * iw2) * 0.5f * vp.Height;
        // Cuts to a whole pixel, then moves half a pixel back to sit on a pixel border: 100.7
        // becomes 99.5. Neighbouring tiles that share a corner round it the same way, so no seam
        // opens between them.
        sx = static_cast<float>(static_cast<int>(Finite(fx))) - 0.5f;
        sy = static_cast<float>(static_cast<int>(Finite(fy))) - 0.5f;
      };
      const float w = Finite(s.X), h = Finite(s.Y);
      const float signX = w > 0 ? 1.0f : (w < 0 ? -1.0f : 0.0f), signY = h > 0 ? 1.0f : (h < 0 ? -1.0f : 0.0f);
      const float x = Finite(p.X), y = Finite(p.Y);
      Device->SetFVF(kScreenFVF);
      // A copy is drawn as long as its start lies inside the size, and it is not cut off. A width
      // of 250 with an image 100 wide gives three copies, ending at 300. kMaxRepeats limits the
      // work for huge sizes; a size of 0 draws nothing.
      for (int n = 0; n < kMaxRepeats && ih * n < std::fabs(h); ++n) {
        for (int m = 0; m < kMaxRepeats && iw * m < std::fabs(w); ++m) {
          for (std::size_t i = 0; i < texture.Tiles.size(); ++i) {
            if (!texture.Tiles[i]) continue;
            const TextureInfo& t = *texture.Tiles[i];
            const float r = static_cast<float>(i / across), col = static_cast<float>(i % across);
            // Negative sizes run the other way: from x = 500 with a width of -250 and an image 100
            // wide, the copies start at 500, 400 and 300. The tile's far edge follows the sign as
            // well, so the image is mirrored.
            const float x0 = (iw * m + col * 256.0f) * signX + x, y0 = (ih * n + r * 256.0f) * signY + y;
            const float x1 = x0 + t.UsedWidth * signX, y1 = y0 + t.UsedHeight * signY;
            // Only colours and texture coordinates are set here; toScreen fills in x and y below.
            // rhw = 1 turns perspective correction off for these flat quads.
            ScreenVertex v[4] = {{0, 0, 0, 1, c[0], 0, 0},
                                 {0, 0, 0, 1, c[1], t.UMax, 0},
                                 {0, 0, 0, 1, c[2], 0, t.VMax},
                                 {0, 0, 0, 1, c[3], t.UMax, t.VMax}};
            toScreen(x0, y0, 0, v[0].x, v[0].y);
            toScreen(x1, y0, 0, v[1].x, v[1].y);
            toScreen(x0, y1, 0, v[2].x, v[2].y);
            toScreen(x1, y1, 0, v[3].x, v[3].y);
            bind(t);
            Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
          }
        }
      }
    }
  }
  // Reached from each branch, even when the viewport could not be read, so the states changed at
  // the top are always put back.
  Device->SetTexture(0, nullptr);
  ClampAddressing(Device, false);
  TextureTimesDiffuse(Device);
}

// --------------------------------------------------------------- video boxes

void CQ_3DObjectViewer::DrawVideoBox(CQ_Element& element) {
  auto* box = dynamic_cast<CQ_VideoBox*>(&element);
  if (!box) return;
  // A list takes its names from the data set itself.
  if (!box->IsListMode()) RefreshFromCells(*box);
  // A box without a loaded video shows its placeholder regardless of ShowMissing.
  if (!box->IsLoaded()) {
    DrawPlaceholder(*box, "Video '" + box->GetVideo() + "' nicht gefunden.", 0xFFFF0000u);
    return;
  }
  if (!Device) return;
  IDirect3DTexture9* frame = box->GetFrameTexture();
  const VideoTexture* video = box->GetVideoObject();
  float umax = 0, vmax = 0;
  // The video picture may be smaller than its texture, so only the used share is shown. Without a
  // video object the coordinates stay 0.
  if (video && video->TextureWidth() > 0 && video->TextureHeight() > 0) {
    umax = static_cast<float>(video->VideoWidth()) / static_cast<float>(video->TextureWidth());
    vmax = static_cast<float>(video->VideoHeight()) / static_cast<float>(video->TextureHeight());
  }
  const ElementTriple s = box->GetSize();
  const D3DVECTOR half = HalfPixelOffset();
  for (int pass = box->HasShadow() ? 0 : 1; pass < 2; ++pass) {
    const bool shadow = pass == 0;
    // The states are set anew in each pass, because the end of the pass returns to wrapping and
    // the shadow uses another colour operation.
    ClampAddressing(Device, true);
    if (shadow) {
      ShadowStates(Device);
    } else {
      TextureTimesDiffuse(Device);
    }
    BlendSourceAlpha(Device);
    D3DCOLOR c[4];
    PassColours(*box, shadow, c);
    const ElementTriple p = PassPosition(*box, shadow);
    const float x0 = Finite(p.X) + half.x, y0 = Finite(p.Y) + half.y;
    const float x1 = x0 + Finite(s.X), y1 = y0 + Finite(s.Y);
    const TexVertex v[4] = {{x0, y0, 0, c[0], 0, 0},
                            {x1, y0, 0, c[1], umax, 0},
                            {x0, y1, 0, c[2], 0, vmax},
                            {x1, y1, 0, c[3], umax, vmax}};
    Device->SetTexture(0, Wireframe ? nullptr : frame);
    Device->SetFVF(kTexFVF);
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex));
    Device->SetTexture(0, nullptr);
    ClampAddressing(Device, false);
  }
  TextureTimesDiffuse(Device);
}

// -------------------------------------------------------------------- texts

void CQ_3DObjectViewer::SetTextStates() {
  // States for drawing letters: the colour comes from the vertices alone, and the texture only
  // contributes alpha, as a mask. LayoutAndDrawText relies on these being set and calls this again
  // after each inline element it has drawn.
  if (!Device) return;
  Device->SetVertexShader(nullptr);
  Device->SetFVF(kTexFVF);
  Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  BlendSourceAlpha(Device);
}

void CQ_3DObjectViewer::DrawText(CQ_Element& element) {
  auto* text = dynamic_cast<CQ_Text*>(&element);
  if (!text) return;
  // Comes before the font name is read, so that a refreshed name is the one looked up.
  RefreshFromCells(*text);
  const std::string name = text->GetFont();
  CQ_Font* resource = nullptr;
  if (ResourceObjects) {
    auto it = ResourceObjects->find(name);
    if (it != ResourceObjects->end()) resource = dynamic_cast<CQ_Font*>(it->second);
  }
  if (resource) {
    if (resource->WantsReload()) {
      resource->DropFontObject();
      resource->ClearLoadState();
    }
    // One attempt per font, counted beforehand, so a font that fails to load is not tried again at
    // each draw.
    if (!resource->IsLoaded() && resource->GetLoadTries() < 1) {
      resource->CountLoadTry();
      CDX8Font* font = LoadFont(*this, ResourceFilePath(ResourceFolder, resource->GetPath()), 1, 0xFF000000u, nullptr);
      resource->SetFontObject(font);
      resource->SetLoaded(font != nullptr);
    }
    if (resource->IsLoaded() && resource->GetFontObject()) {
      // Set once for both passes: shadow and text differ only in colour and position, not in
      // states.
      SetTextStates();
      if (text->HasShadow()) LayoutAndDrawText(*text, *resource, *resource->GetFontObject(), true);
      LayoutAndDrawText(*text, *resource, *resource->GetFontObject(), false);
      if (Device) TextureTimesDiffuse(Device);
      return;
    }
  }
  if (!ShowMissing) return;
  // Called with an empty message because the texts follow separately: the name, if wanted, at the
  // top, and the font message 20 units below, where the placeholder would have put its own.
  DrawPlaceholder(*text, std::string(), 0xFFFFFFFFu);
  const ElementTriple p = text->GetPosition();
  if (ShowDebugLines) DrawShadowedText(p.X, p.Y, text->GetName(), 0xFFFFFFFFu);
  DrawShadowedText(p.X, p.Y + 20, "Font '" + name + "' nicht gefunden.", 0xFFFFFFFFu);
}

TextMetrics CQ_3DObjectViewer::MeasureText(const CQ_Text& text, const CQ_Font& resource, const CDX8Font& font) const {
  TextMetrics m;
  m.Font = &font;
  // Without scaling, the default factors of TextMetrics stay in force.
  if (text.GetScale()) {
    const ElementTriple ls = text.GetLetterScaling();
    // Both factors are percentages, hence 0.0001: 100 and 100 give 1, 200 and 50 give 1 as well.
    // The spacing is a further percentage on top of ScaleX: 110 at a ScaleX of 1 gives 1.1.
    m.ScaleX = ls.X * resource.Scaling[0] * 0.0001f;
    m.ScaleY = ls.Y * resource.Scaling[1] * 0.0001f;
    m.Spacing = text.GetSpacingScaling().X * m.ScaleX * 0.01f;
  }
  m.ScaleX = Finite(m.ScaleX);
  m.ScaleY = Finite(m.ScaleY);
  m.Spacing = Finite(m.Spacing);
  // Each letter is drawn on a quad the size of the whole font cell. How far the pen moves on
  // depends on the letter's own width times Spacing instead.
  m.QuadWidth = static_cast<float>(font.CellWidth) * m.ScaleX;
  m.LineHeight = static_cast<float>(font.CellHeight) * m.ScaleY;
  if (const CDX8Letter* space = font.FindGlyph(' ')) m.SpaceWidth = static_cast<float>(space->Width) * m.Spacing;
  return m;
}

// Looks for an inline element written as {{name}} at position i. An empty result means the braces
// are treated as ordinary letters. BreakTextLines and LayoutAndDrawText both use it, so they agree
// on what is an element.
InlineRef CQ_3DObjectViewer::FindInline(const CQ_Text& text, std::size_t i, std::size_t limit) const {
  const std::string& s = text.StringRef();
  if (!InlineObjects || i + 1 >= s.size() || s[i] != '{' || s[i + 1] != '{') return {};
  const std::size_t close = s.find("}}", i + 2);
  // The marker has to end before the limit, so during drawing one that runs past the end of its
  // line is not replaced.
  if (close == std::string::npos || close + 2 > limit) return {};
  // For "{{ab}}" at i = 0, close is 4, the name is the 2 characters from index 2, and After is 6,
  // just behind the marker.
  auto it = InlineObjects->find(s.substr(i + 2, close - i - 2));
  if (it == InlineObjects->end()) return {};
  auto* e = dynamic_cast<CQ_Element*>(it->second);
  // A text that names itself is refused, as drawing it would recurse. Longer cycles through other
  // texts are stopped by InlineDepth.
  if (!e || e == &text) return {};
  return {e, close + 2};
}

// Splits the text into ranges of the original string and measures each one; nothing is copied.
// Words are not divided, so one wider than the element sticks out. Even an empty text gives one
// line. Spaces at the breaks are still included and are left for TrimTextLines.
std::vector<TextLine> CQ_3DObjectViewer::BreakTextLines(const CQ_Text& text, const TextMetrics& m) {
  const std::string& s = text.StringRef();
  const std::size_t n = s.size();
  const float width = text.GetSize().X;
  // A negative width turns wrapping off. A width of 0 puts each word on a line of its own.
  const bool wrap = text.GetWordWrap() && width >= 0.0f;
  const bool hasSpace = m.Font && m.Font->FindGlyph(' ');
  std::vector<TextLine> lines;
  TextLine line;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == '\n') {
      // End excludes the newline itself. HardBreak marks the line so that TrimTextLines keeps it
      // even when blank.
      line.End = i;
      line.HardBreak = true;
      lines.push_back(line);
      ++i;
      // Accepts a carriage return after the newline too, so the next line does not start with it.
      if (i < n && s[i] == '\r') ++i;
      line = TextLine{i, i, 0.0f, false};
      continue;
    }
    if (c == ' ') {
      if (hasSpace) line.Width += m.SpaceWidth;
      ++i;
      continue;
    }
    // Other control characters take no space; they only separate words.
    if (c < 33) {
      ++i;
      continue;
    }
    // Spaces alone can fill a line. The break comes here, before the word is measured, so the word
    // starts on a fresh line.
    if (wrap && line.Width >= width) {
      line.End = i;
      lines.push_back(line);
      line = TextLine{i, i, 0.0f, false};
    }
    // The word: up to the next character below 33; an inline element counts
    // with its width and the (unscaled) advance of "{".
    float word = 0.0f;
    // The limit is the end of the text, not of a line, because the line's end is not known yet.
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(s[j]) >= 33) {
      const InlineRef ref = FindInline(text, j, n);
      if (ref.Element) {
        const CDX8Letter* brace = m.Font ? m.Font->FindGlyph('{') : nullptr;
        word += Finite(ref.Element->GetBounds().Width) + (brace ? static_cast<float>(brace->Width) : 0.0f);
        j = ref.After;
        continue;
      }
      if (const CDX8Letter* g = m.Font ? m.Font->FindGlyph(static_cast<std::uint8_t>(s[j])) : nullptr)
        word += static_cast<float>(g->Width) * m.Spacing;
      ++j;
    }
    // A word that would fill the line exactly also moves down: 60 used plus 40 at a width of 100
    // breaks. If the word is too wide for an empty line, this pushes an empty soft line, which
    // TrimTextLines removes again.
    if (wrap && word + line.Width >= width) {
      line.End = i;
      lines.push_back(line);
      line = TextLine{i, i, 0.0f, false};
    }
    line.Width += word;
    i = j;
  }
  // The remainder becomes the last line. It is not a hard break, so an empty rest, as after a
  // closing newline, is dropped when trimming.
  line.End = n;
  line.HardBreak = false;
  lines.push_back(line);
  return lines;
}

// Removes spaces at both ends of wrapped lines and drops those left empty, so that alignment works
// on the visible width.
void TrimTextLines(std::vector<TextLine>& lines, const std::string& text, float spaceWidth) {
  std::vector<TextLine> kept;
  for (TextLine line : lines) {
    // Lines ended by a newline stay as written, including blank ones, which keep their height in
    // the layout.
    if (line.HardBreak) {
      kept.push_back(line);
      continue;
    }
    std::size_t removed = 0;
    while (line.Start < line.End && text[line.Start] == ' ') {
      ++line.Start;
      ++removed;
    }
    while (line.End > line.Start && text[line.End - 1] == ' ') {
      --line.End;
      ++removed;
    }
    // The width was measured with these spaces: 50 with two spaces of 5 removed leaves 40.
    line.Width -= spaceWidth * static_cast<float>(removed);
    if (line.Start < line.End) kept.push_back(line);
  }
  lines.swap(kept);
}

// Draws one pass of the text: measure, break, trim, align, then letter by letter. The states from
// SetTextStates must already be in place. Shadow and text go through the same layout, so their
// letters line up apart from the shadow offset.
void CQ_3DObjectViewer::LayoutAndDrawText(CQ_Text& text, const CQ_Font& resource, const CDX8Font& font, bool shadow) {
  const TextMetrics m = MeasureText(text, resource, font);
  D3DCOLOR colours[4];
  PassColours(text, shadow, colours);
  const ElementTriple pos = PassPosition(text, shadow), size = text.GetSize();
  const float x = Finite(pos.X), y = Finite(pos.Y);
  const float width = Finite(size.X), height = Finite(size.Y);
  // Line spacing is a percentage of the line height: 120 at a height of 20 gives steps of 24. The
  // letters themselves keep their height.
  const float lineStep = Finite(text.GetSpacingScaling().Y) * m.LineHeight * 0.01f;

  std::vector<TextLine> lines = BreakTextLines(text, m);
  const std::string& s = text.StringRef();
  TrimTextLines(lines, s, m.SpaceWidth);
  // Counted after trimming, otherwise dropped lines would shift the vertical alignment.
  const float count = static_cast<float>(lines.size());
  float vpos = 0.0f;
  // 2 aligns at the bottom, 1 in the middle, anything else at the top. For height 100 and three
  // lines of 20 the start is 40, 20 or 0. Text taller than the element starts above it in the
  // first two cases.
  if (text.GetVAlign() == 2) {
    vpos = height - lineStep * count;
  } else if (text.GetVAlign() == 1) {
    vpos = height * 0.5f - lineStep * count * 0.5f;
  }

  const bool editing = EditedTextElement() == &text;
  const std::size_t cursor = EditCursorIndex();
  // Read once per pass, so the cursor's blink phase cannot change in the middle of the text. A
  // BlinkClock, if set, replaces the system timer.
  const DWORD now = BlinkClock ? BlinkClock() : timeGetTime();
  for (const TextLine& line : lines) {
    float hx = x;
    // Each line is aligned by its own trimmed width, with the same codes as above: 2 for right, 1
    // for centred, otherwise left.
    if (text.GetHAlign() == 2) {
      hx = x + width - line.Width;
    } else if (text.GetHAlign() == 1) {
      hx = width * 0.5f + x - line.Width * 0.5f;
    }
    float advance = 0.0f;
    for (std::size_t k = line.Start; k < line.End;) {
      const InlineRef ref = FindInline(text, k, line.End);
      if (ref.Element) {
        const BoundingBox b = ref.Element->GetBounds();
        // Inline elements are drawn in the main pass only, since DrawObject already handles their
        // own shadow. The depth limit ends cycles of texts that contain each other. The pen still
        // moves on in both passes, which keeps the shadow's letters in step.
        if (!shadow && InlineDepth < kMaxInlineDepth) {
          const float left = std::floor(hx + advance) - 0.5f;
          // Centres the element in the line: a height of 10 in a line of 20 starts 5 lower. It is
          // then snapped to the pixel grid like the letters.
          const float top = std::floor(y + vpos - 0.5f + (m.LineHeight - Finite(b.Height)) * 0.5f) - 0.5f;
          const ElementTriple old = ref.Element->GetPosition();
          // The element is moved only for this draw and gets its old position back afterwards, as
          // it may also be drawn at its own place.
          ref.Element->SetPosition({left, top, 0});
          ++InlineDepth;
          DrawObject(ref.Element);
          --InlineDepth;
          ref.Element->SetPosition(old);
          // DrawObject leaves other texture stage states behind, so the following letters need
          // theirs set again.
          SetTextStates();
        }
        advance += Finite(b.Width);
        k = ref.After;
        continue;
      }
      const CDX8Letter* g = font.FindGlyph(static_cast<std::uint8_t>(s[k]));
      // Characters without a glyph are skipped and take no width, just as in BreakTextLines.
      if (!g) {
        ++k;
        continue;
      }
      D3DCOLOR c[4] = {colours[0], colours[1], colours[2], colours[3]};
      // Only the cursor character at the edit position blinks; the same character elsewhere in the
      // text is drawn normally.
      if (s[k] == CEditControl::kCursor && editing && k == cursor) {
        // The cycle lasts 1200 ms: faint for the first 600, strong for the rest. The minimum below
        // keeps the cursor from being more opaque than the text it stands in.
        std::uint32_t alpha = (now % 1200u) < 600u ? 0x20u : 0xFFu;
        alpha = std::min(alpha, colours[0] >> 24);
        for (D3DCOLOR& q : c) q = WithAlpha(q, alpha);
      }
      // Only the drawn position is rounded, not the pen: 10 + 2 + 5.4 gives 17.4 and so 16.5.
      // Because advance keeps its fraction, rounding errors do not add up along the line.
      const float left = std::floor(hx + static_cast<float>(g->XOffset) * m.ScaleX + advance) - 0.5f;
      const float top = std::floor(y + vpos - 0.5f) - 0.5f;
      const float right = left + m.QuadWidth, bottom = top + m.LineHeight;
      float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
      IDirect3DTexture9* tex = nullptr;
      if (g->Info) {
        u0 = g->Info->UMin;
        v0 = g->Info->VMin;
        u1 = g->Info->UMax;
        v1 = g->Info->VMax;
        tex = g->Info->Texture;
      }
      // Without a device the layout still runs through, only the draw calls are left out.
      if (Device) {
        const TexVertex v[4] = {{left, top, 0, c[0], u0, v0},
                                {right, top, 0, c[1], u1, v0},
                                {left, bottom, 0, c[2], u0, v1},
                                {right, bottom, 0, c[3], u1, v1}};
        Device->SetTexture(0, tex);  // wireframe or not: the letters stay readable
        Device->SetFVF(kTexFVF);
        Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex));
      }
      advance += static_cast<float>(g->Width) * m.Spacing;
      ++k;
    }
    vpos += lineStep;
  }
  if (Device) Device->SetTexture(0, nullptr);
}

}  // namespace VGK
