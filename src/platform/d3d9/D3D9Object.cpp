/*
 * Answers a game's questions about the graphics adapter and makes its device. The ids come from
 * the kernel's files for the first render node, the modes from SDL, and the format and capability
 * answers from tables shared with the device, so what is promised here matches what creation
 * accepts. Test hooks, read under their mutex, can replace the vendor id and narrow the depth
 * formats. Questions about the GL driver go to the current context, or to a short-lived hidden
 * window when there is none.
 */
#include "platform/D3D9.h"
#include "platform/d3d9/GLDevice.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>
#include <algorithm>
#include <cctype>

namespace plat {

namespace {

// The %x conversion also takes a leading 0x, so a file holding "0x1002" gives 4098. On failure the
// value is left as it was.
bool ReadHexFile(const std::string& path, DWORD* value) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  unsigned int v = 0;
  bool ok = std::fscanf(f, "%x", &v) == 1;
  std::fclose(f);
  if (ok) *value = v;
  return ok;
}

}  // namespace

// The out pointers may be null, and nothing is written through them unless both ids could be read.
// A caller's preset description therefore survives a failure.
bool QueryAdapterIds(DWORD* vendorId, DWORD* deviceId, char* description, int descriptionSize) {
  // The first DRM render node names the GPU Mesa drives by default.
  DIR* d = ::opendir("/sys/class/drm");
  if (!d) return false;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    // The directory comes in no fixed order, so the smallest name is kept: renderD128 wins over
    // renderD129 whichever is read first.
    std::string n = e->d_name;
    if (n.rfind("renderD", 0) == 0 && (best.empty() || n < best)) best = n;
  }
  ::closedir(d);
  if (best.empty()) return false;
  DWORD v = 0, dev = 0;
  std::string base = "/sys/class/drm/" + best + "/device/";
  if (!ReadHexFile(base + "vendor", &v) || !ReadHexFile(base + "device", &dev)) return false;
  if (vendorId) *vendorId = v;
  if (deviceId) *deviceId = dev;
  if (description && descriptionSize > 0) std::snprintf(description, static_cast<size_t>(descriptionSize), "%s", best.c_str());
  return true;
}

namespace {

// The GL driver's renderer names that rasterise on the CPU (Mesa's).
bool SoftwareRendererName(const char* renderer) {
  // glGetString gives null on an error; that is answered as not software.
  if (!renderer) return false;
  std::string name = renderer;
  // The names are compared in lower case because drivers differ in their spelling. The unsigned
  // char parameter matters: tolower is undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

}  // namespace

// False also comes back when no context could be had to ask, so it does not prove a hardware
// driver.
bool SoftwareRenderer() {
  if (SDL_GL_GetCurrentContext()) return SoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  // Before the device exists a hidden window lends a context for the question.
  return d3d9gl::AskWithHiddenContext(
      [] { return SoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER))); });
}

// Either string pointer may be null. When no context can be made the strings are left untouched
// and the result is false.
bool QueryRendererStrings(std::string* renderer, std::string* version) {
  const auto ask = [&] {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (renderer) *renderer = r ? r : "";
    if (version) *version = v ? v : "";
    return r != nullptr;
  };
  if (SDL_GL_GetCurrentContext()) return ask();
  return d3d9gl::AskWithHiddenContext(ask);
}

}  // namespace plat

