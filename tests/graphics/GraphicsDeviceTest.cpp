// The game's device: creation from the settings, the reset protocol, the
// frame bracket and the append cursors, on the real layer.
#include "GfxTestWindow.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "graphics/StdStuffContent.h"
#include "support/TempDir.h"
#include "system/Config.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the game's global GraphicsDevice record through creation, frames, device loss, reset and
// release, and checks the record and the device state after each stage. A test adjusts
// ConfigSettings or a plat::gfx override first, because CreateGraphicsDevice reads them and writes
// corrected settings back. The reset test also installs RecordStep as the protocol observer, which
// collects step names in gSteps so that their order can be compared. The settings, overrides,
// observer and record are process-wide, so the fixture sets a known start and undoes the changes
// after each test.
std::vector<std::string> gSteps;
void RecordStep(const char* step) { gSteps.push_back(step); }

class GraphicsDeviceTest : public ::testing::Test {
 protected:
  // The baseline is a valid windowed 64 x 48 setup, so a test needs to change only the settings it
  // is about.
  void SetUp() override {
    // Creation writes clamped values back into ConfigSettings, so the whole record is kept here
    // and restored in TearDown.
    saved = ConfigSettings;
    ConfigSettings.Xres = 64;
    ConfigSettings.Yres = 48;
    ConfigSettings.Windowed = 1;
    ConfigSettings.AntiAlias = 0;
    ConfigSettings.UseBackBuffers = 1;
    ConfigSettings.UseSwapMode = 0;
    ConfigSettings.UseInterval = 1;
    ConfigSettings.AnisotropicFilter = -1;
    ConfigSettings.TexRes = 2;
    // The fixture's window member has already registered its hidden window as the layer's
    // fallback, so no game window is set.
    GameWindow = nullptr;
    WindowInput.QuitRequested = 0;
    // An empty record matters because Release() goes by the Device pointer in it.
    GraphicsDevice = GraphicsDeviceRecord{};
    gSteps.clear();
  }
  void TearDown() override {
    Release();
    // The count of -1 is what lifts the restriction. A count of 0 means that no depth format is
    // available, as in the last row of the depth format test.
    plat::gfx::RestrictDepthFormats(nullptr, -1);
    plat::gfx::OverrideCaps(0, 0);
    plat::gfx::OverrideVendorId(0);
    plat::gfx::OverrideVideoMemory(0, 0);
    plat::gfx::ForceCooperativeLevel(D3D_OK);
    GraphicsProtocolObserver = nullptr;
    ConfigSettings = saved;
    WindowInput.QuitRequested = 0;
  }
  // ReleaseGraphics must leave nothing that keeps the device alive.
  void Release() {
    // Makes a second call harmless: tests release between rows, TearDown calls this again, and a
    // failed creation leaves no device.
    if (!GraphicsDevice.Device) return;
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    // The extra reference keeps the object valid past ReleaseGraphics. The final Release must then
    // return 0; a higher count means that a resource or the game still holds the device.
    dev->AddRef();
    // The rotor blur and the water bump are released through their own functions, before the
    // device goes, or they could keep it alive.
    ReleaseRotorBlur();
    ReleaseWaterBump();
    ReleaseGraphics();
    EXPECT_EQ(dev->Release(), 0u);
    // Clears the stale pointers, so the next Release() returns early and the next creation starts
    // from an empty record.
    GraphicsDevice = GraphicsDeviceRecord{};
  }
  // As a member, the window is constructed before SetUp and destroyed after TearDown, so it
  // outlives the device created on it.
  GfxTestWindow window{64, 48};
  ConfigSettingsRecord saved;
};

}  // namespace

