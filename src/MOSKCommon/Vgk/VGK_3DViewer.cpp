/*
 * Lists the display adapters with their usable modes, ties a viewer to the engine's shared
 * Direct3D 9 device, and draws text, flat shapes and project dialogs in pixel coordinates.
 * EnumerateAdapters fills the tables from which InitializeViewer and InitFromAdapter look up
 * InUseMode; the first also fetches the device, the second sets Ready, and drawing a frame needs
 * both. Render then runs the content, the debug lines, a pending screenshot and the end of the
 * frame, in that order. The drawing methods share the device's texture stage state, so what one
 * leaves set affects the next.
 */
#include "MOSKCommon/Vgk/VGK_3DViewer.h"

#include "MOSKCommon/Vgk/VGK_EditControl.h"
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "graphics/BitmapFonts.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Screenshot.h"
#include "graphics/TgaFile.h"
#include "platform/DisplayModes.h"
#include "platform/Path.h"
#include "system/FilePath.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VGK {

namespace {

// The member order and sizes must match kFlatFVF, position first and then diffuse colour, because
// the device reads the raw bytes with this struct's size as stride. The position is untransformed,
// so the world, view and projection matrices apply to it.
struct FlatVertex {
  float x, y, z;
  D3DCOLOR colour;
};
constexpr DWORD kFlatFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Has to stay in step with kGlyphFVF: Direct3D expects the texture coordinates after the diffuse
// colour.
struct GlyphVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kGlyphFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
  return m;
}

bool IsSixteenBit(D3DFORMAT f) { return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5; }

// Keeps the low eight bits instead of saturating: 300 gives 44 and -1 gives 255. The clamp comes
// first because converting an out-of-range float to an integer is undefined; its upper bound is
// the largest float below 2^31. NaN and infinities become 0.
std::uint32_t ChannelByte(float v) {
  const float c = std::isfinite(v) ? std::clamp(v, -2147483648.0f, 2147483520.0f) : 0.0f;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) & 0xFFu;
}

}  // namespace

// ------------------------------------------------------------- helpers

D3DCOLOR PremultiplyAlpha(D3DCOLOR colour) {
  // Alpha itself is kept and each colour channel is scaled by it, rounding down: alpha 128 with
  // red 200 gives 25600 / 255 = 100.
  const std::uint32_t a = colour >> 24;
  const std::uint32_t r = ((colour >> 16) & 255) * a / 255;
  const std::uint32_t g = ((colour >> 8) & 255) * a / 255;
  const std::uint32_t b = (colour & 255) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Built for row vectors, with the translation in the last row. Opposite sides must differ, since
// their differences are divisors. Passing the height as b and 0 as t turns the y axis downwards:
// with height 600, y = 0 maps to 1 and y = 600 maps to -1.
D3DMATRIX OrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  D3DMATRIX m{};
  m.m[0][0] = 2.0f / (r - l);
  m.m[1][1] = 2.0f / (t - b);
  m.m[2][2] = 1.0f / (zf - zn);
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  m.m[3][2] = zn / (zn - zf);
  m.m[3][3] = 1.0f;
  return m;
}

