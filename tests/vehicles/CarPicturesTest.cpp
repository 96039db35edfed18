// Each sample car on the sample scenario's start line: by day with its flat
// and projected shadows, by night with its lights and flares, and the view
// from its cockpit with the instruments. The pictures are saved as
// build/test/pictures/car-*.tga; the checks compare renders that differ in
// one thing only (shadows, flares, instrument values), so each finds the
// pixels that thing put there.
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"
#include "graphics/shaders/Shaders.h"
#include "models/ModelDrawing.h"
#include "models/StdModelContent.h"
#include "physics/CollisionWorld.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "system/D3DMatrix.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/CarLights.h"
#include "vehicles/CarShadows.h"
#include "vehicles/Cars.h"
#include "vehicles/OpponentMarkers.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"
#include "vehicles/SamplePaints.h"
#include "vehicles/Trailers.h"
#include "race/state/RaceModels.h"
#include "world/ModelDrawList.h"
#include "world/SampleScenario.h"
#include "world/SampleTraffic.h"
#include "world/Scenario.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The pixel counts the tests ask for were set against this size; another size needs those limits
// scaled with it.
constexpr int kW = 320, kH = 240;

// The sum runs from 0 for black to 765 for white. Alpha is left out, here and in the comparisons
// below.
int Sum(std::uint32_t c) { return static_cast<int>(((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255)); }
int R(std::uint32_t c) { return static_cast<int>((c >> 16) & 255); }
int G(std::uint32_t c) { return static_cast<int>((c >> 8) & 255); }
int B(std::uint32_t c) { return static_cast<int>(c & 255); }

// Pixels where a is darker (brighter) than b by more than `by` in the channel sum.
int Darker(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int by) {
  int n = 0;
  // Swapping the arguments counts brighter pixels instead: Darker(dark, lit, 60) gives those where
  // lit is more than 60 brighter.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += Sum(a[i]) + by < Sum(b[i]);
  return n;
}
int Changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
  return n;
}