namespace {

// While the restriction is on, an empty list refuses every format. The lock covers the walk
// because a test may replace the list from another thread.
bool DepthFormatAllowed(D3DFORMAT f) {
  auto& h = d3d9gl::Hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (!h.restrictDepth) return true;
  for (D3DFORMAT d : h.depthFormats)
    if (d == f) return true;
  return false;
}

class Direct3DObject final : public IDirect3D9 {
 public:
  // No reference count is kept: the first Release destroys the object. Devices made by it are
  // given no pointer back to it, so they outlive it.
  unsigned long Release() override {
    delete this;
    return 0;
  }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (!id || adapter != 0) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof *id);
    char desc[256] = "OpenGL";
    DWORD vendor = 0, device = 0;
    if (!plat::QueryAdapterIds(&vendor, &device, desc, sizeof desc)) {
      vendor = 0;
      device = 0;
    }
    {
      auto& h = d3d9gl::Hooks();
      std::lock_guard<std::mutex> lock(h.mutex);
      // An override of 0 means none. The device id stays the real one even when the vendor is
      // replaced.
      if (h.vendorId) vendor = h.vendorId;
    }
    id->VendorId = vendor;
    id->DeviceId = device;
    std::snprintf(id->Description, sizeof id->Description, "%s", desc);
    std::snprintf(id->Driver, sizeof id->Driver, "%s", "OpenGL 3.3");
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", "\\\\.\\DISPLAY1");
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter != 0) return D3DERR_INVALIDCALL;
    SDL_DisplayMode dm{};
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) {
      // Headless drivers may have no display mode; the desktop format of
      // every display the game supports is 32-bit.
      dm.w = 1024;
      dm.h = 768;
      dm.refresh_rate = 60;
    }
    mode->Width = static_cast<UINT>(dm.w);
    mode->Height = static_cast<UINT>(dm.h);
    mode->RefreshRate = static_cast<UINT>(dm.refresh_rate);
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter != 0 || format != D3DFMT_X8R8G8B8) return 0;
    // The list is built once and then kept, so an index counted here still names the same mode in
    // EnumAdapterModes.
    ListModes();
    return static_cast<UINT>(modes_.size());
  }
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter != 0 || format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    ListModes();
    if (index >= modes_.size()) return D3DERR_INVALIDCALL;
    *mode = modes_[index];
    return D3D_OK;
  }
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                            D3DFORMAT checkFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const d3d9gl::FormatInfo& info = d3d9gl::GetFormatInfo(checkFormat);
    if (!info.known) return D3DERR_NOTAVAILABLE;
    // A depth format must be one in the table and also pass the test restriction, which
    // CreateDepthStencilSurface applies again.
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && (!info.depth || !DepthFormatAllowed(checkFormat)))
      return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && (info.compressed || info.depth || info.alphaOnly))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                 D3DFORMAT depthFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    const d3d9gl::FormatInfo& rt = d3d9gl::GetFormatInfo(renderTargetFormat);
    const d3d9gl::FormatInfo& ds = d3d9gl::GetFormatInfo(depthFormat);
    if (!rt.known || rt.depth || !ds.known || !ds.depth || !DepthFormatAllowed(depthFormat))
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (!caps || adapter != 0) return D3DERR_INVALIDCALL;
    d3d9gl::FillCaps(caps);
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override {
    if (!device || !params || adapter != 0) return D3DERR_INVALIDCALL;
    *device = nullptr;
    return d3d9gl::CreateGLDevice(params, focusWindow, device);
  }

 private:
  // The display's own 32-bit modes, and the usual smaller sizes that fit on the desktop: full
  // screen is the desktop with the back buffer scaled onto it, so those work as well (and a
  // display server with a single mode, as in a virtual display, still offers a choice).
  void ListModes() {
    // Set before the work, so the list is built at most once per object.
    if (listed_) return;
    listed_ = true;
    D3DDISPLAYMODE desktop{};
    if (GetAdapterDisplayMode(0, &desktop) != D3D_OK) return;
    std::vector<D3DDISPLAYMODE> all;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode dm{};
      if (SDL_GetDisplayMode(0, i, &dm) != 0 || SDL_BYTESPERPIXEL(dm.format) != 4 || dm.w <= 0 || dm.h <= 0) continue;
      all.push_back({static_cast<UINT>(dm.w), static_cast<UINT>(dm.h), static_cast<UINT>(dm.refresh_rate),
                     D3DFMT_X8R8G8B8});
    }
    // Added even if SDL reported it already, so the list is not empty on a display without modes.
    // The duplicate goes in the last loop.
    all.push_back(desktop);
    static const UINT kSizes[][2] = {{640, 480},   {720, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                     {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
                                     {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
                                     {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
    // A desktop of 1920x1080 gets 1280x1024 from this table but not 1600x1200, whose height does
    // not fit.
    for (const auto& s : kSizes)
      if (s[0] <= desktop.Width && s[1] <= desktop.Height)
        all.push_back({s[0], s[1], desktop.RefreshRate, D3DFMT_X8R8G8B8});
    // Largest first. The order also puts equal modes side by side, so comparing with the last one
    // kept is enough to drop duplicates.
    std::stable_sort(all.begin(), all.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
      if (a.Width != b.Width) return a.Width > b.Width;
      if (a.Height != b.Height) return a.Height > b.Height;
      return a.RefreshRate > b.RefreshRate;
    });
    for (const D3DDISPLAYMODE& m : all)
      if (modes_.empty() || modes_.back().Width != m.Width || modes_.back().Height != m.Height ||
          modes_.back().RefreshRate != m.RefreshRate)
        modes_.push_back(m);
  }

  bool listed_ = false;
  std::vector<D3DDISPLAYMODE> modes_;
};

}  // namespace

// Null means a wrong SDK version or no SDL video. Video started here stays on after the object is
// released.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  }
  return new Direct3DObject();
}
