// TrackQuery per car per frame on the sample circuit: 8 cars driving round
// at about 180 km/h and weaving across the road, 10,000 queries in all (1250
// frames), each car handing in its last result as the game does. Beside it,
// in the same run, a plain nearest-point scan over the same track points for
// the same positions.
#include "world/SampleTracks.h"
#include "world/Tracks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCars = 8;
constexpr int kFrames = 1250;  // 8 x 1250 = 10,000 queries

struct Drive {
  std::vector<Triple> Positions;  // frame-major: kCars per frame
  Drive() {
    InstallTrackPoints(SampleCircuitTrack(), "sample circuit");
    FinishTrackPoints();
    const std::vector<TrackPoint>& pts = Tracks.Points;
    const int n = Tracks.PointCount;
    const float lap = Tracks.LineLength;
    for (int f = 0; f < kFrames; ++f) {
      for (int c = 0; c < kCars; ++c) {
        // 50 m/s at 60 frames per second: 8.3 units a frame.
        float s = std::fmod(lap * c / kCars + f * 8.33f, lap);
        int i = 0;
        while (i + 1 < n && pts[static_cast<std::size_t>(i + 1)].LineDistance <= s) ++i;
        const TrackPoint& a = pts[static_cast<std::size_t>(i)];
        const TrackPoint& b = pts[static_cast<std::size_t>(i + 1)];
        const float t = (s - a.LineDistance) / std::max(1.0f, b.LineDistance - a.LineDistance);
        const Triple on = a.Position * (1 - t) + b.Position * t;
        const float weave = 35.0f * std::sin(f * 0.02f + c);
        Positions.push_back(on + a.Orientation.Column(0) * weave + Triple(0, 6, 0));
      }
    }
  }
};

const Drive& TheDrive() {
  static const Drive drive;
  return drive;
}

void BM_TrackQuery(benchmark::State& state) {
  const Drive& d = TheDrive();
  for (auto _ : state) {
    TrackPosition cars[kCars];
    for (int c = 0; c < kCars; ++c) cars[c].PointIndex = static_cast<int>(Tracks.PointCount * c / kCars);
    for (int f = 0; f < kFrames; ++f) {
      for (int c = 0; c < kCars; ++c) {
        const Triple& p = d.Positions[static_cast<std::size_t>(f * kCars + c)];
        TrackQuery(cars[c], p.x, p.y, p.z);
      }
    }
    benchmark::DoNotOptimize(cars);
  }
  state.SetItemsProcessed(state.iterations() * kCars * kFrames);
  state.counters["time_per_query"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCars * kFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points"] = Tracks.PointCount;
}
BENCHMARK(BM_TrackQuery)->Unit(benchmark::kMicrosecond);

// The reference: the nearest track point by a scan over all of them.
void BM_NearestPointScan(benchmark::State& state) {
  const Drive& d = TheDrive();
  const std::vector<TrackPoint>& pts = Tracks.Points;
  const int n = Tracks.PointCount;
  for (auto _ : state) {
    int nearest[kCars] = {};
    for (int f = 0; f < kFrames; ++f) {
      for (int c = 0; c < kCars; ++c) {
        const Triple& p = d.Positions[static_cast<std::size_t>(f * kCars + c)];
        float best = INFINITY;
        for (int i = 0; i < n; ++i) {
          const float dd = (pts[static_cast<std::size_t>(i)].Position - p).LengthSquared();
          if (dd < best) {
            best = dd;
            nearest[c] = i;
          }
        }
      }
    }
    benchmark::DoNotOptimize(nearest);
  }
  state.SetItemsProcessed(state.iterations() * kCars * kFrames);
  state.counters["time_per_query"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCars * kFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NearestPointScan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
