/*
 * Shows a car, with its trailer if it has one, turning above a reflecting floor inside a front end
 * image. Text commands create or remove a viewer and file load requests; the per-frame draw
 * renders into the viewer's own texture, then serves the pending request and moves the fade. A
 * request waits until the image has faded out, takes its turn in a ticket queue shared by the
 * viewers, frees the old car and hands the state to a loading thread. The draw leaves the car
 * alone while Loading is set, and teardown waits for that thread before freeing what it uses.
 */
#include "player/CarViewer.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "input/Controllers.h"
#include "models/ModelDrawing.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "player/Player.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Log.h"
#include "system/TextTokenizer.h"
#include "system/Utilities.h"
#include "system/main/mainX.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/WheelMounts.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"
#include "world/Weather.h"
#include "graphics/DeviceHooks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

// Entries point at records that DetachCarViewer deletes; it empties the slot first, so loops over
// this table must accept null entries.
CarViewerRecord* CarViewers[kCarViewerSlots] = {};
// Both counters start at 1, so the first ticket handed out is served without waiting. A viewer may
// load once its ticket no longer lies after the one being served.
std::atomic<std::uint32_t> ViewerNextTicket{1};
std::atomic<std::uint32_t> ViewerNowServing{1};
std::atomic<bool> ViewerEnvironmentCubesBuilt{false};

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Tickets given up before they were served. Now serving steps over them, so
// that an abandoned ticket can neither let a later ticket start while an
// earlier load still runs nor leave a gap that blocks the queue.
std::mutex gTicketLock;
std::set<std::uint32_t> gAbandonedTickets;

// true when ticket a comes after ticket b (the counters may wrap).
bool TicketAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// The caller must hold gTicketLock, because the load and the later store are two separate steps.
// With 4 being served and 5 and 6 abandoned, both are erased from the set and 7 is served next.
void ServeNextTicketLocked() {
  std::uint32_t serving = ViewerNowServing.load() + 1;
  while (gAbandonedTickets.erase(serving)) ++serving;
  ViewerNowServing.store(serving);
}

void ServeNextTicket() {
  std::lock_guard<std::mutex> lock(gTicketLock);
  ServeNextTicketLocked();
}

// Three cases: the ticket being served moves the queue on at once, a later one is remembered for
// ServeNextTicketLocked to skip, and one already passed needs nothing.
void AbandonTicket(std::uint32_t ticket) {
  std::lock_guard<std::mutex> lock(gTicketLock);
  const std::uint32_t serving = ViewerNowServing.load();
  if (ticket == serving)
    ServeNextTicketLocked();
  else if (TicketAfter(ticket, serving))
    gAbandonedTickets.insert(ticket);
}

// Runs on the drawing thread with Loading already set by ServeRequest. If no thread starts, it
// must do the loader's closing steps itself, including passing the ticket on, or the other viewers
// would wait for good.
void StartLoadThread(CarViewerState* state) {
  state->Thread = plat::StartThread([state] { ViewerLoadThread(state); });
  if (!state->Thread) {
    // No thread: the load fails at once, as a failed car would.
    DebugWrite(kStyleGeneral, "car viewer: the loading thread cannot start\n");
    state->HasCar = false;
    state->LoadFailed = true;
    state->FullClear = true;
    state->Loading = false;
    ServeNextTicket();
  }
}
// ServeRequest starts loads through this pointer, so a test can put its own starter in place of
// the thread.
ViewerLoadStarter gStarter = StartLoadThread;

bool EqualNoCase(const std::string& a, const std::string& b) { return plat::EqualsNoCase(a, b); }

VGK::CQ_NDDataSet* Data() { return GetOptionDataSet(); }
// Takes the column before the row, while the VGK call takes the row first. Without a data set the
// result is 0, which callers cannot tell from a stored 0.
int CellInt(int table, int column, int row) {
  VGK::CQ_NDDataSet* ds = Data();
  return ds ? VGK::GetCellInt(*ds, table, row, column) : 0;
}
std::string CellText(int table, int column, int row) {
  VGK::CQ_NDDataSet* ds = Data();
  return ds ? VGK::GetCellText(*ds, table, row, column) : std::string();
}
// The count includes row 0. The searches below begin at row 1, so a column with one cell has
// nothing to search.
int ColumnRows(int table, int column) {
  VGK::CQ_NDDataSet* ds = Data();
  if (!ds) return 0;
  return static_cast<int>(VGK::FindColumn(VGK::FindTable(*ds, table), column).Cells.size());
}

CarViewerRecord* ViewerOf(VGK::CQ_Image* image) { return image ? image->GetCarViewer() : nullptr; }

// A vinyl or rim name from a cell: only a name that stays one file name
// counts; ">>LEER<<", an empty text, a drive colon, "..", and separators
// select the default logo.
bool IsLogoName(const std::string& name) {
  if (name.empty() || EqualNoCase(name, ">>LEER<<")) return false;
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return false;
  return name != "." && name.find("..") == std::string::npos;
}