// The camera axes go into the columns and the eye is projected onto them for the last row. If up
// is parallel to the viewing direction the cross product is zero, norm hands it back unchanged,
// and the matrix has no inverse.
D3DMATRIX LookAtLH(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up) {
  auto sub = [](D3DVECTOR a, D3DVECTOR b) { return D3DVECTOR{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto cross = [](D3DVECTOR a, D3DVECTOR b) {
    return D3DVECTOR{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](D3DVECTOR a, D3DVECTOR b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto norm = [&](D3DVECTOR a) {
    const float l = std::sqrt(dot(a, a));
    return l > 0 ? D3DVECTOR{a.x / l, a.y / l, a.z / l} : a;
  };
  const D3DVECTOR z = norm(sub(at, eye));
  const D3DVECTOR x = norm(cross(up, z));
  const D3DVECTOR y = cross(z, x);
  D3DMATRIX m = Identity();
  m.m[0][0] = x.x; m.m[1][0] = x.y; m.m[2][0] = x.z;
  m.m[0][1] = y.x; m.m[1][1] = y.y; m.m[2][1] = y.z;
  m.m[0][2] = z.x; m.m[1][2] = z.y; m.m[2][2] = z.z;
  m.m[3][0] = -dot(x, eye);
  m.m[3][1] = -dot(y, eye);
  m.m[3][2] = -dot(z, eye);
  return m;
}

D3DMATRIX ScalingMatrix(float sx, float sy, float sz) {
  D3DMATRIX m = Identity();
  m.m[0][0] = sx;
  m.m[1][1] = sy;
  m.m[2][2] = sz;
  return m;
}

// Gauss-Jordan elimination on the matrix with an identity beside it: once the left half has become
// the identity, the right half is the inverse. The work is done in double to limit rounding. On
// failure out keeps its old content, so a caller has to test the result.
bool InvertMatrix(const D3DMATRIX& src, D3DMATRIX& out) {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? src.m[r][c] : (c - 4 == r ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    // Taking the row with the largest entry in this column avoids dividing by a tiny or zero pivot
    // while a better one exists. If even the largest is below the threshold, the matrix counts as
    // singular.
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    const double inv = 1.0 / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(a[r][c + 4]);
  return true;
}

std::string ProjectResourceFolder(const CQ_Project& project) {
  // No resource folder: the resources lie beside the project file (a lone
  // backslash would name the root of the drive).
  std::string folder = project.GetResourcePath();
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += "\\";
  // A relative folder is put behind the project file's folder: "gfx" in a project under "D:\demo"
  // becomes "D:\demo\gfx\" before it is made canonical. An empty folder counts as relative too,
  // which leaves just the project's own folder.
  if (PathIsRelativeA(folder.c_str())) {
    std::string base = project.GetProjectFilePath();
    if (base == "\\" || base == "/") base.clear();  // a project file without a folder
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += "\\";
    folder = base + folder;
  }
  std::string out = CanonicalResourcePath(folder);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

// ------------------------------------------------------------- CD3DViewer

CD3DViewer::CD3DViewer() = default;

// The viewer owns the vertex buffer records and one reference to each buffer inside them.
// ReleaseDeviceObjects empties the same list, so nothing is released twice when it ran earlier.
CD3DViewer::~CD3DViewer() {
  DeleteTextures(*this);
  DeleteFonts(*this);
  for (CDX8VertexBuffer* vb : VertexBuffers) {
    if (vb->Buffer) vb->Buffer->Release();
    delete vb;
  }
  VertexBuffers.clear();
}

HRESULT CD3DViewer::AcceptDeviceBehavior(const D3DCAPS9&, DWORD, D3DFORMAT) { return 0; }

// Every listed mode is stamped with the requested format; the adapter number matters only for the
// desktop fallback.
std::vector<D3DDISPLAYMODE> CD3DViewer::ListAdapterModes(UINT adapter, D3DFORMAT format) {
  std::vector<D3DDISPLAYMODE> out;
  for (const plat::DisplayModeSize& m : plat::ListDisplayModes()) out.push_back({m.Width, m.Height, m.RefreshRate, format});
  // Headless drivers list nothing: the desktop mode stands for the table.
  D3DDISPLAYMODE desktop{};
  if (out.empty() && D3D && SUCCEEDED(D3D->GetAdapterDisplayMode(adapter, &desktop))) {
    desktop.Format = format;
    out.push_back(desktop);
  }
  return out;
}

// Tries 16-bit depth before 24-bit depth with stencil. A candidate has to pass both questions:
// whether it exists as a depth surface at all, and whether it works together with this colour
// format. If neither fits, *depthFormat is left as it was.
HRESULT CD3DViewer::PickDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, D3DFORMAT* depthFormat) {
  if (!D3D || !depthFormat) return E_FAIL;
  for (D3DFORMAT candidate : {D3DFMT_D16, D3DFMT_D24S8}) {
    if (SUCCEEDED(D3D->CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, candidate)) &&
        SUCCEEDED(D3D->CheckDepthStencilMatch(adapter, type, format, format, candidate))) {
      *depthFormat = candidate;
      return 0;
    }
  }
  return E_FAIL;
}

// Returns 2 when at least one adapter has a usable device and 1 otherwise, including when there is
// no Direct3D object.
int CD3DViewer::EnumerateAdapters() {
  AdapterCount = 0;
  if (!D3D) return 1;
  const UINT adapters = D3D->GetAdapterCount();
  for (UINT a = 0; a < adapters && AdapterCount < static_cast<DWORD>(kMaxAdapters); ++a) {
    // The slot follows AdapterCount, not a, and the count rises only once a device was found. An
    // adapter without one is therefore overwritten by the next, and the stored adapters stay
    // contiguous.
    D3DAdapterInfo& rec = Adapters[AdapterCount];
    rec = D3DAdapterInfo{};
    D3D->GetAdapterIdentifier(a, 0, &rec.Identifier);
    D3D->GetAdapterDisplayMode(a, &rec.DesktopMode);

    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DFORMAT> formats{rec.DesktopMode.Format};
    for (const D3DDISPLAYMODE& m : ListAdapterModes(a, D3DFMT_X8R8G8B8)) {
      if (m.Width < 640 || m.Height < 400) continue;
      // The refresh rate is left out of the comparison, so 800x600 at 60 and at 75 Hz become one
      // entry, the one listed first.
      const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& o) {
        return o.Width == m.Width && o.Height == m.Height && o.Format == m.Format;
      });
      if (seen) continue;
      if (modes.size() >= static_cast<std::size_t>(kModeTableSize)) break;
      modes.push_back(m);
      if (std::find(formats.begin(), formats.end(), m.Format) == formats.end() &&
          formats.size() < static_cast<std::size_t>(kMaxDisplayFormats))
        formats.push_back(m.Format);
    }
    // Groups the modes by format, higher format values first, and orders each group by rising
    // width and then height. PickDefaultMode depends on this order when several modes would suit.
    std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
      if (x.Format != y.Format) return x.Format > y.Format;
      if (x.Width != y.Width) return x.Width < y.Width;
      return x.Height < y.Height;
    });

    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
      if (rec.DeviceCount >= static_cast<DWORD>(kMaxDevicesPerAdapter)) break;
      // As with adapters, the slot is claimed only by the increment at the end of the loop. A
      // hardware device without caps or modes leaves its place to the reference device.
      D3DDeviceInfo& dev = rec.Devices[rec.DeviceCount];
      dev = D3DDeviceInfo{};
      dev.DeviceType = type;
      dev.Name = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
      if (FAILED(D3D->GetDeviceCaps(a, type, &dev.Caps))) continue;
      struct Usable {
        D3DFORMAT Format;
        DWORD Behavior;
        D3DFORMAT Depth;
      };
      std::vector<Usable> usable;
      for (D3DFORMAT f : formats) {
        if (FAILED(D3D->CheckDeviceFormat(a, type, f, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, f))) continue;
        // Ordered from most to least preferred: pure hardware, hardware, then mixed vertex
        // processing. Software processing is tried after the loop, when AcceptDeviceBehavior has
        // refused all of these or the device has no hardware transform.
        std::vector<DWORD> tries;
        if (dev.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          if (dev.Caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            tries.push_back(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING);
          tries.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
          tries.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
        }
        DWORD behavior = 0;
        bool found = false;
        for (DWORD b : tries) {
          if (AcceptDeviceBehavior(dev.Caps, b, f) >= 0) {
            behavior = b;
            found = true;
            break;
          }
        }
        if (!found && AcceptDeviceBehavior(dev.Caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, f) >= 0) {
          behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
          found = true;
        }
        if (!found) continue;
        D3DFORMAT depth = D3DFMT_UNKNOWN;
        // With UseDepth on, a format without a matching depth format is dropped; with it off, the
        // format stays and its depth remains D3DFMT_UNKNOWN.
        if (UseDepth && FAILED(PickDepthFormat(a, type, f, &depth))) continue;
        usable.push_back({f, behavior, depth});
      }
      // Joins the display modes with the formats that passed. A mode whose format did not pass
      // disappears, and the others get one entry each.
      for (const D3DDISPLAYMODE& m : modes) {
        for (const Usable& u : usable) {
          if (u.Format != m.Format) continue;
          dev.Modes.push_back({m.Width, m.Height, u.Behavior, m.Format, u.Depth});
          break;
        }
      }
      PickDefaultMode(dev);
      dev.CanDoWindowed = true;
      dev.Windowed = true;
      if (!dev.Modes.empty()) ++rec.DeviceCount;
    }
    if (rec.DeviceCount > 0) ++AdapterCount;
  }
  return AdapterCount == 0 ? 1 : 2;
}