// Each row gives raw settings and what creation must make of them. In the second row antialiasing
// 5 becomes 2 (4 samples), back buffers 0 become 1 and interval 7 becomes 2. Anisotropy -1 is
// resolved by the vendor id, to 1 or 0 in these rows, while 4 is kept and -7 becomes 0.
TEST_F(GraphicsDeviceTest, CreationClampsAndWritesBackTheSettings) {
  struct Row {
    int antiAlias, backBuffers, swapMode, interval, aniso;
    DWORD vendor;
    int wantAntiAlias, wantBackBuffers, wantSwapMode, wantInterval, wantAniso;
    D3DMULTISAMPLE_TYPE samples;
    D3DSWAPEFFECT swap;
  } rows[] = {
      {0, 1, 0, 1, -1, 0x10DE, 0, 1, 0, 1, 1, D3DMULTISAMPLE_NONE, D3DSWAPEFFECT_DISCARD},
      {5, 0, 3, 7, -1, 0x1002, 2, 1, 3, 2, 1, D3DMULTISAMPLE_4_SAMPLES, D3DSWAPEFFECT_COPY},
      {1, 9, 1, -3, -1, 0x8086, 1, 3, 1, 0, 0, D3DMULTISAMPLE_2_SAMPLES, D3DSWAPEFFECT_FLIP},
      {-4, 2, -1, 0, 4, 0x10DE, 0, 2, 0, 0, 4, D3DMULTISAMPLE_NONE, D3DSWAPEFFECT_DISCARD},
      {2, 3, 2, 2, -7, 0, 2, 3, 2, 2, 0, D3DMULTISAMPLE_4_SAMPLES, D3DSWAPEFFECT_COPY},
  };
  for (const Row& r : rows) {
    ConfigSettings.AntiAlias = r.antiAlias;
    ConfigSettings.UseBackBuffers = r.backBuffers;
    ConfigSettings.UseSwapMode = r.swapMode;
    ConfigSettings.UseInterval = r.interval;
    ConfigSettings.AnisotropicFilter = r.aniso;
    // TearDown passes 0 to drop the override, so a row with vendor 0 uses another id, one that
    // none of the other rows has.
    plat::gfx::OverrideVendorId(r.vendor ? r.vendor : 0x1234);
    ASSERT_TRUE(CreateGraphicsDevice()) << plat::gfx::LastError();
    EXPECT_EQ(ConfigSettings.AntiAlias, r.wantAntiAlias);
    EXPECT_EQ(ConfigSettings.UseBackBuffers, r.wantBackBuffers);
    EXPECT_EQ(ConfigSettings.UseSwapMode, r.wantSwapMode);
    EXPECT_EQ(ConfigSettings.UseInterval, r.wantInterval);
    EXPECT_EQ(ConfigSettings.AnisotropicFilter, r.wantAniso);
    // This refers into the global record, so the checks must come before Release() clears it.
    const D3DPRESENT_PARAMETERS& pp = GraphicsDevice.PresentParams;
    EXPECT_EQ(pp.MultiSampleType, r.samples);
    EXPECT_EQ(pp.SwapEffect, r.swap);
    EXPECT_EQ(pp.BackBufferCount, static_cast<UINT>(r.wantBackBuffers));
    EXPECT_EQ(pp.BackBufferWidth, 64u);
    EXPECT_EQ(pp.BackBufferHeight, 48u);
    // The setting does not reach the device here: presentation stays immediate for UseInterval 0,
    // 1 and 2 alike.
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(pp.EnableAutoDepthStencil);
    Release();
  }
}

