// The device thread owns the GL context and the open batch of user-pointer
// triangles: a call from another thread that would draw, flush the batch or
// change what its draws read is refused, with a log line naming it, before
// it touches either. And on a software renderer a mutex's teardown waits for
// the thread that holds it (the driver's fences are torn down so).
#include "GfxTestWindow.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

struct ColorVertex {
  float x, y, z, rhw;
  DWORD color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Two triangles over the columns [x0, x1) of a 16 x 16 target.
void Columns(ColorVertex (&v)[6], float x0, float x1, DWORD color) {
  const ColorVertex a{x0, 0, 0.5f, 1, color}, b{x1, 0, 0.5f, 1, color}, c{x0, 16, 0.5f, 1, color},
      d{x1, 16, 0.5f, 1, color};
  v[0] = a, v[1] = b, v[2] = c, v[3] = b, v[4] = d, v[5] = c;
}

}  // namespace

class LayerDeviceThread : public SmallDeviceTest {};

// Each call is made from a second thread while the device thread has red
// triangles gathered in its batch; the device thread then adds green ones
// and reads the picture back: red on the left and green on the right show
// that the batch was neither drawn, emptied nor added to off the thread,
// and that the refused call changed nothing the draws read.
TEST_F(LayerDeviceThread, CallsOffTheDeviceThreadAreRefusedBeforeTheyTouchTheBatch) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  IDirect3DSurface9* backBuffer = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(6 * sizeof(ColorVertex), 0, kColorFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ColorVertex blue[6];
  Columns(blue, 0, 16, 0xff0000ffu);
  {
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, blue, sizeof blue);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    for (std::uint16_t i = 0; i < 6; ++i) static_cast<std::uint16_t*>(p)[i] = i;
    ib->Unlock();
  }
  const std::uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  const D3DMATRIX moved = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 0, 1}}};
  const D3DVIEWPORT9 corner = {0, 0, 4, 4, 0, 1};
  const RECT scissor = {0, 0, 2, 2};
  const float constants[4] = {1, 2, 3, 4};
  D3DPRESENT_PARAMETERS pp = TestPresentParameters(16, 16);

  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  };
  const Case cases[] = {
      {"SetRenderState", [&] { return dev->SetRenderState(D3DRS_FOGENABLE, TRUE); }},
      {"SetTexture", [&] { return dev->SetTexture(0, tex); }},
      {"SetTextureStageState", [&] { return dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2); }},
      {"SetSamplerState", [&] { return dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT); }},
      {"SetTransform", [&] { return dev->SetTransform(D3DTS_WORLD, &moved); }},
      {"SetViewport", [&] { return dev->SetViewport(&corner); }},
      {"SetScissorRect", [&] { return dev->SetScissorRect(&scissor); }},
      {"SetRenderTarget", [&] { return dev->SetRenderTarget(0, backBuffer); }},
      {"SetDepthStencilSurface", [&] { return dev->SetDepthStencilSurface(nullptr); }},
      {"SetVertexDeclaration", [&] { return dev->SetVertexDeclaration(nullptr); }},
      {"SetFVF", [&] { return dev->SetFVF(D3DFVF_XYZ); }},
      {"SetVertexShaderConstantF", [&] { return dev->SetVertexShaderConstantF(0, constants, 1); }},
      {"SetPixelShaderConstantF", [&] { return dev->SetPixelShaderConstantF(0, constants, 1); }},
      {"Clear", [&] { return dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffffffffu, 1.0f, 0); }},
      {"EndScene", [&] { return dev->EndScene(); }},
      {"Present", [&] { return dev->Present(nullptr, nullptr, nullptr, nullptr); }},
      {"Reset", [&] { return dev->Reset(&pp); }},
      {"EvictManagedResources", [&] { return dev->EvictManagedResources(); }},
      {"GetRenderTargetData", [&] { return dev->GetRenderTargetData(backBuffer, plain); }},
      {"GetFrontBufferData", [&] { return dev->GetFrontBufferData(0, plain); }},
      {"DrawPrimitiveUP", [&] { return dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, blue, sizeof(ColorVertex)); }},
      {"DrawIndexedPrimitiveUP",
       [&] {
         return dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 2, indices, D3DFMT_INDEX16, blue,
                                            sizeof(ColorVertex));
       }},
      {"DrawPrimitive", [&] { return dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2); }},
      {"DrawIndexedPrimitive", [&] { return dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2); }},
  };
  ColorVertex red[6], green[6];
  Columns(red, 0, 8, 0xffff0000u);
  Columns(green, 8, 16, 0xff00ff00u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->SetFVF(kColorFvf), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 0, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, red, sizeof(ColorVertex)), D3D_OK);
    HRESULT offThread = D3D_OK;
    std::thread other([&] { offThread = c.call(); });
    other.join();
    EXPECT_EQ(offThread, D3DERR_INVALIDCALL);
    EXPECT_NE(plat::gfx::LastError().find(std::string(c.name) + " off the device thread"), std::string::npos)
        << plat::gfx::LastError();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, green, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, 16, 16);
    for (int y : {1, 8, 14}) {
      EXPECT_EQ(px[y * 16 + 3] & 0xffffffu, 0xff0000u) << "left, row " << y;
      EXPECT_EQ(px[y * 16 + 12] & 0xffffffu, 0x00ff00u) << "right, row " << y;
    }
  }
  dev->SetIndices(nullptr);
  dev->SetStreamSource(0, nullptr, 0, 0);
  ib->Release();
  vb->Release();
  plain->Release();
  backBuffer->Release();
  tex->Release();
}

// The driver's fence: heap memory with a mutex that a rasterizer thread
// holds while it signals, destroyed on the drawing thread. The destroy comes
// back only once the holder has let go, so the holder's unlock never writes
// into memory freed after the destroy.
TEST_F(LayerDeviceThread, ASoftwareRenderersMutexTeardownWaitsForItsHolder) {
  if (!plat::SoftwareRenderer()) GTEST_SKIP() << "a graphics card's driver: the guard stays off";
  ASSERT_TRUE(plat::gfx::DriverFencesGuarded());
  auto* mutex = new pthread_mutex_t;
  ASSERT_EQ(pthread_mutex_init(mutex, nullptr), 0);
  std::atomic<bool> locked{false}, released{false};
  std::thread holder([&] {
    pthread_mutex_lock(mutex);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    pthread_mutex_unlock(mutex);
  });
  while (!locked) std::this_thread::yield();
  const long waitsBefore = plat::gfx::DriverFenceWaits();
  EXPECT_EQ(pthread_mutex_destroy(mutex), 0);
  EXPECT_TRUE(released) << "destroyed while the other thread still held it";
  EXPECT_EQ(plat::gfx::DriverFenceWaits() - waitsBefore, 1);
  holder.join();
  delete mutex;
}