std::string CurrentDirectory() {
  char buffer[1024] = {};
  // When the buffer is too small the call returns the size it needs, so a result not below the
  // buffer size counts as failure and gives an empty text.
  const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string BlanksToUnderscores(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// The logo of a vinyl from the logo list: the second field of the line whose
// first field is the name; empty when there is none.
std::string ListedVinylLogo(const std::string& name) {
  if (!LogoList) return {};
  // The list keeps its reading position between calls, so it is rewound before the search and
  // again afterwards for the next reader.
  RewindText(*LogoList);
  std::string logo;
  while (NextTextLine(*LogoList)) {
    if (!NextTextField(*LogoList) || !EqualNoCase(LogoList->FieldBuffer, name)) continue;
    // The first line with a matching name ends the search, even when its second field is missing
    // or empty.
    if (NextTextField(*LogoList) && LogoList->FieldBuffer[0]) logo = LogoList->FieldBuffer;
    break;
  }
  RewindText(*LogoList);
  return logo;
}

// Points the image's bitmap resource at a logo file.
void SetImageLogo(VGK::CQ_Image* image, const std::string& path) {
  if (!image) return;
  VGK::CQ_NamedObject* project = image->GetProject();
  auto* p = dynamic_cast<VGK::CQ_Project*>(project);
  // An image whose project is not a CQ_Project falls back to the front end player's own project,
  // when there is one.
  if (!p && FrontEndPlayer.Impl) p = &FrontEndPlayer.Impl->project;
  if (!p) return;
  auto* resource = dynamic_cast<VGK::CQ_Ressource*>(p->FindObject(image->GetBitmap()));
  // An unchanged path returns early, so repeating a logo command does not reload the bitmap.
  if (!resource || EqualNoCase(resource->GetPath(), path)) return;
  resource->RequestReload();
  resource->SetPath(path);
}

// The trailer goes first because it was created against the car's body. Its pointers to the type
// and shapes are cleared before the trailer type is freed, so none is left pointing at released
// data.
void FreeViewerCar(CarViewerState& st) {
  if (st.HasTrailer) {
    delete st.Trailer.Hitch;
    st.Trailer.Hitch = nullptr;
    ClearVertexKeys(st.Trailer.Dents.Keys);
    st.Trailer.Type = nullptr;
    st.Trailer.Body.Shapes = nullptr;
    FreeTrailerType(st.TrailerKind);
    st.HasTrailer = false;
  }
  FreeCar(st.Car);
}

// On failure the parts already created stay in the record, and the caller must release them:
// InitViewer through DetachCarViewer, RestoreCarViewerTargets through ReleaseTargets.
bool CreateTargets(CarViewerRecord& rec) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return false;
  // Managed textures keep a copy in system memory, so pushing them out of video memory makes room
  // for the render target, which has no such copy.
  dev->EvictManagedResources();
  if (FAILED(dev->CreateTexture(static_cast<UINT>(rec.TextureWidth), static_cast<UINT>(rec.TextureHeight), 1,
                                D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rec.Texture, nullptr))) {
    rec.Texture = nullptr;
    return false;
  }
  CarViewerState& st = *rec.State;
  if (FAILED(rec.Texture->GetSurfaceLevel(0, &st.ColourSurface))) {
    st.ColourSurface = nullptr;
    return false;
  }
  if (FAILED(dev->CreateDepthStencilSurface(static_cast<UINT>(rec.TextureWidth), static_cast<UINT>(rec.TextureHeight),
                                            D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &st.DepthSurface, nullptr))) {
    st.DepthSurface = nullptr;
    return false;
  }
  return true;
}

// Accepts a record that is only partly set up. The pointers are cleared after release, so a second
// call finds nothing to do.
void ReleaseTargets(CarViewerRecord& rec) {
  if (rec.State) {
    if (rec.State->DepthSurface) rec.State->DepthSurface->Release();
    if (rec.State->ColourSurface) rec.State->ColourSurface->Release();
    rec.State->DepthSurface = rec.State->ColourSurface = nullptr;
  }
  if (rec.Texture) rec.Texture->Release();
  rec.Texture = nullptr;
}

// The scene lighting the model drawing uses: clear weather at the nearest
// view distance, a warm sun from the left front. Set again before every
// draw: a race in between leaves its own weather (an overcast one would
// light the car as overcast).
void SetViewerLighting() {
  ScenarioWeather.Weather = 0;
  const WeatherSettings clear = WeatherFor(0, 0);
  FogDensity = clear.FogDensity;
  WeatherFogOn = clear.FogOn;
  Overcast = clear.Overcast;
  WeatherRangeCap = clear.RangeCap;
  WeatherDimFlag = 0;
  Scenario.FogCol = 0x405070;
  Scenario.SunCol = 0xFFF8E8;
  Scenario.AmbCol = 0x636D80;
  SceneSunColor = 0xFFF8E8;
  SceneAmbientColor = 0x636D80;
  // The vector has length of about 1.275, so the normalised direction is roughly (-0.78, 0.59,
  // -0.20).
  const Triple sun = Triple(-1.0f, 0.75f, -0.25f).Normalized();
  Scenario.SunDirection = sun;
  SceneLightDirection = sun;
}

// Replaces any viewer the image already has. The record is attached to the image before the steps
// that can fail, so that DetachCarViewer can undo a partial setup from whatever exists.
void InitViewer(VGK::CQ_Image* image) {
  DetachCarViewer(image);
  auto* rec = new (std::nothrow) CarViewerRecord;
  if (!rec) return;
  image->SetCarViewer(rec);
  int slot = -1;
  for (int i = 0; i < kCarViewerSlots && slot < 0; ++i)
    if (!CarViewers[i]) slot = i;
  if (slot < 0) {
    DebugWrite(kStyleGeneral, "car viewer: no free viewer slot\n");
    DetachCarViewer(image);
    return;
  }
  CarViewers[slot] = rec;
  const VGK::BoundingBox box = image->GetBoundingBox();
  CarViewerSizes(box.Width, box.Height, *rec);
  rec->State = new (std::nothrow) CarViewerState;
  if (!rec->State || !CreateTargets(*rec)) {
    DebugWrite(kStyleGeneral, "car viewer: no render target\n");
    DetachCarViewer(image);
    return;
  }
  CarViewerState& st = *rec->State;
  st.FullClear = true;
  st.SpinOn = true;
  Camera& cam = st.Cam;
  cam.Position = Triple(0, 10, -30);
  // Looks from (0, 10, -30) at the origin. DrawViewerScene moves the camera but keeps the 1 to 3
  // ratio of height to distance, so this orientation stays right; a placement with another ratio
  // would need a new matrix.
  LookAtMatrix3(cam.Orientation, 0, -10, 30);
  cam.Viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(rec->Width), static_cast<DWORD>(rec->Height), 0.0f, 1.0f};
  cam.ViewportX = cam.ViewportY = 0;
  cam.ViewportWidth = cam.ScreenWidth = static_cast<float>(rec->Width);
  cam.ViewportHeight = cam.ScreenHeight = static_cast<float>(rec->Height);
  cam.NearDistance = 1.4f;
  cam.BaseViewWidth = cam.ViewWidth = 2.0f;
  BuildProjectionMatrix(cam.Projection, cam, true);
  UpdateCameraFrustum(cam);
  SetViewerLighting();
  st.SpinAngle = kViewerStartAngle;
  st.LastFrameTime = timeGetTime();
}

