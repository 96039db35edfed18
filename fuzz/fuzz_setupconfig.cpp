// Any Config.ini and SetUp_Vozo.ini the setup tool finds: reading must give a
// mode of the list, clamped values, and a file that reads back as written.
#include "setup/SetupDialogs.h"
#include "setup/SetupSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

class FuzzDirect3D final : public IDirect3D9 {
 public:
  // There is no reference count: the first Release deletes the object, so it must come from new
  // and be released once.
  unsigned long Release() override {
    delete this;
    return 0;
  }
  UINT GetAdapterCount() override { return 1; }
  // The zeroed record leaves the text fields empty. The identity is the same at every call, which
  // lets a file written by one pass match the adapter in the next.
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    std::memset(id, 0, sizeof *id);
    id->VendorId = 0x10DE;
    id->DeviceId = 0x0421;
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override {
    *m = D3DDISPLAYMODE{1600, 1200, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 3; }
  // The index is used unchecked and must be below the 3 that GetAdapterModeCount reports. The
  // format asked for is ignored.
  HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT i, D3DDISPLAYMODE* m) override {
    static const UINT sizes[3][2] = {{1600, 1200}, {1024, 768}, {640, 480}};
    *m = D3DDISPLAYMODE{sizes[i][0], sizes[i][1], 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override { return D3D_OK; }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  // All capability bits are clear and all limits are zero.
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    std::memset(caps, 0, sizeof *caps);
    return D3D_OK;
  }
  // Creation fails every time and leaves the output pointer untouched.
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
    return D3DERR_NOTAVAILABLE;
  }
};

IDirect3D9* CreateFuzz(UINT) { return new FuzzDirect3D; }

// Truncating matters because WriteSetupConfig may have left a longer file from the previous input;
// an empty input gives an empty file.
void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    // A folder of this process in memory, so that the writes cost little.
    const std::string dir = "/dev/shm/m42fuzz-setup-" + std::to_string(std::random_device{}());
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // The creator has to be in place before the modes are enumerated. This happens once, and the
    // resulting list serves all inputs.
    SetDirect3DCreator(CreateFuzz);
    return EnumerateAdapterModes();
  }();
  if (!ready) std::abort();
  // The same bytes go into both files, so one input exercises both readers.
  Put("Config.ini", data, size);
  Put("SetUp_Vozo.ini", data, size);
  PickLanguage();
  // A limit of 512 leaves room for 511 characters and a terminator.
  if (ReadLocalisedText("ProfiMsg", 512).size() > 511) std::abort();
  ReadSetupConfig(false);
  // This must be a copy, since the second ReadSetupConfig overwrites the global record it is
  // compared with.
  const SetupSettingsRecord first = SetupSettings;
  const DisplayModeEntry& e = DisplayModeList.entries[DisplayModeList.selected];
  // Whatever resolution the file asks for, the settings must end up with exactly the size of the
  // selected list entry.
  if (first.Xres != static_cast<int>(e.width) || first.Yres != static_cast<int>(e.height) || first.ColorMode != 22)
    std::abort();
  if (first.AmbientLight < 0 || first.AmbientLight > 100) std::abort();
  // A failed write is no error here; there is just nothing to read back.
  if (!WriteSetupConfig()) return 0;
  // What was written reads back the same (the adapter now matches, so every key is read).
  ReadSetupConfig(false);
  const SetupSettingsRecord& again = SetupSettings;
  // Corrected values must survive the round trip: if the file asks for an ambient light of 250,
  // the value within 0 to 100 that replaced it is written, and must come back unchanged.
  if (again.Xres != first.Xres || again.WinXres != first.WinXres || again.Windowed != first.Windowed ||
      again.AmbientLight != first.AmbientLight || again.SampleRate != first.SampleRate ||
      again.UseInterval != first.UseInterval || again.Logging != first.Logging)
    std::abort();
  return 0;
}