// A test places a car with PlaceSampleCar, aims camera_ with LookAt and compares frames from
// Render. The drawing code works on globals such as Cars, ModelDrawList and CurrentCamera, so the
// tests share these and TearDown has to leave them empty for the next one.
class CarPicturesTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    // The sample files must be on disk before the scenario and the cars are loaded from them
    // further down.
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    ResetModelLoadOptions();
    // The device has to exist before LoadScenario, because the level's vertex and index buffers
    // are made on it.
    Start(true, kW, kH);
    savedSetup_ = RaceSetup;
    savedConfig_ = ConfigSettings;
    VGK::BuildSampleDataSet(dataSet_);
    SetCarDataSet(&dataSet_);
    RaceSetup.SplitScreen = 0;
    RaceSetup.TargetMission = 0;
    RaceSetup.RealismLevel = 50;
    PlayerCarIndex = 0;
    CameraCarIndex = 0;
    ReplayMode = 0;
    CreateCollisionWorld();
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    ResetFlares();
  }
  void TearDown() override {
    // Cars are freed while their records still hold the model indices. Clearing the records comes
    // after the sweep over all models, since an emptied record would leave FreeCar nothing to go
    // by.
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    FreeTrailers();
    UnloadScenario();
    DestroyCollisionWorld();
    SetCarDataSet(nullptr);
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    for (CarRecord& c : Cars) c = CarRecord{};
    CarCount = 0;
    ReplayMode = 0;
    ModelDrawList.Count = 0;
    ResetFlares();
    RaceSetup = savedSetup_;
    // LookAt left this pointing at camera_, which is destroyed together with the fixture.
    CurrentCamera = &MainCamera;
    TextureDeviceTest::TearDown();
    // Put back after the base class has shut down, mirroring SetUp, which saves it after Start.
    ConfigSettings = savedConfig_;
  }

  // The ground height under (x, z) from the level's triangles.
  static float GroundHeight(float x, float z) {
    // A negative index means the point lies outside the level's grid, and the height is then taken
    // as 0.
    const int cell = LevelCellIndexAt(x, z);
    if (cell < 0) return 0.0f;
    const LevelCell& c = Scenario.Grid.Cells[static_cast<std::size_t>(cell)];
    const std::vector<LevelVertex>& v = Scenario.Slots[c.GeometrySlot].Vertices;
    float best = -1e9f;
    // Triangles are numbered across the whole level and the index list holds three entries for
    // each, so triangle 10 starts at entry 30. The entries count within the cell's own vertex
    // slot. The counter has 64 bits so that the sums and products cannot overflow.
    for (std::int64_t t = c.FirstTriangle; t < static_cast<std::int64_t>(c.FirstTriangle) + c.TriangleCount; ++t) {
      const std::uint16_t* idx = Scenario.Indices.data() + t * 3;
      const LevelVertex &a = v[idx[0]], &b = v[idx[1]], &d = v[idx[2]];
      // Twice the triangle's signed area seen from above. For a vertical or collapsed triangle it
      // is close to zero, and skipping that one avoids dividing by it.
      const float det = (b.Z - d.Z) * (a.X - d.X) + (d.X - b.X) * (a.Z - d.Z);
      if (std::fabs(det) < 1e-6f) continue;
      // The three weights add up to 1 and say how near (x, z) is to each corner; a negative one
      // means the point lies outside that triangle.
      const float l0 = ((b.Z - d.Z) * (x - d.X) + (d.X - b.X) * (z - d.Z)) / det;
      const float l1 = ((d.Z - a.Z) * (x - d.X) + (a.X - d.X) * (z - d.Z)) / det;
      const float l2 = 1.0f - l0 - l1;
      // The small tolerance keeps a point exactly on the edge between two triangles from being
      // missed by both through rounding.
      if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f) continue;
      // Where surfaces lie above each other, the highest one counts.
      best = std::fmax(best, l0 * a.Y + l1 * b.Y + l2 * d.Y);
    }
    // The start value of -1e9 remains if no triangle covers the point, and that case gives 0 like
    // a point outside the grid.
    return best > -1e8f ? best : 0.0f;
  }

  // Loads sample car `row` (1..3) and puts it on the start line, standing on
  // its four wheels.
  CarRecord& PlaceSampleCar(int row, int paint = 0, const char* rim = "") {
    // Cars and trailers from an earlier call go first, so a test can place one car after another
    // in a loop. The record is emptied only afterwards, because FreeCar needs the indices in it.
    for (int i = 0; i < kMaxCars; ++i) FreeCar(Cars[i]);
    FreeTrailers();
    RacerSetup racer;
    racer.ID = 1;
    racer.CarNumber = row;
    racer.DriverIndex = 1;
    racer.PlateStyle = 1;
    racer.ColourIndex = paint;
    std::snprintf(racer.RimName, sizeof racer.RimName, "%s", rim);
    std::snprintf(racer.PlateText, sizeof racer.PlateText, "M 42");
    CarRecord& car = Cars[0];
    car = CarRecord{};
    // A fatal googletest assertion works only in functions returning void, so a failed load is
    // reported here and the test carries on.
    EXPECT_EQ(InitCar(car, 0, &racer), 1);
    CarCount = 1;
    const Triple start = Scenario.StartPosition;
    // Only x and z come from the start position. The height is taken from the level's triangles so
    // that the car stands on the ground it is drawn on.
    PlaceCar(Scenario.StartOrientation, car, 0, start.x, GroundHeight(start.x, start.z), start.z, 0);
    const float track = car.Params.FrontTrack, front = car.Params.FrontAxle, rear = car.Params.RearAxle;
    // Front left, front right, rear left, rear right in the car's own axes, with x to the right
    // and z forward. The front track is used for both axles.
    const Triple corners[4] = {Triple(-track, 0, front), Triple(track, 0, front), Triple(-track, 0, rear),
                               Triple(track, 0, rear)};
    for (int k = 0; k < 4; ++k) {
      const Triple p = car.Position + car.Matrix * corners[k];
      // No physics step is called in these tests, so the ground points under the wheels and the
      // low four status bits are set by hand.
      car.Drive.ContactPoint[k] = Triple(p.x, GroundHeight(p.x, p.z), p.z);
    }
    car.Status |= 15u;
    // 0 is full sun on the body; the night test sets 1 for none.
    car.Shade = 0.0f;
    return car;
  }

  // Must be called before Render, which takes its view from camera_. The orientation and the
  // viewport are filled in before the projection is built, and the frustum is updated last.
  void LookAt(const Triple& eye, const Triple& target) {
    camera_ = Camera{};
    camera_.Position = eye;
    const Triple d = target - eye;
    LookAtMatrix3(camera_.Orientation, d.x, d.y, d.z);
    camera_.ViewportWidth = kW;
    camera_.ViewportHeight = kH;
    camera_.Viewport = {0, 0, kW, kH, 0.0f, 1.0f};
    camera_.CarIndex = 0;
    BuildProjectionMatrix(camera_.Projection, camera_, true);
    UpdateCameraFrustum(camera_);
    CurrentCamera = &camera_;
  }

  // The level around the camera in one flat colour.
  void DrawGround(std::uint32_t colour) {
    IDirect3DDevice9* dev = Dev();
    const float c27[4] = {((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f, 1};
    const float noFog[4] = {0, 0, 0, 0};
    // Four registers hold the whole matrix. It comes from SceneCamera, so SetSceneCamera has to be
    // called before the ground is drawn.
    dev->SetVertexShaderConstantF(20, &SceneCamera.ViewProjectionTransposed._11, 4);
    dev->SetVertexShaderConstantF(27, c27, 1);
    dev->SetVertexShaderConstantF(31, noFog, 1);
    dev->SetVertexShader(FlatColorVertexShader);
    dev->SetPixelShader(FlatColorPixelShader);
    dev->SetVertexDeclaration(VertexDeclarations[0]);
    dev->SetIndices(Scenario.IndexBuffer);
    // With culling off the ground shows whichever way its triangles are wound. The usual
    // counter-clockwise mode is set again at the end for what is drawn next.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const LevelCell& cell : Scenario.Grid.Cells) {
      // Empty cells are left out, as are those whose bounding sphere lies wholly beyond 2000 units
      // from the camera.
      if (cell.TriangleCount <= 0 || (cell.SphereCentre - camera_.Position).Length() > 2000.0f + cell.SphereRadius)
        continue;
      const GeometrySlot& slot = Scenario.Slots[cell.GeometrySlot];
      dev->SetStreamSource(0, slot.Buffer, 0, sizeof(LevelVertex));
      // The start is given in indices, three for each triangle. The index values count within the
      // slot's own buffer, so no base vertex is added.
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(slot.VertexCount),
                                static_cast<UINT>(cell.FirstTriangle) * 3u, static_cast<UINT>(cell.TriangleCount));
    }
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  }

  // The tests fill this by position, for example {true, true, false, true} for night without
  // flares, so moving a field changes what those calls mean without any compile error. The
  // defaults give a car with shadows by day.
  struct Frame {
    bool car = true, shadows = true, flares = false, night = false, cockpit = false;
  };
  // Draws one complete frame and returns its pixels. State left over from the previous frame is
  // reset on the way, so two calls that differ in one flag differ only in the pixels which that
  // flag accounts for.
  std::vector<std::uint32_t> Render(CarRecord& car, const Frame& f) {
    BeginFrame();
    // Direct3D 9 rejects a stencil clear on a surface without stencil bits, so the flag is added
    // only where the device has them.
    const DWORD clear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (GraphicsDevice.HasStencil ? D3DCLEAR_STENCIL : 0u);
    Dev()->Clear(0, nullptr, clear, f.night ? 0xFF080810u : 0xFF90B8E0u, 1.0f, 0);
    // Comes before the ground, the shadows and the models, since they are drawn with this view.
    SetSceneCamera(camera_);
    SetSrgbMask(0);  // every render starts alike, whatever the last one left
    GraphicsDevice.DynamicIndexCursor = DynamicCursor{};
    DrawGround(f.night ? 0xFF141a14u : 0xFF7C9A68u);
    ModelDrawList.Count = 0;
    for (auto& drawn : CarDrawnInViewport) drawn = 0;
    // DrawCar puts its models into the draw list and the loop below draws them, so the shadows are
    // on the ground before the body is painted over them.
    if (f.car && !f.cockpit) DrawCar(car);
    if (f.shadows) DrawCarShadows();
    BeginModelDrawing();
    // Entries are drawn in the order they were queued, without sorting them by distance.
    for (int i = 0; i < ModelDrawList.Count; ++i) {
      const ModelInstance& e = ModelDrawList.Entries[i];
      DrawModelInstance(e.Orientation, e.X, e.Y, e.Z, e.Scale, e.ModelIndex, e.Shade, e.PoseWeight, e.Light,
                        e.PartData, e.PieceIndex, 0, false, 1.0f, false);
    }
    EndModelDrawing();
    ModelDrawList.Count = 0;
    if (f.cockpit) DrawCockpit(car);
    if (f.flares) {
      // A fixed frame time and an empty flare list give the same flares each time. The light state
      // is updated before the flares are queued, since they depend on which lights are on.
      RaceFrameTime = 0.02f;
      ResetFlares();
      UpdateCarLightState();
      QueueCarLightFlares();
      EffectQuadCount = 0;
      DrawEffects();
    }
    auto px = Pixels();
    EndFrame();
    return px;
  }

  // CurrentCamera points at this after LookAt, so it has to stay in place until TearDown.
  Camera camera_;
  // Lent to the car code by pointer from SetUp to TearDown, and read whenever a car is
  // initialised.
  VGK::CQ_NDDataSet dataSet_;
  RaceSetupRecord savedSetup_;
  ConfigSettingsRecord savedConfig_;
};