// Only records what is wanted; ServeRequest does the loading in later frames. A second command
// before the load starts overwrites the first, so the latest choice is the one loaded.
void LoadCarCommand(CarViewerState& st) {
  CarViewerSet& s = st.Requested;
  s.CarRow = CellInt(1, 1, 30);
  // The cell counts from 1 and the index from 0, so a cell of 3 gives index 2, and an empty or
  // missing value read as 0 gives -1.
  s.ColourIndex = CellInt(1, 1, 32) - 1;
  s.VinylName = CellText(1, 1, 33);
  s.RimName = CellText(1, 1, 38);
  s.DriverVariant = CellInt(11, 1, 4);
  s.PlateText = CellText(11, 2, 4);
  for (char& c : s.PlateText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.DriverIndex = 0;
  // Two lookups: the car's row in table 23 gives a row number, and that row of table 30 holds the
  // name.
  s.CarName = CellText(30, 2, CellInt(23, 2, s.CarRow));
  // Without a car name there is nothing to load: no request, no fade.
  st.RequestPending = !s.CarName.empty();
}

void CopyField(char* out, std::size_t size, const std::string& text) {
  std::snprintf(out, size, "%s", text.c_str());
}

// The frame's turn of the car: time with spin on; otherwise the menu axes
// and the mouse.
float TurnStep(const CarViewerState& st, float dt) {
  // With spin on, the step equals the elapsed seconds, one radian per second, so a full turn takes
  // about 6.3 seconds.
  if (st.SpinOn) return dt;
  float s = 0;
  for (int p = 0; p < kControllerPorts; ++p)
    if (PortInfos[p].Device) s += AxisValue(JoystickStates[p], 0);
  s = std::clamp(s, -1.0f, 1.0f);
  // The axes of all connected ports are added and clamped, so several controllers together turn no
  // faster than one at full deflection, 2 radians per second. A mouse movement of 100 turns the
  // car by -0.5 radians and is not scaled by time.
  return 2.0f * dt * s - MouseMovement[0] * 0.005f;
}

// The viewer has no ground to find, so each wheel is marked as touching and put at its lowest
// position before the body is integrated.
void ForceWheelsDown(RigidBody& body) {
  for (int i = 0; i < body.WheelCount; ++i) {
    WheelState& w = body.Wheels[i];
    w.Contact = 1;
    w.Position = w.LowestPosition;
  }
}

void DrawListEntries() {
  BeginModelDrawing();
  for (int i = 0; i < ModelDrawList.Count; ++i) {
    const ModelInstance& e = ModelDrawList.Entries[i];
    // An entry whose three light values are all zero is passed without a light, so it is drawn
    // with a null pointer and not with black light.
    const bool lit = e.Light[0] != 0 || e.Light[1] != 0 || e.Light[2] != 0;
    DrawModelInstance(e.Orientation, e.X, e.Y, e.Z, e.Scale, e.ModelIndex, e.Shade, e.PoseWeight,
                      lit ? e.Light : nullptr, e.PartData, e.PieceIndex, 0, false, 1.0f, e.Option != 0);
  }
  EndModelDrawing();
}

// Reflects the list in the plane y = 0 by negating the height and the second matrix row. It is its
// own inverse, so a second call restores the entries. The reflection reverses the triangle
// winding, so the caller must swap the cull mode.
void MirrorEntries() {
  for (int i = 0; i < ModelDrawList.Count; ++i) {
    ModelInstance& e = ModelDrawList.Entries[i];
    e.Y = -e.Y;
    for (int c = 0; c < 3; ++c) e.Orientation.m[1][c] = -e.Orientation.m[1][c];
  }
}

// Halves the colour already in the target: a quad over the viewport whose
// alpha (0x80 from the texture factor) scales the destination.
void DarkenTarget(IDirect3DDevice9* dev, float width, float height) {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  // Positions are already in screen space (XYZRHW), so no transform applies. The vertex colour
  // stays 0 because stage 0 reads only the texture factor.
  const V quad[4] = {{0, 0, 0, 1, 0}, {width, 0, 0, 1, 0}, {width, height, 0, 1, 0}, {0, height, 0, 1, 0}};
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80000000u);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The result is source times 0 plus destination times source alpha. Alpha 0x80 is 128 / 255,
  // about 0.5, so a channel of 200 becomes about 100; the target's alpha is scaled in the same
  // way.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V));
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Stage 0 is put back for the model drawing that follows. The depth test and depth writes stay
  // off, and the caller has to turn them on again.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// The front end's 2D state the element drawing expects after the viewer.
void RestoreFrontEndStates(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (DWORD s = 0; s < 4; ++s) dev->SetTexture(s, nullptr);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFF);
  SetSrgbMask(0);
}