// Prefers 640x480 in a 16-bit format and stops at the first such mode. Without one, the last
// 640x480 mode wins, and without any 640x480 mode index 0 stays. An empty list also leaves 0,
// which is why users of CurrentMode compare it with Modes.size() first.
void CD3DViewer::PickDefaultMode(D3DDeviceInfo& device) {
  device.CurrentMode = 0;
  for (std::size_t i = 0; i < device.Modes.size(); ++i) {
    const D3DModeInfo& m = device.Modes[i];
    if (m.Width != 640 || m.Height != 480) continue;
    device.CurrentMode = static_cast<DWORD>(i);
    if (IsSixteenBit(m.Format)) break;
  }
}

// InUseMode points into the Modes vector of a device record, so it has to be looked up again after
// EnumerateAdapters rebuilds the records. Without a mode, 32-bit colour is assumed.
D3DFORMAT CD3DViewer::DisplayFormat() const { return InUseMode ? InUseMode->Format : D3DFMT_X8R8G8B8; }

bool CD3DViewer::IsTextureFormatOffered(D3DFORMAT format) const {
  if (!D3D) return false;
  return SUCCEEDED(D3D->CheckDeviceFormat(InUseAdapter, D3DDEVTYPE_HAL, DisplayFormat(), 0, D3DRTYPE_TEXTURE, format));
}

