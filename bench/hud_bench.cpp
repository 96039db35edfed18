// The heads-up display of a four-way split-screen race: DrawHud for each of
// the four views per frame, beside the same number of plain DrawQuad2D
// calls per frame in the same run (the count is measured from the display's
// own frame: its quads in the 2D buffer and its texts).
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/StdStuffContent.h"
#include "graphics/VectorFont.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/hud/HudDraw.h"
#include "race/rules/RaceRules.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include "BenchDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

namespace {

// Both benchmarks draw against one race state and device that Setup builds once, so Setup has to
// succeed before anything else runs. It also puts a counting wrapper in front of the display's
// text call. DrawsPerFrame uses that counter and the quad buffer to turn one untimed display frame
// into a number of draws, which the plain benchmark then issues per frame. Each timed iteration
// clears, draws and calls EndOfFrame, which rewinds the quad buffer for the next one.
constexpr int kViews = 4;
constexpr int kScreen = 800;

int TextCalls = 0;
// Copy of the table taken before its Text entry is replaced, so the wrapper reaches the real
// function and not itself.
HudCallTable RealCalls;

// The static local runs the body once and keeps the result, failure included. A second run would
// copy the wrapper into RealCalls and make it call itself without end.
bool Setup() {
  static const bool ok = [] {
    std::filesystem::path dir;
    if (!OpenBenchDevice("m42_hud_bench_", dir)) return false;
    if (!WriteStdStuffContent(dir.string())) return false;
    CreateShaders();
    CreateDynamicBuffers();
    VectorFont = LoadVectorFont("stdstuff\\BigFont.vef");
    if (!GraphicsDevice.QuadVertices || !VectorFont) return false;
    // A ring of 64 points, closed.
    Tracks = TrackState{};
    Tracks.Closed = true;
    const int n = 64;
    const float radius = 3000.0f, step = 2.0f * 3.14159265f / n;
    // Runs to n inclusive: point 64 falls on point 0 again, and its LineDistance is the full
    // circumference, about 18850, which becomes LineLength. PointCount leaves it out.
    for (int i = 0; i <= n; ++i) {
      TrackPoint p;
      const float a = static_cast<float>(i) * step;
      p.Position = Triple(radius * std::cos(a), 0, radius * std::sin(a));
      p.Orientation.SetColumn(0, Triple(std::cos(a), 0, std::sin(a)));
      p.Orientation.SetColumn(1, Triple(0, 1, 0));
      p.Orientation.SetColumn(2, Triple(-std::sin(a), 0, std::cos(a)));
      p.LineDistance = radius * step * static_cast<float>(i);
      p.CurveKind = static_cast<std::int16_t>(i % 8 == 0 ? 2 : 0);
      // Wraps at the seam: point 63 names 0, and the closing point 64 names 1, just as point 0
      // does.
      p.NextCurveApex = static_cast<std::int16_t>((i + 1) % n);
      Tracks.Points.push_back(p);
    }
    Tracks.PointCount = n;
    Tracks.LineLength = Tracks.Points.back().LineDistance;
    RaceSetup = RaceSetupRecord{};
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.RacerCount = kViews;
    RaceSetup.SplitScreen = 1;
    RaceSetup.Laps = 3;
    RaceSetup.GoalValue[4] = 1200;
    for (int i = 0; i < kViews; ++i) {
      RaceSetup.CarSlots[i] = i + 1;
      Cars[i].CarIndex = i;
      Cars[i].InputPort = i + 1;
      Cars[i].Race.LapsCounter = 1;
      Cars[i].Race.Place = i + 1;
      Cars[i].Speed = 40.0f;
      Cars[i].Ai.LookAheadPoints = 2;
      // Cars stand on points 0, 8, 16 and 24, each of which has CurveKind 2.
      Cars[i].Track.PointIndex = i * 8;
      Cars[i].Matrix = Tracks.Points[static_cast<std::size_t>(i * 8)].Orientation;
      Cars[i].Track.LineOrientation = Cars[i].Matrix;
    }
    CarCount = kViews;
    RaceRules.TypeFlag = 1;
    RaceRules.CarsInRace = kViews;
    RaceFrameTime = 1.0f / 60.0f;
    for (int v = 0; v < kViews; ++v) {
      Camera& c = SplitCameras[v];
      // View 3 gives x = 400 and y = 300, so its rectangle is 404, 304 to 796, 596, with a 4 pixel
      // margin on each side.
      const LONG x = (v & 1) * kScreen / 2, y = (v >> 1) * 300;
      c.ScreenWidth = kScreen;
      c.ScreenHeight = 600;
      c.ScreenRect = RECT{x + 4, y + 4, x + kScreen / 2 - 4, y + 296};
      c.CarIndex = v;
    }
    RealCalls = HudCalls;
    // Texts are counted on their way to the font.
    HudCalls.Text = [](const char* t, D3DCOLOR c, float x, float y, float s, float f) {
      ++TextCalls;
      RealCalls.Text(t, c, x, y, s, f);
    };
    return true;
  }();
  return ok;
}

void EndOfFrame() {
  std::uint32_t px = 0;
  // Reading a pixel back needs the drawing finished, so that work is timed within the frame.
  plat::gfx::ReadRenderTarget(GraphicsDevice.Device, 0, 0, 1, 1, &px);
  benchmark::DoNotOptimize(px);
  GraphicsDevice.QuadCursor = {};
}

void HudFrame() {
  for (int v = 0; v < kViews; ++v) {
    CurrentCamera = &SplitCameras[v];
    DrawHud();
  }
  CurrentCamera = &MainCamera;
}

// The 2D draws of one display frame: its quads in the buffer and its texts.
int DrawsPerFrame() {
  GraphicsDevice.QuadCursor = {};
  TextCalls = 0;
  HudFrame();
  // Four vertices make a quad: 400 vertices and 25 texts give 125 draws. Must be read before
  // EndOfFrame rewinds the cursor.
  const int draws = QuadVerticesThisFrame() / 4 + TextCalls;
  EndOfFrame();
  return draws;
}

void BM_HudFourViews(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  state.counters["draws"] = DrawsPerFrame();
  for (auto _ : state) {
    GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    HudFrame();
    EndOfFrame();
  }
}

void BM_PlainQuads(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device");
    return;
  }
  const int draws = DrawsPerFrame();
  state.counters["draws"] = draws;
  // DrawsPerFrame left CurrentCamera on MainCamera, so a split view is picked before the anchor is
  // set.
  CurrentCamera = &SplitCameras[0];
  SetHudAnchor(0);
  for (auto _ : state) {
    GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Rows of 40 quads, 10 units apart: quad 85 lands at x = 50, y = 20.
    for (int i = 0; i < draws; ++i)
      DrawQuad2D(0x80FFFFFFu, static_cast<float>(i % 40) * 10.0f, static_cast<float>(i / 40) * 10.0f, 8.0f, 8.0f, 0, 0,
                 0, 0, false, nullptr, 0.0f);
    EndOfFrame();
  }
  CurrentCamera = &MainCamera;
}

}  // namespace

BENCHMARK(BM_HudFourViews)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