// Builds the six environment cubes from the viewer's sun once after start-up
// or a race. Done on the main thread: the cubes are shared textures the
// drawing reads, so the loading thread leaves them alone.
void BuildEnvironmentCubes() {
  // The cube file comes through the one content file reader, which a load
  // running on another viewer's thread is using: wait for a quiet frame.
  for (const CarViewerRecord* rec : CarViewers)
    if (rec && rec->State && rec->State->Loading) return;
  // The flag is set only after the check above, so a frame skipped because of a running load tries
  // again later. The caller must have set the viewer lighting first, since the sun direction is
  // read here.
  if (ViewerEnvironmentCubesBuilt.exchange(true)) return;
  const Triple& s = SceneLightDirection;
  const int types[kReflectionCubeCount] = {0, 1, 0, 2, 3, 3};
  for (int i = 0; i < kReflectionCubeCount; ++i)
    if (GraphicsDevice.ReflectionCubes[i]) FillCubeMap(types[i], GraphicsDevice.ReflectionCubes[i], s.x, s.y, s.z, i == 2);
  if (GraphicsDevice.ReflectionCubes[3]) LoadEnvCubeTga("stdstuff\\Env_Cube.tga", GraphicsDevice.ReflectionCubes[3], false);
}

// Saves the device's transforms, viewport and targets, draws into the viewer's texture and puts
// them back, because it runs in the middle of the front end's own drawing.
void DrawViewerScene(CarViewerRecord& rec, CarViewerState& st, float dt) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const std::uint8_t savedCubeSwitch = EnvironmentMapInfo.RenderedThisFrame;
  EnvironmentMapInfo.RenderedThisFrame = 0;
  RaceFrameTime = dt;

  D3DMATRIX world{}, view{}, projection{};
  dev->GetTransform(D3DTS_WORLD, &world);
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &projection);
  D3DVIEWPORT9 viewport{};
  dev->GetViewport(&viewport);
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  // Both getters add a reference to the surface they return, which is why the two surfaces are
  // released after being set back.
  dev->GetRenderTarget(0, &oldTarget);
  dev->GetDepthStencilSurface(&oldDepth);

  dev->SetRenderTarget(0, st.ColourSurface);
  dev->SetDepthStencilSurface(st.DepthSurface);
  // Setting a render target resets the viewport to the whole surface, so the viewport must come
  // after it, here and when the old target is restored.
  dev->SetViewport(&st.Cam.Viewport);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_AMBIENT, 0);
  // Clear touches only the current viewport. An image area 200 wide in a texture 256 wide would
  // keep old pixels in the last 56 columns, so a full clear widens the viewport for one call.
  if (st.FullClear) {
    const D3DVIEWPORT9 whole{0, 0, static_cast<DWORD>(rec.TextureWidth), static_cast<DWORD>(rec.TextureHeight), 0.0f,
                             1.0f};
    dev->SetViewport(&whole);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->SetViewport(&st.Cam.Viewport);
  } else {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  st.FullClear = false;
  ModelDrawList.Count = 0;

  Camera& cam = st.Cam;
  const bool withCar = st.HasCar && !st.Loading;
  auto placeCamera = [&](float d, float up, float back) {
    cam.Position = Triple(0, up * d, -back * d);
    SetSceneCamera(cam);
    UpdateCameraFrustum(cam);
    CurrentCamera = &cam;
  };
  // The offset (0, 10, -30) has length sqrt(1000), so dividing by it makes the distance 48 * 0.92,
  // about 44 units. This placement stays in use when there is no car to draw.
  placeCamera(48.0f * (1.0f / std::sqrt(1000.0f)) * 0.92f, 10, 30);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);

  if (withCar) {
    CarRecord& car = st.Car;
    const MoxModel* body = car.CarModel >= 0 && car.CarModel < kMaxModels ? Models[car.CarModel] : nullptr;
    float front = body ? body->BoxMax[2] : car.ModelMaxZ;
    float rear = body ? body->BoxMin[2] : car.ModelMinZ;
    // With a trailer the rear end is the trailer's, so that the framing and the turning centre
    // below cover the whole combination.
    if (st.HasTrailer) rear = st.Trailer.RearOffset * 10.0f;
    // The offset (0, 5, -15) has length sqrt(250), about 15.8, so the distance is 0.92 times the
    // length plus 15.8. Lengths up to 48 give about 60 units, and a length of 80 gives about 89.
    placeCamera(std::max(48.0f, front - rear) * (1.0f / std::sqrt(250.0f)) * 0.92f + 1.0f, 5, 15);

    st.SpinAngle = NextSpinAngle(st.SpinAngle, TurnStep(st, dt));
    Matrix3 orientation;
    RotationYMatrix3(orientation, st.SpinAngle);
    car.Matrix = car.PreviousMatrix = orientation;
    // Shifts the car along its own forward axis so that it turns about the middle of its length.
    // With front 20 and rear -24 the middle lies at -2, so the car moves 2 forward.
    car.Position = orientation.Forward() * (-(front + rear) * 0.5f);
    car.PreviousPosition = car.Position;
    car.Velocity = Triple();
    car.AngularVelocity = Triple();

    // The pose comes from the spin angle and not from motion, hence the zero time steps. The car's
    // body is brought up to date first because the trailer is placed after it.
    SyncCarBody(car.Body);
    ForceWheelsDown(car.Body);
    IntegrateBody(car.Body, 0.0f);
    if (st.HasTrailer) {
      PlaceTrailer(st.Trailer.Body);
      ForceWheelsDown(st.Trailer.Body);
      IntegrateBody(st.Trailer.Body, 0.0f);
    }
    UpdateWheelContacts(car.Body, 0.0f);
    UpdateSuspensionNodes(car);
    DrawCar(car);
    if (st.HasTrailer) DrawTrailer(st.Trailer);

    // Far entries come first so that blended parts cover what lies behind them, and equal
    // distances keep their order. The mirrored pass uses this order too.
    std::stable_sort(ModelDrawList.Entries, ModelDrawList.Entries + ModelDrawList.Count,
                     [](const ModelInstance& a, const ModelInstance& b) { return a.CameraDistance > b.CameraDistance; });

    // The mirror image on the floor.
    MirrorEntries();
    // The shader's camera position is mirrored along with the models. This constant, the normal
    // flip and the cull mode belong together, and all three are set back after the pass.
    const float mirrored[4] = {cam.Position.x, -cam.Position.y, cam.Position.z, 1.0f};
    dev->SetVertexShaderConstantF(24, mirrored, 1);
    FlipNormalY = 1;
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    DrawListEntries();
    const float eye[4] = {cam.Position.x, cam.Position.y, cam.Position.z, 0.0f};
    dev->SetVertexShaderConstantF(24, eye, 1);
    FlipNormalY = 0;
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

    // Must stand between the two passes: the reflection is already in the target and gets
    // darkened, while the upright car is drawn afterwards at full brightness.
    DarkenTarget(dev, cam.ViewportWidth, cam.ViewportHeight);

    MirrorEntries();
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    DrawListEntries();
  }
  ModelDrawList.Count = 0;

  dev->SetRenderTarget(0, oldTarget);
  dev->SetDepthStencilSurface(oldDepth);
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  dev->SetViewport(&viewport);
  EnvironmentMapInfo.RenderedThisFrame = savedCubeSwitch;
  CurrentCamera = &MainCamera;
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &projection);
  RestoreFrontEndStates(dev);
}