bool CD3DViewer::LowVideoMemory() const {
  // A negative override means none is set; 0 forces the answer no and any positive value forces
  // yes.
  if (LowVideoMemoryOverride >= 0) return LowVideoMemoryOverride != 0;
  return GraphicsDevice.SmallVideoMemory != 0;
}

HRESULT CD3DViewer::InitializeViewer() {
  // The adapter, device and mode indices are each checked against their counts, so a selection
  // that does not exist leaves InUseMode null instead of reading past a table.
  InUseAdapter = CurrentAdapter;
  InUseMode = nullptr;
  if (CurrentAdapter < AdapterCount) {
    D3DAdapterInfo& adapter = Adapters[CurrentAdapter];
    if (adapter.CurrentDevice < adapter.DeviceCount) {
      D3DDeviceInfo& dev = adapter.Devices[adapter.CurrentDevice];
      if (dev.CurrentMode < dev.Modes.size()) InUseMode = &dev.Modes[dev.CurrentMode];
    }
  }
  PrepareScene();
  // The device is borrowed from the engine: no reference is added here, and CleanupViewer just
  // clears the pointer without releasing it.
  Device = GraphicsDevice.Device;
  if (!Device) return E_FAIL;
  Device->GetDeviceCaps(&DeviceCaps);
  BehaviorFlags = InUseMode ? InUseMode->Behavior : 0;
  // The back buffer's size must be known before RestoreDeviceObjects runs, because SetStates2D
  // builds the projection from it. GetBackBuffer adds a reference, hence the Release.
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    BackBufferWidth = desc.Width;
    BackBufferHeight = desc.Height;
    back->Release();
  }
  HRESULT hr = CreateDeviceObjects();
  if (SUCCEEDED(hr)) {
    if (!RestoreTextures(*this) || !ReloadFonts(*this)) return E_FAIL;
    hr = RestoreDeviceObjects();
    if (SUCCEEDED(hr)) {
      CreateDebugFont();
      Active = true;
      return 0;
    }
  }
  // Reached when CreateDeviceObjects or RestoreDeviceObjects failed. Whatever was loaded is given
  // back, and the failing call's own code is returned.
  ReleaseTextures(*this);
  ReleaseFontGlyphs(*this);
  LoseDeviceObjects();
  ReleaseDeviceObjects();
  DestroyDeviceObjects();
  return hr;
}

void CD3DViewer::CreateDebugFont() {
  // An existing font is kept and merely logged. ReleaseDeviceObjects resets the pointer, after
  // which the next initialisation makes a new one.
  if (DebugTextFont) {
    LogText("der font war schon da!");
    return;
  }
  DebugTextFont = std::make_unique<DebugFont>();
}

void CD3DViewer::ReleaseDeviceObjects() {
  for (CDX8VertexBuffer* vb : VertexBuffers) {
    if (vb->Buffer) vb->Buffer->Release();
    delete vb;
  }
  VertexBuffers.clear();
  DebugTextFont.reset();
}

void CD3DViewer::CleanupViewer() {
  // Both flags drop first, so HasDevice and DrawDebugText refuse work while resources go away.
  // Device is cleared only after the release steps, and AfterCleanup runs even when there was no
  // device.
  Active = false;
  Ready = false;
  if (Device) {
    ReleaseDeviceObjects();
    ReleaseTextures(*this);
    DeleteTextures(*this);
    ReleaseFontGlyphs(*this);
    DeleteFonts(*this);
    LoseDeviceObjects();
    DestroyDeviceObjects();
  }
  Device = nullptr;
  AfterCleanup();
}