TEST_F(CarPicturesTest, EachSampleCarByDayWithItsShadows) {
  // With this set the projected silhouette is drawn in addition to the flat blob; with 0 the blob
  // is left alone. Switching it between renders isolates the silhouette.
  ConfigSettings.CarShadow3D = 1;
  ReplayMode = 1;  // the rims stand at their mounts, as a replay places them
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    CarRecord& car = PlaceSampleCar(row);
    const Triple fwd = car.Matrix.Forward(), right = car.Matrix.Right(), up = car.Matrix.Up();
    LookAt(car.Position - fwd * 55.0f + right * 40.0f + up * 30.0f, car.Position + up * 6.0f);

    const auto withShadows = Render(car, {});
    const auto noShadows = Render(car, {true, false});
    ConfigSettings.CarShadow3D = 0;
    const auto flatOnly = Render(car, {});
    ConfigSettings.CarShadow3D = 1;
    // Neither car nor shadow: the bare ground, used below to tell the car's pixels from the
    // background.
    const auto noCar = Render(car, {false, false});
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-day", kW, kH, withShadows);
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-day-flat-shadow-only", kW, kH, flatOnly);

    // The render just before this left the car out, so both values come from the flat-shadow
    // render. Visible is 0 for a car in view and -1 for one that was dropped.
    EXPECT_EQ(car.Visible, 0);
    EXPECT_EQ(car.DrawnThisFrame, 1);
    // Shadow pixels: darker with the shadows than without.
    const int shadow = Darker(withShadows, noShadows, 15);
    EXPECT_GT(shadow, 150) << "flat and projected shadow";
    // The projected silhouette darkens ground the flat blob leaves alone.
    EXPECT_GT(Darker(withShadows, flatOnly, 15), 40) << "projected shadow";
    // From above, the silhouette falls away from the sun.
    LookAt(car.Position + Triple(0.0f, 160.0f, -1.0f), car.Position);
    // The eye stands one unit back in z rather than exactly overhead, which gives the view a
    // definite up direction, +z.
    const auto top = Render(car, {});
    // Read before the next render, which runs with the projected shadow switched off.
    EXPECT_GT(CarShadowTriangleCount, 0);
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-day-top", kW, kH, top);
    ConfigSettings.CarShadow3D = 0;
    const auto topFlat = Render(car, {});
    ConfigSettings.CarShadow3D = 1;
    // Seen from above (screen right = +x, up = +z) the pixels only the
    // silhouette darkens lie away from the sun: towards -x and -z.
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kW + x;
        if (Sum(top[i]) + 15 < Sum(topFlat[i])) {
          // The car is in the middle of the picture, so these are offsets from the car, and their
          // mean points to where the silhouette falls.
          sx += x - kW * 0.5;
          sy += y - kH * 0.5;
          ++n;
        }
      }
    // Fatal, because the mean is divided by n below.
    ASSERT_GT(n, 20);
    const Triple sun = Scenario.SunDirection;
    // The offset in x must have the opposite sign to the sun's x. Screen y grows downwards while z
    // grows upwards, so the same rule for z gives a positive product: with the sun at z = 0.5 and
    // a mean of 9 pixels below the centre it is 4.5.
    EXPECT_LT(sx / n * sun.x, 0.0) << "shadow on the side away from the sun (x)";
    EXPECT_GT(sy / n * sun.z, 0.0) << "shadow on the side away from the sun (z)";
    // Body pixels in the paint's colour where the ground was.
    int paint = 0;
    const std::uint32_t pc = kSamplePaints[car.Params.PaintIndex].Colour;
    for (std::size_t i = 0; i < withShadows.size(); ++i) {
      // Pixels equal to the bare ground are not part of the car and would otherwise count as
      // paint.
      if ((withShadows[i] & 0xFFFFFF) == (noCar[i] & 0xFFFFFF)) continue;
      const std::uint32_t c = withShadows[i];
      // The paint's own colour picks which relation between the channels to look for. Relations
      // are used instead of equal colours because the lighting changes the brightness across the
      // body.
      const bool redCar = R(pc) > 2 * G(pc), blueCar = B(pc) > R(pc) + 40;
      if (redCar ? (R(c) > G(c) + 40 && R(c) > B(c) + 40)
                 : blueCar ? (B(c) > R(c) + 15) : (G(c) > B(c) + 15 && G(c) >= R(c)))
        ++paint;
    }
    EXPECT_GT(paint, 300) << "body pixels in the paint colour";
  }
}

// The paint a pixel shows: 0..3 as kSamplePaints (red, blue, yellow,
// silver), -1 for anything else (tyres, glass, lamps, shadow).
int PaintOf(std::uint32_t c) {
  const int r = R(c), g = G(c), b = B(c);
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // The limit of two thirds separates red from orange tones: (240, 170, 60) has red well above
  // green, but 170 is not below 160, so it falls through to yellow.
  if (r > g + 50 && r > b + 50 && g < r * 2 / 3) return 0;
  if (b > r + 40 && b > g + 20) return 1;
  if (r > b + 60 && g > b + 50 && g >= r * 2 / 3) return 2;
  // Silver is a nearly grey colour that is bright enough. (150, 155, 160) has a spread of 10 and
  // passes, while a dark grey tyre fails the limit of 110.
  if (hi - lo < 24 && hi > 110) return 3;
  return -1;
}