// ColorMode is set to a 16-bit format in both halves. The windowed device must ignore it and take
// X8R8G8B8, and the full-screen one must use it.
TEST_F(GraphicsDeviceTest, WindowedTakesTheDesktopFormatAndFullScreenTheColorMode) {
  ConfigSettings.Windowed = 1;
  ConfigSettings.ColorMode = D3DFMT_R5G6B5;
  ASSERT_TRUE(CreateGraphicsDevice());
  EXPECT_EQ(GraphicsDevice.BackBufferFormat, static_cast<DWORD>(D3DFMT_X8R8G8B8));
  EXPECT_TRUE(GraphicsDevice.PresentParams.Windowed);
  Release();
  ConfigSettings.Windowed = 0;
  ASSERT_TRUE(CreateGraphicsDevice());
  EXPECT_EQ(GraphicsDevice.BackBufferFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
  EXPECT_FALSE(GraphicsDevice.PresentParams.Windowed);
}

// Each row removes the best format of the row before, which shows the order of preference: D24S8,
// D32, D24X8, D16. Only D24S8 brings a stencil, and with no format left creation must fail.
TEST_F(GraphicsDeviceTest, DepthFormatFallsBackWithoutD24S8) {
  struct Row {
    std::vector<D3DFORMAT> available;
    bool created;
    D3DFORMAT depth;
    bool stencil;
  } rows[] = {
      {{D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D16}, true, D3DFMT_D24S8, true},
      {{D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}, true, D3DFMT_D32, false},
      {{D3DFMT_D24X8, D3DFMT_D16}, true, D3DFMT_D24X8, false},
      {{D3DFMT_D16}, true, D3DFMT_D16, false},
      {{}, false, D3DFMT_UNKNOWN, false},
  };
  for (const Row& r : rows) {
    plat::gfx::RestrictDepthFormats(r.available.data(), static_cast<int>(r.available.size()));
    bool ok = CreateGraphicsDevice();
    ASSERT_EQ(ok, r.created);
    if (ok) {
      EXPECT_EQ(GraphicsDevice.DepthFormat, static_cast<DWORD>(r.depth));
      EXPECT_EQ(GraphicsDevice.PresentParams.AutoDepthStencilFormat, r.depth);
      EXPECT_EQ(GraphicsDevice.HasStencil != 0, r.stencil);
    } else {
      // A failed creation must also give back the Direct3D object, not just leave the device null.
      EXPECT_EQ(GraphicsDevice.D3D, nullptr);
      EXPECT_EQ(GraphicsDevice.Device, nullptr);
    }
    Release();
  }
}

// Both versions have to reach 2.0. The first two attempts each lower one of them, and the third
// shows that exactly 2.0 is enough.
TEST_F(GraphicsDeviceTest, ShaderModelBelowTwoFailsCreation) {
  plat::gfx::OverrideCaps(D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 4));
  EXPECT_FALSE(CreateGraphicsDevice());
  EXPECT_EQ(GraphicsDevice.Device, nullptr);
  EXPECT_EQ(GraphicsDevice.D3D, nullptr);
  plat::gfx::OverrideCaps(D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0));
  EXPECT_FALSE(CreateGraphicsDevice());
  plat::gfx::OverrideCaps(D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0));
  EXPECT_TRUE(CreateGraphicsDevice());
}