// Repeats the mode lookup for the current selection and sets Ready only at the end, so a failure
// leaves drawing switched off. It does not assign Device itself, which InitializeViewer does.
HRESULT CD3DViewer::InitFromAdapter() {
  Ready = false;
  PrepareScene();
  InUseAdapter = CurrentAdapter;
  InUseMode = nullptr;
  if (CurrentAdapter < AdapterCount) {
    D3DAdapterInfo& adapter = Adapters[CurrentAdapter];
    if (adapter.CurrentDevice < adapter.DeviceCount) {
      D3DDeviceInfo& dev = adapter.Devices[adapter.CurrentDevice];
      if (dev.CurrentMode < dev.Modes.size()) InUseMode = &dev.Modes[dev.CurrentMode];
    }
  }
  if (!Device) return E_FAIL;
  Ready = true;
  return 0;
}

void CD3DViewer::SetStates2D(float nearPlane) {
  if (!Device) return;
  Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  Device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  Device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  Device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  const D3DMATRIX world = Identity();
  Device->SetTransform(D3DTS_WORLD, &world);
  // Looking from z = -1 towards the origin leaves x and y unchanged and adds 1 to z. A point drawn
  // at z = 0 thus has view depth 1, exactly on a near plane of 1.
  const D3DMATRIX view = LookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  Device->SetTransform(D3DTS_VIEW, &view);
  // One unit equals one pixel, with the origin at the top left and y growing downwards.
  const D3DMATRIX projection = OrthoOffCenterLH(0.0f, static_cast<float>(BackBufferWidth),
                                                static_cast<float>(BackBufferHeight), 0.0f, nearPlane, 100.0f);
  Device->SetTransform(D3DTS_PROJECTION, &projection);
}

HRESULT CD3DViewer::RestoreDeviceObjects() {
  SetStates2D(1.0f);
  return 0;
}

int CD3DViewer::DrawDebugText(int x, int y, const std::string& text, D3DCOLOR colour) {
  if (!DebugTextFont || !Ready) return 0;
  // The result is the height used, so a caller can stack texts: "a\nb" counts two lines, and an
  // empty text still counts one. Nothing is drawn and 0 returned while the viewer is not ready.
  int lines = 1;
  for (char c : text)
    if (c == '\n') ++lines;
  DrawEngineText(colour, text.c_str(), x, y);
  return lines * DebugTextFont->Height;
}

int CD3DViewer::DrawGlyph(CDX8Font* font, float x, float y, std::uint8_t code) {
  if (!font) return 0;
  CDX8Letter* letter = font->FindGlyph(code);
  if (!letter) return 0;
  if (Device && letter->Info && letter->Info->Texture) {
    const TextureInfo& t = *letter->Info;
    Device->SetTexture(0, letter->Info->Texture);
    Device->SetFVF(kGlyphFVF);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels and keeps glyphs sharp. The quad covers the whole font cell, while the returned
    // advance is the letter's own width.
    const float x0 = x - static_cast<float>(letter->XOffset) - 0.5f, y0 = y - 0.5f;
    const float x1 = x0 + static_cast<float>(font->CellWidth), y1 = y0 + static_cast<float>(font->CellHeight);
    const GlyphVertex v[4] = {{x0, y0, 0, 0xFFFFFFFFu, t.UMin, t.VMin},
                              {x1, y0, 0, 0xFFFFFFFFu, t.UMax, t.VMin},
                              {x0, y1, 0, 0xFFFFFFFFu, t.UMin, t.VMax},
                              {x1, y1, 0, 0xFFFFFFFFu, t.UMax, t.VMax}};
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GlyphVertex));
  }
  // The width is returned even when nothing could be drawn, so the layout of a text does not
  // depend on its texture.
  return letter->Width;
}

int CD3DViewer::DrawGlyphEx(CDX8Font* font, float x, float y, std::uint8_t code, float scaleX, float scaleY,
                            D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  if (!font) return 0;
  CDX8Letter* letter = font->FindGlyph(code);
  if (!letter) return 0;
  if (Device && letter->Info) {
    const TextureInfo& t = *letter->Info;
    // In wireframe mode no texture is bound, so the glyph's outline shows in the corner colours.
    Device->SetTexture(0, Wireframe ? nullptr : t.Texture);
    Device->SetFVF(kGlyphFVF);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    const float x0 = x - static_cast<float>(letter->XOffset) - 0.5f, y0 = y - 0.5f;
    const float x1 = x0 + static_cast<float>(font->CellWidth) * scaleX;
    const float y1 = y0 + static_cast<float>(font->CellHeight) * scaleY;
    const GlyphVertex v[4] = {{x0, y0, 0, topLeft, t.UMin, t.VMin},
                              {x1, y0, 0, topRight, t.UMax, t.VMin},
                              {x0, y1, 0, bottomLeft, t.UMin, t.VMax},
                              {x1, y1, 0, bottomRight, t.UMax, t.VMax}};
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GlyphVertex));
  }
  const float w = static_cast<float>(letter->Width) * scaleX;
  // Fractions are cut off, so a width of 11 at scale 1.5 advances 16. The finite test and the
  // clamp keep the conversion to int defined for extreme scales.
  return std::isfinite(w) ? static_cast<int>(std::clamp(w, -1e9f, 1e9f)) : 0;
}