TEST_F(CarPicturesTest, EachSampleCarShowsEachPaintOnItsBody) {
  ReplayMode = 1;
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    for (int paint = 0; paint < kSamplePaintCount; ++paint) {
      SCOPED_TRACE(std::string(spec.Folder) + " " + kSamplePaints[paint].Name);
      CarRecord& car = PlaceSampleCar(row, paint);
      ASSERT_EQ(car.Params.PaintIndex, paint);
      const Triple fwd = car.Matrix.Forward(), right = car.Matrix.Right(), up = car.Matrix.Up();
      LookAt(car.Position - fwd * 45.0f + right * 35.0f + up * 25.0f, car.Position + up * 6.0f);
      // Shadows are off in both renders, so ground that is only darkened cannot be mistaken for
      // the car.
      const auto shown = Render(car, {true, false});
      const auto noCar = Render(car, {false, false});
      testsupport::SavePicture(std::string("frontend-cars-") + spec.Folder + "-" + kSamplePaints[paint].Name, kW, kH,
                               shown);
      // Counts the pixels for each paint. Lamps or glass may happen to fall into another paint's
      // range, so the chosen one has to win by more than three to one instead of being the only
      // one.
      int counts[kSamplePaintCount] = {};
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if ((shown[i] & 0xFFFFFF) == (noCar[i] & 0xFFFFFF)) continue;
        const int p = PaintOf(shown[i]);
        if (p >= 0) ++counts[p];
      }
      EXPECT_GT(counts[paint], 400) << "body pixels in the chosen paint";
      for (int other = 0; other < kSamplePaintCount; ++other)
        if (other != paint) { EXPECT_GT(counts[paint], 3 * counts[other]) << "the body shows " << kSamplePaints[other].Name; }
    }
  }
}

// The rim catalogue as the content scans fill it from "3DFelgen".
void AddRimRow(VGK::CQ_NDDataSet& ds, int row, const char* name) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, kTableRims);
  t.TableId = kTableRims;
  // Column 1 is the name the lookup compares, column 2 the mask as text, with "0" for no bits.
  for (int column : {1, 2}) {
    VGK::CNDColumn& c = VGK::ColumnMapAt(t, column);
    c.Id = column;
    if (static_cast<int>(c.Cells.size()) <= row) c.Cells.resize(static_cast<std::size_t>(row + 1));
    VGK::SetVariantString(c.Cells[static_cast<std::size_t>(row)], column == 1 ? name : "0");
  }
}

TEST_F(CarPicturesTest, EachRimChoiceShowsItsOwnRim) {
  ReplayMode = 1;
  // The rows must be in the data set before the car is placed, because the rim's name is looked up
  // while the car is initialised.
  AddRimRow(dataSet_, 1, "Sport 7");
  AddRimRow(dataSet_, 2, "Stahl");
  const char* rims[3] = {"", "Sport 7", "Stahl"};
  std::vector<std::uint32_t> shown[3];
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(rims[r]);
    CarRecord& car = PlaceSampleCar(2, 1, rims[r]);
    // The empty name keeps the car's own rim and gives index 0. The other two stand in the
    // catalogue rows with the same number as their place in the list.
    EXPECT_EQ(car.Params.RimIndex, r);
    // Beside the front right wheel, looking at its face.
    const Triple fwd = car.Matrix.Forward(), right = car.Matrix.Right(), up = car.Matrix.Up();
    // The car's position is at ground level, so the hub is one tyre radius above it. Row 2 of the
    // data set is entry 1 of the sample list.
    const Triple hub = car.Position + fwd * car.Params.FrontAxle + right * car.Params.FrontTrack +
                       up * kSampleCars[1].TyreRadius;
    LookAt(hub + right * 16.0f + up * 2.0f, hub);
    shown[r] = Render(car, {true, false});
    const auto noCar = Render(car, {false, false});
    testsupport::SavePicture(std::string("frontend-cars-rim-") + (r == 0 ? "own" : r == 1 ? "sport7" : "stahl"), kW, kH,
                             shown[r]);
    // The wheel fills the middle of the picture: dark tyre round a rim.
    int tyre = 0, rim = 0;
    for (int y = kH / 4; y < kH * 3 / 4; ++y)
      for (int x = kW / 4; x < kW * 3 / 4; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kW + x;
        if ((shown[r][i] & 0xFFFFFF) == (noCar[i] & 0xFFFFFF)) continue;
        const int sum = Sum(shown[r][i]);
        tyre += sum < 150;
        rim += sum > 250;
      }
    EXPECT_GT(tyre, kW * kH / 40) << "the tyre";
    EXPECT_GT(rim, kW * kH / 80) << "the rim";
  }
  // Each choice shows another rim: round the hub, halfway out to the lip,
  // the bright spokes (or the disc between its vents) and the dark between
  // them alternate a different number of times.
  int runs[3] = {};
  for (int r = 0; r < 3; ++r) {
    // The tyre's lower edge: straight down from the hub, in the view's
    // middle, the first pixel of the green ground.
    int edge = 0;
    for (int y = kH / 2; y < kH && edge == 0; ++y) {
      const std::uint32_t c = shown[r][static_cast<std::size_t>(y) * kW + kW / 2];
      if (G(c) > R(c) + 15 && G(c) > B(c) + 15) edge = y - kH / 2;
    }
    // The distance on screen is scaled by the rim's share of the tyre, then taken to a little over
    // half of that. With the edge at 90 pixels and a rim of 0.7 of the tyre, the ring has a radius
    // of about 35 pixels.
    const float radius = static_cast<float>(edge) * kSampleCars[1].RimRadius / kSampleCars[1].TyreRadius * 0.55f;
    std::vector<int> ring;
    for (int k = 0; k < 360; ++k) {
      const int x = kW / 2 + static_cast<int>(std::lround(radius * std::cos(k * 3.14159265f / 180.0f)));
      const int y = kH / 2 + static_cast<int>(std::lround(radius * std::sin(k * 3.14159265f / 180.0f)));
      ring.push_back(Sum(shown[r][static_cast<std::size_t>(y) * kW + x]));
    }
    // Halfway between the darkest and brightest sample, so the threshold follows each rim's own
    // brightness.
    const int mid = (*std::max_element(ring.begin(), ring.end()) + *std::min_element(ring.begin(), ring.end())) / 2;
    // Counts the steps from dark to bright. Adding 359 modulo 360 gives the sample before, with
    // 359 coming before 0, so a spoke lying across the start of the ring is counted once and five
    // spokes give 5.
    for (int k = 0; k < 360; ++k) runs[r] += ring[static_cast<std::size_t>(k)] > mid && ring[static_cast<std::size_t>((k + 359) % 360)] <= mid;
    EXPECT_GE(runs[r], 4) << rims[r];
    std::printf("rim %s: %d runs at radius %.1f px\n", rims[r], runs[r], radius);
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b)
      EXPECT_NE(runs[a], runs[b]) << rims[a] << " and " << rims[b] << " show the same rim";
}

