// MOX models with their MTL text from arbitrary bytes, through the real
// loader on a device in a hidden window. Byte 0 chooses the load options,
// bytes 1-2 the length of the MTL text that follows; the rest is the MOX
// file. A load either fails (and leaves the model table empty) or gives a
// model whose arrays match its counts and whose records stay inside them.
#include "graphics/GraphicsDevice.h"
#include "graphics/PtxFile.h"
#include "models/MoxModel.h"
#include "platform/D3D9.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>

namespace {

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Check(bool ok) {
  if (!ok) std::abort();
}

IDirect3D9* gD3D = nullptr;

// The device and the Direct3D object live for the whole run; they go at exit
// so that the leak check at the end sees only what a load left behind.
void ReleaseDevice() {
  if (GraphicsDevice.Device) GraphicsDevice.Device->Release();
  GraphicsDevice.Device = nullptr;
  if (gD3D) gD3D->Release();
  gD3D = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("m42_fuzz_mox_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir / "f");
  fs::current_path(dir);
  SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_Window* window = SDL_CreateWindow("fuzz", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  plat::gfx::SetFallbackWindow(window);
  gD3D = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3D9* d3d = gD3D;
  Check(d3d != nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 16;
  pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  Check(SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                    &GraphicsDevice.Device)));
  std::atexit(ReleaseDevice);
  // One texture that MTL texts may name, so that loading and sharing run too.
  TgaImage img;
  img.Width = img.Height = 4;
  img.BitsPerPixel = 32;
  img.Pixels.assign(16, 0xFF808080u);
  const std::vector<std::uint8_t> ptx = EncodePtx(img, {});
  WriteBytes("f/t.PTX", ptx.data(), ptx.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  std::size_t mtlLength = static_cast<std::size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (mtlLength > size) mtlLength = size;
  WriteBytes("f/m.MTL", data, mtlLength);
  WriteBytes("f/m.mox", data + mtlLength, size - mtlLength);
  ModelLoadOptions.colourVariant = (flags >> 4) - 2;
  ModelLoadOptions.vinylOn = flags & 1;
  ModelLoadOptions.vinylFolder = (flags & 2) ? "f" : "";
  const TyreSize tyre{4.0f, 6.0f, 10.0f};
  // A second model first, so that sharing between models runs as well.
  const int first = (flags & 8) ? LoadMoxModel("f\\m.mox", "f", false, nullptr, nullptr) : -1;
  const int index = LoadMoxModel("f\\m.mox", "f", (flags & 4) != 0, nullptr, (flags & 2) ? &tyre : nullptr);
  if (index >= 0) {
    const MoxModel& m = *Models[index];
    Check(static_cast<int>(m.Parts.size()) == m.PartCount && static_cast<int>(m.Materials.size()) == m.MaterialCount);
    Check(static_cast<int>(m.Nodes.size()) == m.NodeCount && m.NodeCount >= 1);
    Check(static_cast<int>(m.LightPoints.size()) == m.LightPointCount);
    for (const ModelMeshPart& p : m.Parts) {
      Check(p.MaterialIndex >= 0 && p.MaterialIndex < m.MaterialCount);
      Check(p.FirstFace >= 0 && p.FirstFace + p.FaceCount <= m.FaceCount);
      Check(p.LastVertex < m.VertexCount);
    }
    for (const ModelNode& n : m.Nodes) Check(n.PartCount == 0 || n.FirstPart + n.PartCount <= m.PartCount);
    for (const ModelLightPoint& l : m.LightPoints) Check(l.Next >= -1 && l.Next < m.LightPointCount);
  }
  FreeModel(index);
  FreeModel(first);
  Check(ModelCount == 0);
  ResetModelLoadOptions();
  return 0;
}