// The environment cube has 256-texel faces at TexRes 2 and 128 at both 1 and 0. The other
// resources must exist at each setting.
TEST_F(GraphicsDeviceTest, CreatesTargetsCubesAndDeclarations) {
  for (int texRes : {2, 1, 0}) {
    ConfigSettings.TexRes = texRes;
    ASSERT_TRUE(CreateGraphicsDevice());
    auto& g = GraphicsDevice;
    ASSERT_NE(g.EnvironmentCube, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(g.EnvironmentCube->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, texRes == 2 ? 256u : 128u);
    EXPECT_NE(g.EnvironmentDepth, nullptr);
    ASSERT_NE(g.OffscreenTarget, nullptr);
    EXPECT_NE(g.OffscreenSurface, nullptr);
    EXPECT_NE(g.ScreenshotSurface, nullptr);
    for (auto* cube : g.ReflectionCubes) {
      ASSERT_NE(cube, nullptr);
      // The reflection cubes have five levels only when creation has set MipCubeMaps; the extra
      // cube has one level either way.
      EXPECT_EQ(cube->GetLevelCount(), g.MipCubeMaps ? 5u : 1u);
    }
    ASSERT_NE(g.ExtraReflectionCube, nullptr);
    EXPECT_EQ(g.ExtraReflectionCube->GetLevelCount(), 1u);
    for (auto* decl : VertexDeclarations) EXPECT_NE(decl, nullptr);
    EXPECT_NE(g.QuadVertices, nullptr);
    EXPECT_NE(g.DynamicVerticesA, nullptr);
    EXPECT_NE(g.DynamicVerticesB, nullptr);
    EXPECT_NE(g.DynamicIndices, nullptr);
    EXPECT_NE(g.PointVertices, nullptr);
    // Without the texture files the standard textures stay empty.
    EXPECT_EQ(g.FontSmall, nullptr);
    Release();
  }
}

TEST_F(GraphicsDeviceTest, FirstLockOfAFrameDiscardsAndLaterLocksAppend) {
  ASSERT_TRUE(CreateGraphicsDevice());
  auto& g = GraphicsDevice;
  // One row per append buffer, so the same checks run on each. The lambdas capture nothing, as
  // function pointers require, and so read the global record instead of g.
  struct Buffer {
    bool (*lock)();
    DynamicCursor* cursor;
    UINT stride;
    DWORD (*flags)();
    void (*unlock)();
  } buffers[] = {
      {LockQuadVertices, &g.QuadCursor, 32, [] { return plat::gfx::LastLockFlags(GraphicsDevice.QuadVertices); },
       [] { GraphicsDevice.QuadVertices->Unlock(); }},
      {LockDynamicVertices, &g.DynamicVertexCursor, 40,
       [] { return plat::gfx::LastLockFlags(GraphicsDevice.DynamicVerticesA); },
       [] { GraphicsDevice.DynamicVerticesA->Unlock(); }},
      {LockDynamicIndices, &g.DynamicIndexCursor, 2,
       [] { return plat::gfx::LastLockFlags(GraphicsDevice.DynamicIndices); },
       [] { GraphicsDevice.DynamicIndices->Unlock(); }},
  };
  // The second pass shows that EndFrame rewinds the cursors, so that the first lock of the next
  // frame discards again.
  for (int frame = 0; frame < 2; ++frame) {
    BeginFrame();
    for (auto& b : buffers) {
      ASSERT_TRUE(b.lock());
      EXPECT_EQ(b.flags(), D3DLOCK_DISCARD);
      EXPECT_EQ(b.cursor->StartOffset, 0);
      auto* base = static_cast<std::uint8_t*>(b.cursor->WritePtr);
      // Stands in for writing six elements. The next lock adds Count to StartOffset and zeroes it:
      // 0 + 6 = 6, and after three more 6 + 3 = 9.
      b.cursor->Count += 6;
      b.unlock();
      ASSERT_TRUE(b.lock());
      // No-overwrite promises the driver that data from earlier locks stays untouched, which holds
      // only because the write pointer has moved past it.
      EXPECT_EQ(b.flags(), D3DLOCK_NOOVERWRITE);
      EXPECT_EQ(b.cursor->StartOffset, 6);
      EXPECT_EQ(b.cursor->Count, 0);
      // StartOffset counts elements and the pointer moves in bytes: six elements are 192 bytes for
      // quads, 240 for dynamic vertices and 12 for indices.
      EXPECT_EQ(static_cast<std::uint8_t*>(b.cursor->WritePtr), base + 6 * b.stride);
      b.cursor->Count += 3;
      b.unlock();
      ASSERT_TRUE(b.lock());
      EXPECT_EQ(b.cursor->StartOffset, 9);
      b.unlock();
    }
    // A nonzero value, so that the check after EndFrame shows the count was really cleared.
    EffectQuadCount = 12;
    EndFrame();
    for (auto& b : buffers) {
      EXPECT_EQ(b.cursor->StartOffset, 0);
      EXPECT_EQ(b.cursor->Count, 0);
    }
    EXPECT_EQ(EffectQuadCount, 0);
  }
  // A cursor at the end of its buffer is refused instead of pointing past it.
  g.DynamicIndexCursor.StartOffset = kDynamicIndexBufferBytes / 2;
  // An index takes 2 bytes, so half the buffer's byte size is the offset just past the last index.
  // The lock must fail and leave a null write pointer.
  EXPECT_FALSE(LockDynamicIndices());
  EXPECT_EQ(g.DynamicIndexCursor.WritePtr, nullptr);
}

TEST_F(GraphicsDeviceTest, FrameBracketBeginsOnceAndPresentsWithoutScene) {
  ASSERT_TRUE(CreateGraphicsDevice());
  BeginFrame();
  EXPECT_EQ(GraphicsDevice.SceneBegun, 1);
  BeginFrame();  // a second BeginScene would fail inside the device
  EXPECT_EQ(GraphicsDevice.SceneBegun, 1);
  EndFrame();
  EXPECT_EQ(GraphicsDevice.SceneBegun, 0);
  EndFrame();  // without BeginFrame: presents, no EndScene
  EXPECT_EQ(GraphicsDevice.SceneBegun, 0);
  // EndFrame left nothing bound.
  IDirect3DBaseTexture9* t = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  // The pointer starts as a nonzero dummy, so a null afterwards proves that the device reported an
  // empty stage.
  GraphicsDevice.Device->GetTexture(0, &t);
  EXPECT_EQ(t, nullptr);
}

TEST_F(GraphicsDeviceTest, SrgbMaskSendsOnlyChangedBits) {
  ASSERT_TRUE(CreateGraphicsDevice());
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // Bits 0 and 2 switch sRGB reading on for samplers 0 and 2, and bit 16 switches on sRGB writing.
  SetSrgbMask(0x10005);
  DWORD v = 0;
  dev->GetSamplerState(0, D3DSAMP_SRGBTEXTURE, &v);
  EXPECT_EQ(v, 1u);
  dev->GetSamplerState(2, D3DSAMP_SRGBTEXTURE, &v);
  EXPECT_EQ(v, 1u);
  dev->GetRenderState(D3DRS_SRGBWRITEENABLE, &v);
  EXPECT_EQ(v, 1u);
  // Sampler 3 changed behind the mask's back stays as it is: its bit did not change.
  dev->SetSamplerState(3, D3DSAMP_SRGBTEXTURE, 1);
  // From 0x10005 to 0x00004 only bits 0 and 16 differ, so only sampler 0 and the write state are
  // sent. Bit 3 is clear in both masks.
  SetSrgbMask(0x00004);
  dev->GetSamplerState(3, D3DSAMP_SRGBTEXTURE, &v);
  EXPECT_EQ(v, 1u);
  dev->GetSamplerState(0, D3DSAMP_SRGBTEXTURE, &v);
  EXPECT_EQ(v, 0u);
  dev->GetRenderState(D3DRS_SRGBWRITEENABLE, &v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(GraphicsDevice.SrgbMask, 0x4u);
}

// A known total decides alone: 64 MB is not small even with 10 MB free, and exactly 32 MB is small
// but one byte more is not. With a total of 0 the free amount is compared instead.
TEST_F(GraphicsDeviceTest, VideoMemoryThresholdIs32MB) {
  struct Row {
    std::uint64_t total, free;
    int small;
  } rows[] = {{64u << 20, 10u << 20, 0}, {32u << 20, 32u << 20, 1}, {(32u << 20) + 1, 0, 0}, {0, 64u << 20, 0},
              {0, 16u << 20, 1}};
  for (const Row& r : rows) {
    plat::gfx::OverrideVideoMemory(r.total, r.free);
    // The 7 is neither valid answer, so the check fails if QueryVideoMemory leaves the field
    // alone.
    GraphicsDevice.SmallVideoMemory = 7;
    QueryVideoMemory();
    EXPECT_EQ(GraphicsDevice.SmallVideoMemory, r.small) << r.total << " " << r.free;
  }
}

TEST_F(GraphicsDeviceTest, LostDeviceSleepsAndDrawsNothing) {
  ASSERT_TRUE(CreateGraphicsDevice());
  GraphicsProtocolObserver = RecordStep;
  EXPECT_TRUE(HandleDeviceLost());
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICELOST);
  EXPECT_FALSE(HandleDeviceLost());
  EXPECT_FALSE(HandleDeviceLost());
  // While the device is only lost, no release or reset step may run; the protocol waits for the
  // not-reset state, and the buffers stay.
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(WindowInput.QuitRequested, 0);
  EXPECT_NE(GraphicsDevice.QuadVertices, nullptr);
}

TEST_F(GraphicsDeviceTest, ResetReleasesAndRecreatesDefaultPoolResourcesInOrder) {
  // The water bump exists only with its texture file.
  testsupport::TempDir content;
  ASSERT_TRUE(WriteStdStuffContent(content.Path()));
  // Must come before creation, which runs with the content directory as the working directory.
  // Declared after content, it is also destroyed before it.
  testsupport::ScopedCwd cwd(content.Path());
  ASSERT_TRUE(CreateGraphicsDevice());
  auto& g = GraphicsDevice;
  // The rotor blur exists only while a loaded model has a rotor material.
  auto* rotorModel = new MoxModel();
  rotorModel->Materials.resize(1);
  ModelMaterial& rotor = rotorModel->Materials[0];
  rotor.MatClass[1] = 1;
  std::strcpy(rotor.Tex1Name, "Rotor.tga");
  rotor.Textures[0] = CreateSolidTexture(0xFF808080u);
  // The model goes into the global list, where CreateRotorBlur looks for rotor materials, both
  // here and again during the reset.
  Models[0] = rotorModel;
  ModelCount = 1;
  CreateRotorBlur();
  CreateWaterBump();
  ASSERT_NE(RotorBlur, nullptr);
  // The count and the buffer must agree: the reset recreates the buffer from the count, at 144
  // bytes a patch, so 3 patches give 432 bytes.
  GrassPatchCount = 3;
  ASSERT_EQ(g.Device->CreateVertexBuffer(3 * 144, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                         &GrassVertexBuffer, nullptr),
            D3D_OK);
  SetSrgbMask(0x1);
  // Installed only now, so the steps of the setup above are not recorded.
  GraphicsProtocolObserver = RecordStep;
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(HandleDeviceLost());  // the resetting pass draws nothing
  // Default-pool resources must be gone before Reset, or Direct3D 9 refuses it, so the seven
  // release steps come first. What they freed is built again afterwards, and the effect buffers
  // are reset last.
  const std::vector<std::string> expected = {
      "ReleaseDynamicBuffers", "ReleaseOffscreenTarget",  "ReleaseRotorBlur",       "ReleaseWaterBump",
      "ReleaseCarViewerTargets", "ReleaseEnvironmentCube", "ReleaseVideoBoxTextures", "Reset",
      "RestoreVideoBoxTextures", "CreateDynamicBuffers",   "RestoreEnvironmentCube", "CreateOffscreenTarget",
      "CreateRotorBlur",        "CreateWaterBump",         "CreateGrassVertexBuffer", "RestoreCarViewerTargets",
      "EvictManagedResources",  "PrewarmResources",        "ResetEffectBuffers"};
  EXPECT_EQ(gSteps, expected);
  // The test does not lift the forced state itself; the successful Reset must have done so for
  // this call to return true.
  EXPECT_TRUE(HandleDeviceLost());  // the next pass draws
  EXPECT_EQ(WindowInput.QuitRequested, 0);
  EXPECT_EQ(g.ResetFailed, 0);
  EXPECT_NE(g.QuadVertices, nullptr);
  EXPECT_NE(g.DynamicIndices, nullptr);
  EXPECT_NE(g.OffscreenTarget, nullptr);
  EXPECT_NE(g.OffscreenSurface, nullptr);
  EXPECT_NE(g.EnvironmentCube, nullptr);
  EXPECT_NE(g.EnvironmentDepth, nullptr);
  EXPECT_NE(RotorBlur, nullptr);
  EXPECT_TRUE(WaterBumpExists());
  ASSERT_NE(GrassVertexBuffer, nullptr);
  D3DVERTEXBUFFER_DESC desc;
  GrassVertexBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Size, 3u * 144u);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  // The reset cleared the device's sRGB states, and the mask with them.
  EXPECT_EQ(g.SrgbMask, 0u);
  // Had the mask stayed at 0x1, this call would see no changed bit and leave sampler 0 without
  // sRGB, although the reset had switched it off.
  SetSrgbMask(0x1);
  DWORD srgb = 0;
  g.Device->GetSamplerState(0, D3DSAMP_SRGBTEXTURE, &srgb);
  EXPECT_EQ(srgb, 1u);
  // Managed resources survive the reset.
  for (auto* cube : g.ReflectionCubes) EXPECT_NE(cube, nullptr);
  // The rotor material holds the new target.
  EXPECT_EQ(rotor.Textures[0], RotorBlur);
  // Without the optional resources only the fixed steps run.
  ReleaseRotorBlur();
  // Without the model no rotor material is loaded, so the next reset has no reason to create the
  // blur target.
  FreeModel(0);
  ReleaseWaterBump();
  GrassPatchCount = 0;
  gSteps.clear();
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(HandleDeviceLost());
  EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), std::string("CreateRotorBlur")), 0);
  EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), std::string("CreateGrassVertexBuffer")), 0);
  EXPECT_EQ(RotorBlur, nullptr);
  EXPECT_TRUE(HandleDeviceLost());
}