TEST_F(CarPicturesTest, EachSampleCarByNightWithLightsAndFlares) {
  ReplayMode = 1;
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    CarRecord& car = PlaceSampleCar(row);
    car.Shade = 1.0f;  // dark: no sun on the body
    // Set before rendering, because the light state and the flares are worked out from the car's
    // switches inside Render.
    car.LightsOn = 1;
    car.Brake = 1.0f;
    car.BrakeLightFade = 1.0f;
    const Triple fwd = car.Matrix.Forward(), right = car.Matrix.Right(), up = car.Matrix.Up();
    LookAt(car.Position + fwd * 60.0f + right * 25.0f + up * 15.0f, car.Position + up * 6.0f);
    const auto lit = Render(car, {true, true, true, true});
    // The same scene without flares, so the difference between the two pictures is the flares
    // alone.
    const auto dark = Render(car, {true, true, false, true});
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-night", kW, kH, lit);
    // Read after both renders, of which only the first ran UpdateCarLightState.
    EXPECT_TRUE(car.LightState & kLightBitOn);
    EXPECT_TRUE(car.LightState & kLightBitBrake);
    // Light pixels: the flares brighten the picture, some of them near white.
    EXPECT_GT(Darker(dark, lit, 60), 30);
    int bright = 0;
    // The limit for blue is the lowest, so a warm white still counts as near white.
    for (std::uint32_t c : lit) bright += R(c) > 200 && G(c) > 180 && B(c) > 120;
    EXPECT_GT(bright, 4) << "headlight flares";
    // Behind the car the tail lights show red flares.
    LookAt(car.Position - fwd * 60.0f - right * 20.0f + up * 15.0f, car.Position + up * 6.0f);
    const auto tail = Render(car, {true, true, true, true});
    const auto tailDark = Render(car, {true, true, false, true});
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-night-rear", kW, kH, tail);
    // A pixel must be redder than in the render without flares and also have red clearly above
    // green. The second condition keeps white light out of the count.
    int red = 0;
    for (std::size_t i = 0; i < tail.size(); ++i)
      red += R(tail[i]) > R(tailDark[i]) + 40 && R(tail[i]) > G(tail[i]) + 30;
    EXPECT_GT(red, 10) << "tail-light flares";
  }
}

TEST_F(CarPicturesTest, CockpitViewWithItsInstruments) {
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    CarRecord& car = PlaceSampleCar(row);
    // Loaded separately from the car itself, and needed before a render with the cockpit flag.
    LoadCockpit(car);
    ASSERT_GE(car.CockpitModel, 0);
    EXPECT_EQ(car.InstrumentModes[0], SampleInstrumentStyle(row, 0));
    EXPECT_EQ(car.InstrumentModes[1], SampleInstrumentStyle(row, 1));
    // The head position is given in the car's axes, so it is turned by the car's matrix and then
    // moved to its place in the world.
    const Triple eye = car.Position + car.Matrix * Triple(car.HeadPosition[0], car.HeadPosition[1], car.HeadPosition[2]);
    // A point left of the middle and 1.6 below the top of the dashboard, so that the view is
    // directed at the instruments.
    const Triple dial = car.Position + car.Matrix * Triple(-2.0f, SampleDashboardTop(spec) - 1.6f, SampleDashboardZ(spec));
    LookAt(eye, dial);
    car.Speed = 0.0f;
    car.Rpm = 0.0f;
    // With the cockpit flag set Render leaves out DrawCar, so the exterior model does not cover
    // the view although the first flag is true.
    const auto resting = Render(car, {true, false, false, false, true});
    car.Speed = 27.8f;  // 100 km/h
    car.Rpm = spec.MaxRpm * 0.8f;
    const auto moving = Render(car, {true, false, false, false, true});
    testsupport::SavePicture(std::string("car-") + spec.Folder + "-cockpit", kW, kH, moving);
    // The dashboard fills the lower part of the view.
    int dash = 0;
    for (std::uint32_t c : moving) dash += Sum(c) < 200;
    EXPECT_GT(dash, kW * kH / 20) << "cockpit model";
    // The needle and the second instrument move with speed and revs.
    EXPECT_GT(Changed(moving, resting), 30);
    // The arms on the wheel: the pixels they cover show the suit's colour
    // in the light, and hardly any are drawn black.
    const std::int32_t arms = car.ArmsModel;
    car.ArmsModel = -1;
    const auto noArms = Render(car, {true, false, false, false, true});
    car.ArmsModel = arms;
    // Only pixels that change when the arms are left out are looked at, so a dark dashboard does
    // not count as black sleeves.
    int covered = 0, black = 0, brightest = 0;
    for (std::size_t i = 0; i < moving.size(); ++i) {
      if ((moving[i] & 0xFFFFFF) == (noArms[i] & 0xFFFFFF)) continue;
      ++covered;
      black += Sum(moving[i]) < 16;
      brightest = std::max(brightest, Sum(moving[i]));
    }
    ASSERT_GT(covered, kW * kH / 50) << "the arms are in view";
    EXPECT_GT(brightest, 150) << "the lit sleeves";
    EXPECT_LT(black * 4, covered) << "under a quarter of the arms drawn black";
  }
}