// The pending request: dropped when it asks for what is loaded; otherwise,
// once the image has been faded out for three frames, the viewer queues for
// a ticket and starts its load when served.
void ServeRequest(CarViewerRecord& rec, CarViewerState& st) {
  if (!st.RequestPending) return;
  // A viewer that already holds a ticket goes on even if the request now matches the loaded car,
  // because its load is what moves the queue past that ticket.
  if (SameViewerSet(st.Requested, st.Loaded) && !st.Waiting) {
    st.RequestPending = false;
    return;
  }
  // Alpha is the value from the end of the previous frame, so the old car is replaced only after
  // the image was set fully transparent.
  if (st.Loading || rec.Alpha > 0) return;
  // The counter is compared before it is raised: calls that see 0, 1 and 2 return, and the fourth
  // goes on. Any value other than 0 also stops DrawCarViewer from drawing the old car.
  if (st.FadedOutFrames++ <= 2) return;
  // Taken once per load; later frames keep the same ticket while they wait.
  if (!st.Waiting) {
    st.Ticket = ViewerNextTicket.fetch_add(1);
    st.Waiting = true;
  }
  if (TicketAfter(st.Ticket, ViewerNowServing.load())) return;
  // Must come before Loading is set: DestroyCarViewer waits for Loading to clear, and with no load
  // running yet it would wait forever.
  DestroyCarViewer(&rec);
  st.FadedOutFrames = 0;
  // The loading thread reads its choices from Loaded, so a new command can change Requested during
  // the load. A car that fails stays recorded here too, so asking for the same one again does not
  // retry it.
  st.Loaded = st.Requested;
  st.RequestPending = false;
  // Set before the starter runs, because the thread may finish, or fail to start, and clear it
  // before the starter returns.
  st.Loading = true;
  st.Waiting = false;
  st.Ticket = 0;
  gStarter(&st);
}

}  // namespace

