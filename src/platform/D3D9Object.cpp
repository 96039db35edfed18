/*
 * Creates the Direct3D object and reports the adapter's identity. Direct3DCreate9 checks the
 * version and makes sure SDL video is up before it builds the object; GetAdapterIdentifier then
 * takes the ids from sysfs through QueryAdapterIds, or reports zero ids and a generic name.
 */
#include "platform/D3D9.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

namespace plat {

namespace {

bool ReadHexFile(const std::string& path, DWORD* value) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  unsigned int v = 0;
  bool ok = std::fscanf(f, "%x", &v) == 1;
  std::fclose(f);
  // The caller's value stays untouched on failure. The %x format also accepts a 0x prefix.
  if (ok) *value = v;
  return ok;
}

}  // namespace

bool QueryAdapterIds(DWORD* vendorId, DWORD* deviceId, char* description, int descriptionSize) {
  // The first DRM render node names the GPU Mesa drives by default.
  DIR* d = ::opendir("/sys/class/drm");
  if (!d) return false;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // readdir promises no order, so the smallest name in string order is kept: renderD128 wins
    // over renderD129.
    if (n.rfind("renderD", 0) == 0 && (best.empty() || n < best)) best = n;
  }
  ::closedir(d);
  if (best.empty()) return false;
  DWORD v = 0, dev = 0;
  std::string base = "/sys/class/drm/" + best + "/device/";
  // Both ids are read before any output is written, so a failure leaves the caller's variables as
  // they were.
  if (!ReadHexFile(base + "vendor", &v) || !ReadHexFile(base + "device", &dev)) return false;
  if (vendorId) *vendorId = v;
  if (deviceId) *deviceId = dev;
  if (description && descriptionSize > 0) std::snprintf(description, static_cast<size_t>(descriptionSize), "%s", best.c_str());
  return true;
}

}  // namespace plat

namespace {

class Direct3DObject final : public IDirect3D9 {
 public:
  unsigned long Release() override {
    // No reference count is kept: the first Release destroys the object.
    delete this;
    return 0;
  }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (!id || adapter != 0) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof *id);
    // This text remains when the query fails; on success the render node's name replaces it.
    char desc[256] = "OpenGL";
    DWORD vendor = 0, device = 0;
    if (!plat::QueryAdapterIds(&vendor, &device, desc, sizeof desc)) {
      vendor = 0;
      device = 0;
    }
    id->VendorId = vendor;
    id->DeviceId = device;
    std::snprintf(id->Description, sizeof id->Description, "%s", desc);
    std::snprintf(id->Driver, sizeof id->Driver, "%s", "OpenGL 3.3");
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", "\\\\.\\DISPLAY1");
    return D3D_OK;
  }
};

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // Video that is already running is left alone; without a video driver the caller gets null.
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  }
  return new Direct3DObject();
}