// A traffic truck in the sun, seen from its sunlit side and from its other
// side: the side turned from the sun keeps at least a quarter of the lit
// side's brightness (the sky's light and the material's own ambient), and
// neither is drawn black.
TEST_F(CarPicturesTest, ATrafficTruckIsLitOnBothSides) {
  ASSERT_TRUE(testsupport::WriteCached(WriteSampleTrafficTypes, dir_.Path()));
  const int truck = LoadMoxModel("Traffic\\lkw_rot\\lkw_rot.mox", "Traffic\\lkw_rot\\Textures", false, nullptr, nullptr);
  ASSERT_GE(truck, 0);
  // The light direction is a global, so it is set here instead of relying on whatever an earlier
  // draw left in it.
  SceneLightDirection = Scenario.SunDirection;
  // The truck side on to the sun: its right side faces the sun's compass direction.
  const Triple sun = Scenario.SunDirection;
  // The height is dropped so that the truck is turned about the vertical and does not lean towards
  // the sun.
  const Triple toSun = Triple(sun.x, 0.0f, sun.z).Normalized();
  Matrix3 heading;
  // A quarter turn from the sun's direction: with the sun along +x the truck heads along +z, and
  // its right side faces +x.
  LookAtMatrix3(heading, -toSun.z, 0.0f, toSun.x);
  const Triple at = Scenario.StartPosition + Triple(0, 2, 0);
  // Renders the same view with or without the truck, so that the pixels which differ between the
  // two are the truck's.
  auto render = [&](const Triple& eye, bool withTruck) {
    LookAt(eye, at + Triple(0, 12, 0));
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF90B8E0u, 1.0f, 0);
    SetSceneCamera(camera_);
    DrawGround(0xFF7C9A68u);
    BeginModelDrawing();
    if (withTruck) DrawWholeModel(heading, at.x, at.y, at.z, 1.0f, truck, 0.0f, 0.0f, nullptr, 0, false, 1.0f);
    EndModelDrawing();
    auto px = Pixels();
    EndFrame();
    return px;
  };
  // Mean channel sum of the truck's pixels, first for the sunlit side, then for the other.
  double mean[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "sunlit side" : "side away from the sun");
    const Triple eye = at + toSun * (side == 0 ? 70.0f : -70.0f) + Triple(0, 14, 0);
    const auto shown = render(eye, true), empty = render(eye, false);
    testsupport::SavePicture(side == 0 ? "traffic-truck-sunlit-side" : "traffic-truck-shaded-side", kW, kH, shown);
    int n = 0, black = 0;
    double sum = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if ((shown[i] & 0xFFFFFF) == (empty[i] & 0xFFFFFF)) continue;
      ++n;
      sum += Sum(shown[i]);
      black += Sum(shown[i]) < 24;
    }
    // Also makes sure that the division below is not by zero.
    ASSERT_GT(n, 2000) << "the truck fills part of the view";
    mean[side] = sum / n;
    EXPECT_LT(black * 10, n) << "under a tenth of the truck drawn black";
  }
  EXPECT_GT(mean[0], mean[1]) << "the sun lights the side turned to it";
  // A ratio is used, so the check holds at different light strengths: a lit side of 400 asks for
  // at least 100 on the other.
  EXPECT_GE(mean[1], 0.25 * mean[0]) << "the other side keeps a quarter of the light";
  FreeModel(truck);
}