// Decides whether a reload is needed. Car row, driver variant and plate text are not compared, so
// a change in those alone does not load the car again.
bool SameViewerSet(const CarViewerSet& a, const CarViewerSet& b) {
  return EqualNoCase(a.CarName, b.CarName) && a.ColourIndex == b.ColourIndex && EqualNoCase(a.VinylName, b.VinylName) &&
         EqualNoCase(a.RimName, b.RimName) && a.DriverIndex == b.DriverIndex;
}

// The viewer renders at twice the image's size each way, with texture sides raised to a power of
// two: an image 160.5 wide gives a width of 320 and a texture width of 512. A negative size counts
// by its magnitude, and one that is not a number fails the comparison and becomes 4096.
void CarViewerSizes(float imageWidth, float imageHeight, CarViewerRecord& out) {
  const auto side = [](float v) {
    const float a = std::fabs(v);
    // Sizes from the project text: kept to what a texture can be.
    return a < 4096.0f ? static_cast<std::int32_t>(a) : 4096;
  };
  out.Width = 2 * side(imageWidth);
  out.Height = 2 * side(imageHeight);
  out.TextureWidth = static_cast<std::int32_t>(NextPowerOfTwo(static_cast<std::uint32_t>(out.Width)));
  out.TextureHeight = static_cast<std::int32_t>(NextPowerOfTwo(static_cast<std::uint32_t>(out.Height)));
}

// fmod keeps the sign of its first argument, so turning backwards gives angles between minus two
// pi and 0, which describe the same rotations.
float NextSpinAngle(float angle, float step) { return std::fmod(angle + step, kTwoPi); }

// A vinyl with a nonzero mask uses the logo in its own AddOns folder. Otherwise the logo list is
// asked, and DefVinyl is used when the list has no usable entry.
std::string VinylLogoPath() {
  std::string name = CellText(1, 1, 33);
  const int c = CellInt(23, 2, CellInt(1, 1, 30));
  int index = 0;
  std::uint64_t mask = 0;
  if (IsLogoName(name)) {
    const int rows = ColumnRows(kTableVinylSlots, c);
    bool found = false;
    for (int i = 1; i < rows; ++i)
      if (EqualNoCase(CellText(kTableVinylSlots, c, i), name)) {
        // The search does not stop at a match, so with duplicate names the last row decides both
        // index and mask.
        index = i;
        mask = ParseHex64(CellText(kTableVinyls, c, i).c_str());
        found = true;
      }
    if (!found) name.clear();
  } else {
    name.clear();
  }
  // Done before both uses, so the folders and the logo list must spell names with underscores:
  // "Red Flash" is looked up as "Red_Flash".
  name = BlanksToUnderscores(name);
  if (mask != 0) return CurrentDirectory() + "\\AddOns\\Vinyls\\" + name + "\\logo.tga";
  std::string logo = "DefVinyl";
  if (index >= 1) {
    // The listed name becomes part of a path as well, so it has to pass the same check as the name
    // from the cell.
    const std::string listed = ListedVinylLogo(name);
    if (!listed.empty() && IsLogoName(listed)) logo = listed;
  }
  return CurrentDirectory() + "\\" + "Logos\\" + logo + ".tga";
}