void CD3DViewer::DrawString(CDX8Font* font, float x, float y, const std::string& text) {
  if (!font) return;
  // Glyphs are loaded on first use, and the text is dropped if that yields none. Each character
  // then advances by its width plus 2 pixels; one without a glyph still moves the pen by those 2.
  if (font->Glyphs.empty()) EnsureFontLoaded(*font);
  if (font->Glyphs.empty()) return;
  for (char c : text) x += static_cast<float>(DrawGlyph(font, x, y, static_cast<std::uint8_t>(c)) + 2);
}

void CD3DViewer::DrawStringEx(CDX8Font* font, float x, float y, const std::string& text, float scaleX, float scaleY,
                              D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight) {
  // Makes no attempt to load the font itself, and advances by the scaled width alone, without the
  // 2 extra pixels of DrawString.
  if (!font) return;
  for (char c : text)
    x += static_cast<float>(
        DrawGlyphEx(font, x, y, static_cast<std::uint8_t>(c), scaleX, scaleY, topLeft, topRight, bottomLeft, bottomRight));
}

// Undoes only the view matrix, since under the 2D projection pixels already serve as view units.
// With the view from SetStates2D, the point 320, 240 gives a ray from z = -1 to z = 99. A missing
// device or a singular view falls back to the identity.
void CD3DViewer::ScreenToRay(D3DVECTOR& nearPoint, D3DVECTOR& farPoint, float x, float y) {
  D3DMATRIX view = Identity(), inverse = Identity();
  if (Device) Device->GetTransform(D3DTS_VIEW, &view);
  if (!InvertMatrix(view, inverse)) inverse = Identity();
  auto transform = [&inverse](float px, float py, float pz) {
    const float w = px * inverse.m[0][3] + py * inverse.m[1][3] + pz * inverse.m[2][3] + inverse.m[3][3];
    const float iw = w != 0.0f ? 1.0f / w : 1.0f;
    return D3DVECTOR{(px * inverse.m[0][0] + py * inverse.m[1][0] + pz * inverse.m[2][0] + inverse.m[3][0]) * iw,
                     (px * inverse.m[0][1] + py * inverse.m[1][1] + pz * inverse.m[2][1] + inverse.m[3][1]) * iw,
                     (px * inverse.m[0][2] + py * inverse.m[1][2] + pz * inverse.m[2][2] + inverse.m[3][2]) * iw};
  };
  nearPoint = transform(x, y, 0.0f);
  farPoint = transform(x, y, 100.0f);
}

void CD3DViewer::DrawFlatRect(D3DCOLOR colour, float x, float y, float z, float width, float height) {
  if (!Device) return;
  const float x0 = x - 0.5f, y0 = y - 0.5f, z0 = z - 0.5f;
  const float x1 = x + width - 0.5f, y1 = y + height - 0.5f;
  const FlatVertex v[4] = {{x0, y0, z0, colour}, {x1, y0, z0, colour}, {x0, y1, z0, colour}, {x1, y1, z0, colour}};
  Device->SetTexture(0, nullptr);
  Device->SetFVF(kFlatFVF);
  // SELECTARG2 takes colour and alpha from the vertices alone. Modulation is put back after the
  // draw because DrawGlyph does not set the colour operation and would otherwise lose its texture
  // colours.
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(FlatVertex));
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

void CD3DViewer::DrawFlatLine(D3DCOLOR colour, float x1, float y1, float z1, float x2, float y2, float z2) {
  if (!Device) return;
  const FlatVertex v[2] = {{x1, y1, z1, colour}, {x2, y2, z2, colour}};
  Device->SetTexture(0, nullptr);
  Device->SetFVF(kFlatFVF);
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // Blending is switched on so the alpha in colour takes effect, and it stays on after the call.
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Device->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(FlatVertex));
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

void CD3DViewer::RequestScreenshot(const std::string& fileName) {
  // Only notes the wish; DrawScene saves the picture at the end of the next frame. A second
  // request before then replaces the file name.
  ScreenshotRequested = true;
  ScreenshotFile = fileName;
}