TEST_F(CarPicturesTest, DrawCarQueuesBodyRimsAndGlowWithinItsLimits) {
  CarRecord& car = PlaceSampleCar(1);
  const Triple fwd = car.Matrix.Forward();
  // One call of DrawCar for each case. Visible 0 together with drawn 0 is the full draw list: the
  // car is in view, but its models are not queued.
  struct Case {
    const char* what;
    float distance;  // camera behind the car, looking at it
    int level;
    float blink;
    std::uint8_t replay;
    bool lookAway;
    int preFilled;  // draw-list entries taken before
    int visible;
    std::uint8_t drawn;
  };
  // The two cases at 2600 show that level 2 drops a car which level 1 still draws. A blink time of
  // 0.1 hides the car and 0.3 shows it, except in a replay, where blinking is ignored.
  const Case cases[] = {
      {"near", 100, 2, 0, 0, false, 0, 0, 1},
      {"2600 away at level 1", 2600, 1, 0, 0, false, 0, 0, 1},
      {"2600 away at level 2", 2600, 2, 0, 0, false, 0, -1, 0},
      {"blinking, hidden part", 100, 2, 0.1f, 0, false, 0, -1, 0},
      {"blinking, shown part", 100, 2, 0.3f, 0, false, 0, 0, 1},
      {"blinking in a replay", 100, 2, 0.1f, 1, false, 0, 0, 1},
      {"behind the camera", 100, 2, 0, 0, true, 0, -1, 0},
      {"draw list full", 100, 2, 0, 0, false, kModelDrawListCapacity, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigSettings.ViewDistLevel = c.level;
    car.BlinkTime = c.blink;
    ReplayMode = c.replay;
    const Triple eye = car.Position - fwd * c.distance + Triple(0, 20, 0);
    // Looking away puts the target on the far side of the eye from the car, which leaves the car
    // behind the camera.
    LookAt(eye, c.lookAway ? eye - fwd : car.Position);
    ModelDrawList.Count = c.preFilled;
    DrawCar(car);
    EXPECT_EQ(car.Visible, c.visible);
    EXPECT_EQ(car.DrawnThisFrame, c.drawn);
    // One body, four rims and two for the driver make seven. The cases that draw all start from an
    // empty list.
    if (c.drawn) { EXPECT_EQ(ModelDrawList.Count, 7) << "body, four rims, the driver and his head"; }
    if (c.visible < 0) { EXPECT_EQ(ModelDrawList.Count, c.preFilled); }
  }
  ModelDrawList.Count = 0;
  ReplayMode = 0;
  car.BlinkTime = 0;

  // The rims sit just in front of the body in the distance order.
  LookAt(car.Position - fwd * 80.0f + car.Matrix.Right() * 30.0f, car.Position);
  DrawCar(car);
  ASSERT_EQ(ModelDrawList.Count, 7);
  // The list keeps the order of queuing: body first, then rims, then driver and head. With a body
  // distance of 800 the rims get 796 to 799 and the last two 801.
  const std::int32_t body = ModelDrawList.Entries[0].CameraDistance;
  for (int i = 1; i < 5; ++i) EXPECT_EQ(ModelDrawList.Entries[i].CameraDistance, body - 4 + (i - 1));
  // The driver and his head just behind the body, seen through the glass.
  for (int i = 5; i < 7; ++i) EXPECT_EQ(ModelDrawList.Entries[i].CameraDistance, body + 1);
  ModelDrawList.Count = 0;

  // Brake-light glow: only material numbers 1..count change.
  MoxModel* model = ModelAt(car.CarModel);
  ASSERT_NE(model, nullptr);
  // The glow is written into the model's own materials, so their colours have to be copied before
  // the draw.
  std::vector<std::uint32_t> before;
  for (const ModelMaterial& m : model->Materials) before.push_back(m.Ambient);
  // Numbers count from 1, so 2 means the material at index 1. The 0 and the number one past the
  // end must both be ignored.
  const std::int16_t numbers[3] = {2, 0, static_cast<std::int16_t>(model->Materials.size() + 1)};
  std::memcpy(car.Params.Table30Values, numbers, sizeof numbers);
  car.BrakeLightFade = 0.5f;
  DrawCar(car);
  ModelDrawList.Count = 0;
  // Half brightness is 0.5 * 255 = 127.5, cut to 127 and placed in the red byte with the other
  // channels at 0.
  for (std::size_t k = 0; k < model->Materials.size(); ++k)
    EXPECT_EQ(model->Materials[k].Ambient, k == 1 ? 127u << 16 : before[k]) << "material " << k;
}

TEST_F(CarPicturesTest, FlamesOnlyForDrawnCarsThatAreNotFinished) {
  CarRecord& car = PlaceSampleCar(1);
  ASSERT_GE(car.FlameCount, 1);
  RaceModels.FlameModel = car.CarModel;  // any model with two parts serves as the flame
  car.Flames[0].Values[kFlame] = 1.0f;
  car.Flames[0].Values[kBurst] = 0.5f;
  LookAt(car.Position - car.Matrix.Forward() * 60.0f + Triple(0, 15, 0), car.Position);
  struct Case {
    const char* what;
    std::uint8_t drawn, finished;
    bool flames;
  };
  const Case cases[] = {{"drawn", 1, 0, true}, {"not drawn", 0, 0, false}, {"finished", 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    car.DrawnThisFrame = c.drawn;
    car.Finished = c.finished;
    BeginFrame();
    SetSceneCamera(camera_);
    // The counter keeps running, so the test compares it before and after the call instead of
    // expecting a fixed number.
    const std::uint32_t triangles = GraphicsDevice.TriangleCounter;
    DrawExhaustFlames();
    EndFrame();
    EXPECT_EQ(GraphicsDevice.TriangleCounter > triangles, c.flames);
  }
  // TearDown does not reset this, and the index would otherwise refer to a model that is freed
  // with the car.
  RaceModels.FlameModel = -1;
}

TEST_F(CarPicturesTest, ProjectedShadowAfterADeviceReset) {
  ConfigSettings.CarShadow3D = 1;
  ReplayMode = 1;
  CarRecord& car = PlaceSampleCar(2);
  const Triple fwd = car.Matrix.Forward(), right = car.Matrix.Right(), up = car.Matrix.Up();
  LookAt(car.Position - fwd * 55.0f + right * 40.0f + up * 30.0f, car.Position + up * 6.0f);
  ConfigSettings.CarShadow3D = 0;
  // Both reference pictures are taken before the device is lost.
  const auto flatOnly = Render(car, {});
  ConfigSettings.CarShadow3D = 1;
  const auto before = Render(car, {});
  // The shadow texture is a default-pool target: released for the reset and
  // made again after it, and the projected shadow works as before.
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_FALSE(HandleDeviceLost());
  plat::gfx::ForceCooperativeLevel(D3D_OK);
  // Direct3D 9 refuses a reset while a default-pool resource is still held, so a successful one
  // shows that the shadow texture had been released.
  ASSERT_EQ(GraphicsDevice.ResetFailed, 0) << "nothing of the shadows held the old target";
  ASSERT_NE(GraphicsDevice.OffscreenTarget, nullptr);
  const auto after = Render(car, {});
  EXPECT_GT(Darker(after, flatOnly, 15), 40);
  // Counted in both directions, so a shadow that became lighter, darker or moved shows up as a
  // difference.
  EXPECT_LT(Darker(after, before, 15) + Darker(before, after, 15), 50);
  // Without the texture the projected shadow is skipped, the flat one stays.
  ReleaseOffscreenTarget();
  // The setting still asks for the projected shadow, yet the picture must match the one with only
  // the flat shadow.
  const auto without = Render(car, {});
  EXPECT_LT(Darker(without, flatOnly, 15) + Darker(flatOnly, without, 15), 50);
  CreateOffscreenTarget();
}

// The pointer to the nearest opponent behind, on the sample's own arrow
// model: a flat arrowhead low on the screen, about a third of a HUD box (55
// lines at 600) high, and an arrow's outline rather than a block: it fills
// well under its bounding box. Picture hud-opponent-arrow.tga.
TEST_F(CarPicturesTest, TheOpponentPointerIsASmallFlatArrowhead) {
  ASSERT_TRUE(testsupport::WriteCached(WriteStdModelContent, dir_.Path()));
  CarRecord& own = PlaceSampleCar(1);
  // TearDown does not restore the race type, so the test saves it and puts it back itself.
  const std::int32_t savedType = RaceType;
  CarRecord& other = Cars[1];
  // The opponent is a bare record, not set up by InitCar, so it brings no models of its own that
  // would have to be freed.
  other = CarRecord{};
  other.CarIndex = 1;
  other.Status = 15;
  other.Active = 1;
  other.Matrix = own.Matrix;
  CarCount = 2;
  own.RaceCounter = 1;
  RaceSetup.Racers[0].ID = 1;
  RaceSetup.Racers[1].ID = 2;
  RaceType = 1;
  const int arrow = LoadMoxModel("stdstuff\\Pfeil1.mox", "stdstuff\\Textures", false, nullptr, nullptr);
  ASSERT_GE(arrow, 0);
  RaceModels.PointerArrowModel = arrow;
  const Triple fwd = own.Matrix.Forward();
  LookAt(own.Position - fwd * 30.0f + Triple(0, 15, 0), own.Position + fwd * 100.0f);
  other.Position = own.Position - fwd * 60.0f;  // near behind: the arrow at its largest
  BeginFrame();
  Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF90B8E0u, 1.0f, 0);
  SetSceneCamera(camera_);
  SetSrgbMask(0);
  DrawNearestOpponentPointer();
  const auto px = Pixels();
  EndFrame();
  testsupport::SavePicture("hud-opponent-arrow", kW, kH, px);
  // The box starts inside out, so the first coloured pixel sets all four sides.
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1, coloured = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((px[static_cast<std::size_t>(y) * kW + x] & 0xFFFFFFu) != 0x90B8E0u) {
        ++coloured;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  ASSERT_GT(coloured, 10) << "the arrow is drawn";
  // Both ends are counted, hence the 1. A third of 55 lines at 600 is about 0.03 of the height;
  // the limits below allow 4 to 11 of the 240 lines.
  const float high = static_cast<float>(y1 - y0 + 1) / kH, wide = static_cast<float>(x1 - x0 + 1) / kW;
  EXPECT_GT(high, 0.015f);
  EXPECT_LT(high, 0.05f) << "about a third of a HUD box, not a block across the view";
  EXPECT_LT(wide, 0.1f);
  EXPECT_GT(y0, kH / 2) << "low on the screen";
  // A triangle fills about half of its bounding box and a block nearly all of it, so 0.7 separates
  // the two.
  EXPECT_LT(coloured, 0.7f * static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1))) << "an arrowhead, not a box";
  FreeModel(arrow);
  // Drops the index of the arrow freed just above.
  RaceModels = RaceStandardModels{};
  RaceType = savedType;
}