// Works like VinylLogoPath, but the fallback logo comes from column 3 of the rim's own row and no
// list file is read. The last matching row wins here too.
std::string RimLogoPath() {
  std::string name = CellText(1, 1, 38);
  std::string logo = "DefRim";
  std::uint64_t mask = 0;
  if (IsLogoName(name)) {
    const int rows = ColumnRows(kTableRims, 1);
    bool found = false;
    for (int i = 1; i < rows; ++i)
      if (EqualNoCase(CellText(kTableRims, 1, i), name)) {
        mask = ParseHex64(CellText(kTableRims, 2, i).c_str());
        const std::string maker = CellText(kTableRims, 3, i);
        logo = IsLogoName(maker) ? maker : "DefRim";
        found = true;
      }
    if (!found) name.clear();
  } else {
    name.clear();
  }
  name = BlanksToUnderscores(name);
  if (mask != 0) return CurrentDirectory() + "\\AddOns\\3dfelgen\\" + name + "\\logo.tga";
  return CurrentDirectory() + "\\" + "Logos\\" + logo + ".tga";
}

// Names are matched without regard to case and unknown ones are ignored. The spin and load
// commands do nothing without a viewer state, while the logo commands also work on an image that
// has no viewer.
void ViewerCommand(const char* command, VGK::CQ_Image* image) {
  if (!command || !image) return;
  const std::string word = command;
  CarViewerRecord* rec = ViewerOf(image);
  CarViewerState* st = rec ? rec->State : nullptr;
  if (EqualNoCase(word, "InitViewer")) {
    InitViewer(image);
  } else if (EqualNoCase(word, "ExitViewer")) {
    if (rec) DetachCarViewer(image);
  } else if (EqualNoCase(word, "SpinOn")) {
    if (st) st->SpinOn = true;
  } else if (EqualNoCase(word, "SpinOff")) {
    if (st) st->SpinOn = false;
  } else if (EqualNoCase(word, "LoadCar")) {
    if (st) LoadCarCommand(*st);
  } else if (EqualNoCase(word, "LogoVinyl")) {
    SetImageLogo(image, VinylLogoPath());
  } else if (EqualNoCase(word, "LogoRim")) {
    SetImageLogo(image, RimLogoPath());
  }
}

void DrawCarViewer(VGK::CQ_Image* image) {
  CarViewerRecord* rec = ViewerOf(image);
  if (!rec || !rec->State) return;
  CarViewerState& st = *rec->State;
  const DWORD now = timeGetTime();
  // The loader sets FirstFrame, so the clock restarts here and the loading time does not turn the
  // new car.
  if (st.FirstFrame.exchange(false)) st.LastFrameTime = now;
  // The unsigned difference stays right when the millisecond counter wraps. The cap limits a stall
  // of 3 seconds to a step of 0.2, so neither spin nor fade jumps.
  const float dt = std::min(static_cast<float>(now - st.LastFrameTime) * 0.001f, 0.2f);
  st.LastFrameTime = now;

  // FullClear forces a draw even without a car, which wipes the old picture after a failed load or
  // when the targets are new.
  const bool draw = (st.HasCar && !st.Waiting && st.FadedOutFrames == 0) || st.FullClear;
  if (draw && GraphicsDevice.Device && rec->Texture && st.ColourSurface && st.DepthSurface) {
    SetViewerLighting();
    if (st.HasCar && !st.Loading) BuildEnvironmentCubes();
    DrawViewerScene(*rec, st, dt);
  }

  // Comes after the drawing because it may free the car that was just drawn and start a thread
  // that writes to the same state.
  ServeRequest(*rec, st);

  if (st.RequestPending || st.Loading)
    rec->Fade = std::max(0.0f, rec->Fade - 2.0f * dt);
  else
    rec->Fade = std::min(1.0f, rec->Fade + 2.0f * dt);
  // Fade moves by 2 per second, so a full fade takes half a second. Alpha runs from 0 to 256, and
  // a fade of 0.5 gives 128.
  rec->Alpha = static_cast<std::int32_t>(rec->Fade * 256.0f);
}