bool CD3DViewer::SaveBackBufferBmp(const std::string& fileName) {
  if (!Device) return false;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return false;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  // The picture is copied into system memory, where it can be locked for reading. Each step runs
  // only if ok still holds, while both surfaces are released on every path from here. The pitch is
  // passed along because rows may be padded beyond four bytes per pixel.
  bool ok = desc.Width > 0 && desc.Height > 0 &&
            SUCCEEDED(Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            copy;
  ok = ok && SUCCEEDED(Device->GetRenderTargetData(back, copy));
  back->Release();
  D3DLOCKED_RECT locked{};
  if (ok) ok = SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  if (ok) {
    const std::vector<std::uint8_t> bmp = EncodeBmp24(desc.Width, desc.Height, locked.pBits, locked.Pitch);
    copy->UnlockRect();
    ok = WriteWholeFile(fileName, bmp);
  }
  if (copy) copy->Release();
  return ok;
}

void CD3DViewer::ToggleWireframe() {
  Wireframe = !Wireframe;
  if (Device) Device->SetRenderState(D3DRS_FILLMODE, Wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

// ------------------------------------------------------------- CQ_3DViewer

CQ_3DViewer::CQ_3DViewer() { UnitScaleMatrix = Identity(); }

CQ_3DViewer::~CQ_3DViewer() = default;

HRESULT CQ_3DViewer::AcceptDeviceBehavior(const D3DCAPS9&, DWORD behavior, D3DFORMAT) {
  // Refusing pure devices makes EnumerateAdapters move on to plain hardware processing. A pure
  // device does not answer queries such as GetTransform, which ScreenToRay uses.
  return (behavior & D3DCREATE_PUREDEVICE) ? E_FAIL : 0;
}

HRESULT CQ_3DViewer::RestoreDeviceObjects() {
  // The near plane at -100 leaves room in front of z = 0. DrawFlatRect subtracts half a unit from
  // z, giving a view depth of 0.5 at z = 0, which a near plane of 1 would clip.
  SetStates2D(-100.0f);
  if (!Device) return 0;
  Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  Device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  return 0;
}

void CQ_3DViewer::DrawShadowedText(float x, float y, const std::string& text, D3DCOLOR colour) {
  // Clamping before the cast keeps huge coordinates convertible and leaves room for the + 1 of the
  // shadow. The black copy goes first so that the coloured text lies over it.
  const int ix = static_cast<int>(std::isfinite(x) ? std::clamp(x, -1e6f, 1e6f) : 0.0f);
  const int iy = static_cast<int>(std::isfinite(y) ? std::clamp(y, -1e6f, 1e6f) : 0.0f);
  DrawDebugText(ix + 1, iy + 1, text, 0xFF000000u);
  DrawDebugText(ix, iy, text, colour);
}

void CQ_3DViewer::AddDebugLine(const std::string& text) {
  DebugLines.push_back(text);
  TrimDebugLines();
}

// Drops the oldest lines first; a negative limit is treated as 0 and empties the list.
void CQ_3DViewer::TrimDebugLines() {
  while (static_cast<int>(DebugLines.size()) > std::max(MaxDebugLines, 0)) DebugLines.pop_front();
}

void CQ_3DViewer::DrawDebugLines() {
  if (!ShowDebugLines) return;
  // Trimmed here as well, in case the limit was lowered since the last line was added. Lines then
  // start at y = 2, 20, 38 and so on.
  TrimDebugLines();
  float y = 2.0f;
  for (const std::string& line : DebugLines) {
    const int iy = static_cast<int>(y);
    DrawDebugText(9, iy + 1, line, 0xFF000000u);
    DrawDebugText(8, iy, line, 0xFFFFFF00u);
    y += 18.0f;
  }
}

bool CQ_3DViewer::HasDevice() { return Device && Ready; }

// Stops at the first step that returns false, so when DrawContent fails neither the screenshot nor
// EndFrame happens.
bool CQ_3DViewer::Render() { return HasDevice() && DrawContent() && DrawScene(); }

bool CQ_3DViewer::DrawScene() {
  DrawDebugLines();
  // The screenshot is taken before the present, while the back buffer still
  // holds the frame.
  if (ScreenshotRequested) {
    // Cleared before saving, so a failed save is not repeated on every later frame.
    ScreenshotRequested = false;
    SaveBackBufferBmp(ScreenshotFile);
  }
  EndFrame();
  return true;
}

// ------------------------------------------------------ CQ_3DProjectViewer

bool CQ_3DProjectViewer::HasDevice() { return Device && Ready && Project; }

void CQ_3DProjectViewer::SetProject(CQ_Project* project) {
  // The viewer that draws a project also loads its resources.
  if (project) {
    SetResourceViewer(this);
  } else if (GetResourceViewer() == this) {
    SetResourceViewer(nullptr);
  }
  Project = project;
  // Both pointers refer to the project's own object table, so SetProject must be called again,
  // with null or another project, before this one is destroyed.
  ResourceObjects = project ? &project->Objects : nullptr;
  InlineObjects = project ? &project->Objects : nullptr;
  ResourceFolder = project ? ProjectResourceFolder(*project) : std::string();
}

bool CQ_3DProjectViewer::DrawProject() {
  if (!Device || !Project) return false;
  CQ_NamedObject* dialog = Project->FindObject(Project->GetCurrentDialog());
  if (!dialog) {
    // A project without a current dialog still yields a plain grey frame and counts as drawn.
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00808080u, 1.0f, 0);
    return true;
  }
  if (auto* element = dynamic_cast<CQ_Element*>(dialog)) {
    const ElementTriple c = element->GetColor();
    // The components are packed as red, green and blue bytes under full alpha: 255, 128, 0 becomes
    // 0xFFFF8000.
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                  0xFF000000u | (ChannelByte(c.X) << 16) | (ChannelByte(c.Y) << 8) | ChannelByte(c.Z), 1.0f, 0);
  }
  DrawDialogTree(Project->Hierarchie.find(dialog->GetName()));
  return true;
}

void CQ_3DProjectViewer::DrawDialogTree(HierarchyMap::const_iterator entry) {
  DialogTreeWalk walk;
  DrawDialogTreeOnce(entry, walk);
}

// A child listed under two parents is drawn under each; only a name already
// on the path from the dialog (a cycle read from a file) stops the walk.
// Shared children repeated level after level could still multiply the draws
// beyond any frame: the walk draws at most kMaxDialogTreeDraws objects.
void CQ_3DProjectViewer::DrawDialogTreeOnce(HierarchyMap::const_iterator entry, DialogTreeWalk& walk) {
  if (!Project || entry == Project->Hierarchie.end()) return;
  // Comparing key addresses is enough, because the map holds each name once. For A with child B
  // and B with child A, the second A is found on the path and skipped.
  if (std::find(walk.Path.begin(), walk.Path.end(), &entry->first) != walk.Path.end()) return;
  if (walk.Draws >= kMaxDialogTreeDraws) return;
  CQ_NamedObject* object = Project->FindObject(entry->first);
  if (!object) return;
  ++walk.Draws;
  // A parent is drawn before its children, so they appear on top of it. Its name stays on the path
  // only while they are walked, which lets a sibling branch draw the same object again.
  DrawObject(object);
  walk.Path.push_back(&entry->first);
  for (const std::string& child : entry->second.Children) {
    auto it = Project->Hierarchie.find(child);
    if (it != Project->Hierarchie.end()) DrawDialogTreeOnce(it, walk);
  }
  walk.Path.pop_back();
}

bool CQ_3DProjectViewer::RefreshFromCells(CQ_Element& element) {
  if (!Project) return true;
  auto* bitmapped = dynamic_cast<CQ_AbstractBitmapped*>(&element);
  if (!bitmapped) return true;
  const CellAddress& address = bitmapped->GetCellAddress();
  // An address of -1 in all three parts means the element is tied to no cell and keeps its own
  // content.
  if (address.Table == -1 && address.Column == -1 && address.Row == -1) return true;
  // The cell's text goes to whichever kind of element this is: shown text, image name or video
  // name. For edited text the cursor position is capped at the length, so position 9 in a text of
  // 4 characters inserts at the end.
  std::string text = GetResolvedCellText(address, Project->GetDataSet());
  if (auto* t = dynamic_cast<CQ_Text*>(&element)) {
    // The edited element shows the cursor in the typed text; the cell
    // itself never holds it.
    if (EditedTextElement() == t) text.insert(std::min(EditCursorIndex(), text.size()), 1, CEditControl::kCursor);
    t->SetString(text);
  } else if (auto* image = dynamic_cast<CQ_Image*>(&element)) {
    image->SetBitmap(text);
  } else if (auto* video = dynamic_cast<CQ_VideoBox*>(&element)) {
    video->SetVideo(text);
  }
  return true;
}

}  // namespace VGK