TEST_F(CarPicturesTest, PointerMarkersAndBracketsDrawTheirModels) {
  CarRecord& own = PlaceSampleCar(1);
  const std::int32_t savedType = RaceType;
  // A second car on the first one's models and mesh (not owned: cleared before teardown).
  CarRecord& other = Cars[1];
  other = CarRecord{};
  other.CarIndex = 1;
  // Model and mesh are borrowed from the first car, which remains their owner.
  other.CarModel = own.CarModel;
  other.Mesh = own.Mesh;
  other.Status = 15;
  other.Matrix = own.Matrix;
  CarCount = 2;
  own.RaceCounter = 1;
  RaceSetup.Racers[0].ID = 1;
  RaceSetup.Racers[1].ID = 2;
  // The test only asks whether something is drawn, so a rim model that is already loaded serves
  // for the arrow, the marker and the bracket.
  const int rim = own.RimModels[0];
  RaceModels.PointerArrowModel = rim;
  RaceModels.OpponentMarkerModels[1] = rim;
  RaceModels.FirstMarkerModel = rim;
  const Triple fwd = own.Matrix.Forward();
  LookAt(own.Position - fwd * 30.0f + Triple(0, 15, 0), own.Position + fwd * 100.0f);
  struct Case {
    const char* what;
    float along;  // the other car's place along the own car's forward axis
    void (*draw)();
    std::int32_t raceType;
    bool drawn;
  };
  // The pointer shows a car 200 behind and not one 200 ahead. The marker's range ends somewhere
  // between 300 and 2600.
  const Case cases[] = {
      {"pointer, car behind", -200.0f, DrawNearestOpponentPointer, 1, true},
      {"pointer, car ahead", 200.0f, DrawNearestOpponentPointer, 1, false},
      {"marker", 300.0f, DrawOpponentMarkers, kRaceTypeDestroy, true},
      {"marker, too far", 2600.0f, DrawOpponentMarkers, kRaceTypeDestroy, false},
      {"brackets", 300.0f, DrawTargetBrackets, kRaceTypeContact, true},
  };
  std::vector<std::uint32_t> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    other.Position = own.Position + fwd * c.along;
    RaceType = c.raceType;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF90B8E0u, 1.0f, 0);
    SetSceneCamera(camera_);
    SetSrgbMask(0);
    // Two separate checks: the counter tells whether triangles were submitted, the pixels whether
    // they can be seen.
    const std::uint32_t before = GraphicsDevice.TriangleCounter;
    c.draw();
    const std::uint32_t after = GraphicsDevice.TriangleCounter;
    const auto px = Pixels();
    EndFrame();
    EXPECT_EQ(after > before, c.drawn);
    int coloured = 0;
    for (std::uint32_t p : px) coloured += (p & 0xFFFFFF) != 0x90B8E0u;
    EXPECT_EQ(coloured > 20, c.drawn) << coloured;
    if (c.draw == DrawTargetBrackets) shown = px;
  }
  testsupport::SavePicture("car-target-brackets", kW, kH, shown);
  // Cleared before TearDown, which calls FreeCar for this record as well and would otherwise free
  // the first car's mesh and model a second time.
  other.Mesh = nullptr;
  other.CarModel = -1;
  RaceType = savedType;
  RaceModels = RaceStandardModels{};
}

TEST_F(CarPicturesTest, TheTrailerShowsWhenTheCarIsSeenFromTheFront) {
  CarRecord& car = PlaceSampleCar(3);  // the pickup tows the sample trailer
  const int t = car.Params.TrailerInstance;
  ASSERT_GE(t, 0);
  TrailerInstance& trailer = TrailerInstances[t];
  ConfigSettings.ViewDistLevel = 2;
  const Triple fwd = car.Matrix.Forward();
  for (float side : {1.0f, -1.0f}) {  // in front of the car, then behind it
    SCOPED_TRACE(side);
    LookAt(car.Position + fwd * (side * 150.0f) + Triple(0, 20, 0), car.Position);
    ModelDrawList.Count = 0;
    // Cleared each time, so a 1 afterwards comes from this DrawCar call. DrawCar marks the trailer
    // as visible, and DrawTrailer then queues it.
    trailer.Visible = 0;
    DrawCar(car);
    // Taken between the two calls, so the car's own entries cannot pass for the trailer's.
    const int afterCar = ModelDrawList.Count;
    EXPECT_EQ(trailer.Visible, 1);
    DrawTrailer(trailer);
    EXPECT_GT(ModelDrawList.Count, afterCar) << "the trailer was queued";
  }
  ModelDrawList.Count = 0;
}

}  // namespace