// Runs on the loading thread and owns the car and trailer until it clears Loading. It must not
// touch the state after that, since the drawing thread may then use it.
unsigned ViewerLoadThread(CarViewerState* state) {
  CarViewerState& st = *state;
  // The session's loading flag, taken like the race loaders take it, so that
  // a race load or an unload waits for this car and this car for them.
  TakeLoadingFlag();
  Sleep(20);
  RacerSetup racer;
  racer.CarNumber = st.Loaded.CarRow;
  racer.ColourIndex = st.Loaded.ColourIndex;
  racer.DriverIndex = st.Loaded.DriverIndex;
  racer.PlateStyle = st.Loaded.DriverVariant;
  CopyField(racer.PlateText, sizeof racer.PlateText, st.Loaded.PlateText);
  CopyField(racer.VinylName, sizeof racer.VinylName, st.Loaded.VinylName);
  CopyField(racer.RimName, sizeof racer.RimName, st.Loaded.RimName);
  const bool ok = InitCar(st.Car, -1, &racer) != 0;
  // A trailer type that does not load is no failure: the car is then shown without one.
  if (ok && st.Car.Params.TrailerTypeName[0] && LoadTrailerType(st.Car.Params.TrailerTypeName, st.TrailerKind)) {
    const float* h = st.Car.Params.HitchPoint;
    CreateTrailer(st.Trailer, st.TrailerKind, st.Car.Body, Triple(h[0], h[1], h[2]));
    st.Trailer.Visible = 1;
    st.HasTrailer = true;
  }
  if (!ok) DebugWrite(kStyleGeneral, "car viewer: car row ", st.Loaded.CarRow, " did not load\n");
  // Recorded so that DestroyCarViewer also frees what a failed InitCar left behind.
  st.LoadFailed = !ok;
  st.FirstFrame = true;
  st.HasCar = ok;
  st.FullClear = true;
  st.Loading = false;
  // The ticket moves on before the loading flag is released, so the next viewer's thread may
  // already start, but it then waits in TakeLoadingFlag.
  ServeNextTicket();
  ReleaseLoadingFlag();
  return 0;
}

// Blocks the caller until a running load has ended, then frees the car but keeps the state and
// render targets, so ServeRequest can load the next car into the same viewer.
void DestroyCarViewer(CarViewerRecord* viewer) {
  if (!viewer || !viewer->State) return;
  CarViewerState& st = *viewer->State;
  while (st.Loading) Sleep(10);
  if (st.Thread) {
    // Loading is cleared shortly before the thread returns, so its end is awaited as well.
    plat::WaitForThread(st.Thread, 0xFFFFFFFF);
    st.Thread.reset();
  }
  if (st.HasCar || st.LoadFailed) FreeViewerCar(st);
  st.HasCar = false;
  st.LoadFailed = false;
  st.FadedOutFrames = 0;
}

void DetachCarViewer(VGK::CQ_Image* image) {
  CarViewerRecord* rec = ViewerOf(image);
  if (!rec) return;
  for (CarViewerRecord*& slot : CarViewers)
    if (slot == rec) slot = nullptr;
  if (rec->State) {
    DestroyCarViewer(rec);
    // A viewer removed while queued has to give its ticket back, or the queue would stop when it
    // reached that number.
    if (rec->State->Waiting) AbandonTicket(rec->State->Ticket);
  }
  ReleaseTargets(*rec);
  delete rec->State;
  delete rec;
  image->SetCarViewer(nullptr);
}

// Textures in the default pool must be released before the device is reset. Cars and states stay,
// and DrawCarViewer skips the scene while the texture is missing.
void ReleaseCarViewerTargets() {
  for (CarViewerRecord* rec : CarViewers)
    if (rec) ReleaseTargets(*rec);
}

void RestoreCarViewerTargets() {
  for (CarViewerRecord* rec : CarViewers) {
    // A record that still has its texture lost nothing and is left alone.
    if (!rec || !rec->State || rec->Texture) continue;
    if (!CreateTargets(*rec)) {
      DebugWrite(kStyleGeneral, "car viewer: render target not re-created\n");
      // Drops a partly created set, so that the texture is null and a later call tries again.
      ReleaseTargets(*rec);
      continue;
    }
    // The contents of a new render target are undefined, so the next draw clears the whole
    // texture.
    rec->State->FullClear = true;
  }
}

// A null starter brings back the normal loading thread.
void SetViewerLoadStarterForTest(ViewerLoadStarter starter) { gStarter = starter ? starter : StartLoadThread; }

// Clears the abandoned tickets together with both counters, since a leftover number would make the
// restarted queue skip a new ticket. Meant for a time when no viewer waits or loads.
void ResetViewerTicketsForTest() {
  std::lock_guard<std::mutex> lock(gTicketLock);
  gAbandonedTickets.clear();
  ViewerNextTicket = 1;
  ViewerNowServing = 1;
}
