// The Direct3D-9-shaped graphics layer on OpenGL 3.3 core. Our own
// declarations, written from what the game expects of the device.
#pragma once
#include "platform/D3D9Types.h"

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// The Direct3D object: adapters, modes, caps and the device factory.
class IDirect3D9 {
 public:
  virtual ~IDirect3D9() = default;
  virtual unsigned long Release() = 0;
  virtual UINT GetAdapterCount() = 0;
  // Vendor and device id of the GPU that OpenGL runs on where they can be
  // learnt, 0 and 0 otherwise.
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
};

// Null when the platform has no usable graphics (no SDL video driver).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace plat {
// Adapter identity as read from the system (the DRM device in sysfs): false
// when it cannot be learnt. Used by the Direct3D object and the content tools.
bool QueryAdapterIds(DWORD* vendorId, DWORD* deviceId, char* description, int descriptionSize);
}  // namespace plat