// The extra render target belongs to the test, so no release step frees it and Reset must fail.
// The game then asks to quit and records the failure instead of trying forever.
TEST_F(GraphicsDeviceTest, ResetFailsWhileADefaultPoolResourceIsAlive) {
  ASSERT_TRUE(CreateGraphicsDevice());
  IDirect3DTexture9* leaked = nullptr;
  ASSERT_EQ(GraphicsDevice.Device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                 &leaked, nullptr),
            D3D_OK);
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(HandleDeviceLost());
  EXPECT_EQ(WindowInput.QuitRequested, 1);
  EXPECT_EQ(GraphicsDevice.ResetFailed, 1);
  EXPECT_NE(plat::gfx::LastError().find("default-pool"), std::string::npos);
  // The texture holds a reference to the device, so it must go before TearDown checks that the
  // device's count reaches 0.
  leaked->Release();
}

// A result that is neither lost nor not-reset asks to quit without attempting a reset, so
// ResetFailed stays 0.
TEST_F(GraphicsDeviceTest, UnknownCooperativeResultEndsTheLoop) {
  ASSERT_TRUE(CreateGraphicsDevice());
  plat::gfx::ForceCooperativeLevel(D3DERR_DRIVERINTERNALERROR);
  EXPECT_FALSE(HandleDeviceLost());
  EXPECT_EQ(WindowInput.QuitRequested, 1);
  EXPECT_EQ(GraphicsDevice.ResetFailed, 0);
}

TEST_F(GraphicsDeviceTest, ReleaseEndsTheDeviceEvenWithATargetLeftSet) {
  ASSERT_TRUE(CreateGraphicsDevice());
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(GraphicsDevice.Device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                 &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  ASSERT_EQ(GraphicsDevice.Device->SetRenderTarget(0, surface), D3D_OK);
  // After these two releases only the device's render target binding still uses the surface.
  // ReleaseGraphics must cope with that binding for the reference count in Release() to reach 0.
  surface->Release();
  target->Release();
  // Release() checks that the device's last reference goes.
}
