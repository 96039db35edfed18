#include "race/WorldPictures.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "frontend/FrontEndData.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/TgaFile.h"
#include "platform/D3D9.h"
#include "platform/Time.h"
#include "platform/media/MediaWriter.h"
#include "race/OffscreenRace.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/replay/ReplayRecorder.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace content {

namespace {

constexpr int kCircuitRow = 1;  // the circuit's row of the track table
constexpr std::uint32_t kSeed = 4711;
constexpr int kRacers = 6;
constexpr DWORD kStepMs = 1000 / kIntroFilmFps;
// Race seconds before the filming starts: the start lights are out and the
// field is under way.
constexpr float kWarmUpSeconds = 9.0f;

// The race's clock while it is filmed: one film frame per tick, so that
// every value the race takes from the clock is the same on every run.
DWORD gNow = 0;
DWORD FilmClock() { return gNow; }

class FixedClock {
 public:
  FixedClock() {
    gNow = 100000;
    plat::SetTickSourceForTest(&FilmClock);
  }
  ~FixedClock() { plat::SetTickSourceForTest(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

// A place on the ideal line, `d` units from its first point (around again
// on a closed track, whose last point closes the loop).
Triple LinePosition(float d) {
  const std::vector<TrackPoint>& p = Tracks.Points;
  const int n = std::min(Tracks.PointCount + 1, static_cast<int>(p.size()));
  if (n <= 0) return Triple(0.0f, 0.0f, 0.0f);
  const float length = p[static_cast<std::size_t>(n - 1)].LineDistance;
  if (Tracks.Closed && length > 0.0f) {
    d = std::fmod(d, length);
    if (d < 0.0f) d += length;
  } else {
    d = std::clamp(d, 0.0f, length);
  }
  // The last point at or before d.
  int lo = 0, hi = n - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (p[static_cast<std::size_t>(mid)].LineDistance <= d)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lo >= n - 1) return p[static_cast<std::size_t>(n - 1)].Position;
  const TrackPoint& a = p[static_cast<std::size_t>(lo)];
  const TrackPoint& b = p[static_cast<std::size_t>(lo + 1)];
  const float span = b.LineDistance - a.LineDistance;
  const float s = span > 0.0f ? std::clamp((d - a.LineDistance) / span, 0.0f, 1.0f) : 0.0f;
  return a.Position * (1.0f - s) + b.Position * s;
}

// The line smoothed over `reach` units either side: the camera glides
// through the corners of the polyline.
Triple SmoothLinePosition(float d, float reach) {
  constexpr int kTaps = 9;
  Triple sum(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < kTaps; ++i) sum += LinePosition(d + reach * (2.0f * i / (kTaps - 1) - 1.0f));
  return sum / static_cast<float>(kTaps);
}

// Places the main camera at `eye` looking at `target` with a viewport of
// width x height at the back buffer's top left corner; it follows no car
// (so that the race's cameras leave it where it is and no display is drawn).
void PlaceCamera(const Triple& eye, const Triple& target, int width, int height, float viewWidth) {
  Camera& cam = MainCamera;
  cam.CarIndex = -1;
  cam.Position = eye;
  const Triple dir = target - eye;
  LookAtMatrix3(cam.Orientation, dir.x, dir.y, dir.z);
  cam.Viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
  cam.ViewportX = cam.ViewportY = 0.0f;
  cam.ViewportWidth = static_cast<float>(width);
  cam.ViewportHeight = static_cast<float>(height);
  cam.NearDistance = 0.9f;
  cam.BaseViewWidth = cam.ViewWidth = viewWidth;
  cam.Mirror = 0;
  BuildProjectionMatrix(cam.Projection, cam, false);
  SetCameraScreenRect(cam, RECT{0, 0, width, height});
}

// One race frame as the front end runs it, drawn into the back buffer and
// read back (width x height from the top left corner).
bool DrawFrame(int width, int height, std::vector<std::uint32_t>& pixels) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  gNow += kStepMs;
  BeginFrame();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  RunRaceFrame();
  pixels.assign(static_cast<std::size_t>(width) * height, 0u);
  const bool ok = plat::gfx::ReadRenderTarget(dev, 0, 0, width, height, pixels.data());
  EndFrame();
  return ok;
}

// The race runs on without being drawn (the start lights, the first metres).
void RunUndrawn(float seconds) {
  const int steps = static_cast<int>(seconds * kIntroFilmFps + 0.5f);
  for (int i = 0; i < steps; ++i) {
    gNow += kStepMs;
    RaceFrameTime = 1.0f / kIntroFilmFps;
    SimulateRaceStep();
    RunClock += RaceFrameTime;
  }
}

// The line distance of the car furthest ahead and of the last one, on a
// closed track measured from the first car the shorter way round (the field
// may straddle the line's first point).
void FieldExtent(float& first, float& last) {
  first = last = 0.0f;
  if (CarCount <= 0) return;
  const float base = Cars[0].Track.LineDistance;
  const float length = Tracks.LineLength;
  first = last = base;
  for (int c = 1; c < CarCount; ++c) {
    float d = Cars[c].Track.LineDistance - base;
    if (Tracks.Closed && length > 0.0f) {
      if (d > 0.5f * length) d -= length;
      if (d < -0.5f * length) d += length;
    }
    first = std::max(first, base + d);
    last = std::min(last, base + d);
  }
}

bool WritePictureFile(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::vector<std::uint32_t> opaque(pixels);
  for (std::uint32_t& p : opaque) p |= 0xFF000000u;
  if (!WriteWholeFile(path, EncodeTga32(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                        opaque.data(), 8))) {
    std::fprintf(stderr, "makecontent: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// The camera of the menu background: high beside the field, looking down
// the road at the cars.
bool DrawBackground(std::vector<std::uint32_t>& pixels) {
  float first, last;
  FieldExtent(first, last);
  const float at = 0.5f * (first + last);
  const Triple road = SmoothLinePosition(at, 100.0f);
  const Triple ahead = SmoothLinePosition(at + 400.0f, 100.0f);
  const Triple behind = SmoothLinePosition(at - 600.0f, 100.0f);
  Triple side = (ahead - behind).Cross(Triple(0.0f, 1.0f, 0.0f));
  side = side.LengthSquared() > 1e-6f ? side.Normalized() : Triple(1.0f, 0.0f, 0.0f);
  const Triple eye = behind + side * 120.0f + Triple(0.0f, 90.0f, 0.0f);
  PlaceCamera(eye, road + Triple(0.0f, 5.0f, 0.0f), kMenuBackgroundWidth, kMenuBackgroundHeight, 1.6f);
  return DrawFrame(kMenuBackgroundWidth, kMenuBackgroundHeight, pixels);
}

// The film: the camera chases the head of the field for the whole film,
// from a high view of the leading group closing in low behind the leader.
constexpr float kChaseBackFrom = 260.0f;  // units behind the leader at the start
constexpr float kChaseBackTo = 110.0f;    // ... and at the end
constexpr float kChaseHighFrom = 90.0f;   // units above the line at the start
constexpr float kChaseHighTo = 38.0f;     // ... and at the end
constexpr float kFollow = 0.2f;           // share of the way to the new aim each frame

// The car furthest along the line (on a closed track counted from the first
// car the shorter way round, as FieldExtent does).
int LeadingCar() {
  if (CarCount <= 0) return -1;
  const float base = Cars[0].Track.LineDistance, length = Tracks.LineLength;
  int lead = 0;
  float best = 0.0f;
  for (int c = 1; c < CarCount; ++c) {
    float d = Cars[c].Track.LineDistance - base;
    if (Tracks.Closed && length > 0.0f) {
      if (d > 0.5f * length) d -= length;
      if (d < -0.5f * length) d += length;
    }
    if (d > best) {
      best = d;
      lead = c;
    }
  }
  return lead;
}

bool FilmFlight(std::vector<std::vector<std::uint32_t>>& frames) {
  std::vector<std::uint32_t> drawn;
  frames.clear();
  frames.reserve(kIntroFilmFrames);
  Triple aim(0.0f, 0.0f, 0.0f);
  float along = 0.0f;
  for (int f = 0; f < kIntroFilmFrames; ++f) {
    const float k = static_cast<float>(f) / static_cast<float>(kIntroFilmFrames - 1);
    float first, last;
    FieldExtent(first, last);
    const int lead = LeadingCar();
    // The aim: the leader a little ahead of its middle, eased so that a
    // change of leader swings the camera round instead of cutting.
    const Triple leader = lead >= 0 ? Cars[lead].Position + Triple(0.0f, 12.0f, 0.0f) : SmoothLinePosition(first, 40.0f);
    aim = f == 0 ? leader : aim + (leader - aim) * kFollow;
    // On a closed track the leader's distance starts again at the line.
    float step = first - along;
    if (Tracks.Closed && Tracks.LineLength > 0.0f) step -= Tracks.LineLength * std::round(step / Tracks.LineLength);
    along = f == 0 ? first : along + step * kFollow;
    const float back = kChaseBackFrom + (kChaseBackTo - kChaseBackFrom) * k;
    const float high = kChaseHighFrom + (kChaseHighTo - kChaseHighFrom) * k;
    const Triple eye = SmoothLinePosition(along - back, 60.0f) + Triple(0.0f, high, 0.0f);
    PlaceCamera(eye, aim, kIntroFilmWidth, kIntroFilmHeight, 1.7f);
    if (!DrawFrame(kIntroFilmWidth, kIntroFilmHeight, drawn)) return false;
    frames.push_back(drawn);
  }
  return true;
}

bool WriteFilm(const std::string& path, const std::vector<std::vector<std::uint32_t>>& frames) {
  const plat::media::VideoFrameSource source = [&](int index, std::uint8_t* bgra, int pitch) {
    if (index < 0 || index >= static_cast<int>(frames.size())) return false;
    const std::vector<std::uint32_t>& frame = frames[static_cast<std::size_t>(index)];
    for (int y = 0; y < kIntroFilmHeight; ++y) {
      std::uint8_t* row = bgra + static_cast<std::ptrdiff_t>(y) * pitch;
      for (int x = 0; x < kIntroFilmWidth; ++x) {
        const std::uint32_t p = frame[static_cast<std::size_t>(y) * kIntroFilmWidth + x];
        row[4 * x + 0] = static_cast<std::uint8_t>(p);
        row[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
        row[4 * x + 2] = static_cast<std::uint8_t>(p >> 16);
        row[4 * x + 3] = 255;
      }
    }
    return true;
  };
  std::string error;
  if (!plat::media::WriteVideo(path, kIntroFilmWidth, kIntroFilmHeight, kIntroFilmFps, static_cast<int>(frames.size()),
                               4, source, &error)) {
    std::fprintf(stderr, "makecontent: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The race's own recording of the filmed race is not part of the sample.
void RemoveRecording() {
  std::error_code ignored;
  for (const char* ext : {"rpy", "rps", "rpc", "rpp"})
    for (const char* base : {"ReplayRec/last.", "ReplayRec/new."})
      std::filesystem::remove(std::string(base) + ext, ignored);
}

}  // namespace

bool WriteMenuBackgroundStandIn(const std::string& folder) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kMenuBackgroundWidth) * kMenuBackgroundHeight);
  for (int y = 0; y < kMenuBackgroundHeight; ++y) {
    const std::uint32_t b = static_cast<std::uint32_t>(48 + 40 * y / kMenuBackgroundHeight);
    for (int x = 0; x < kMenuBackgroundWidth; ++x)
      px[static_cast<std::size_t>(y) * kMenuBackgroundWidth + x] = 0xFF000000u | (10u << 16) | (20u << 8) | b;
  }
  return WritePictureFile((std::filesystem::path(folder) / kMenuBackgroundFile).string(), kMenuBackgroundWidth,
                          kMenuBackgroundHeight, px);
}

bool WriteWorldPictures(const std::string& folder) {
  const std::string root = std::filesystem::absolute(folder).string();
  InFolder in(folder);
  if (!in.ok()) return false;
  // The cars' reflections are left out: their cube would draw the world
  // again for every picture, for little at the film's size.
  const ConfigSettingsRecord savedSettings = ConfigSettings;
  ConfigSettings.EnvMode = 0;
  struct Restore {
    const ConfigSettingsRecord& saved;
    ~Restore() { ConfigSettings = saved; }
  } restore{savedSettings};
  HiddenDevice device(kMenuBackgroundWidth, kMenuBackgroundHeight);
  if (!device.ok()) {
    std::fprintf(stderr, "makecontent: no graphics device to film the sample world\n");
    return false;
  }
  VGK::CQ_NDDataSet data;
  BuildFrontEndDataSet(data);
  SetOptionDataSet(&data);
  SetCarDataSet(&data);
  FixedClock clock;
  bool ok = LoadComputerRace(data, kCircuitRow, kSeed, kRacers, 9, 100);
  std::vector<std::uint32_t> background;
  std::vector<std::vector<std::uint32_t>> frames;
  if (ok) {
    RunUndrawn(kWarmUpSeconds);
    ok = DrawBackground(background) && FilmFlight(frames);
    if (ReplayRecorder.Main) FinishReplayRecording();
    UnloadRaceSession();
    RaceSession.EngineFree = 1;
    RemoveRecording();
  }
  SetCarDataSet(nullptr);
  SetOptionDataSet(nullptr);
  if (!ok) {
    std::fprintf(stderr, "makecontent: the sample world could not be filmed\n");
    return false;
  }
  ok = WritePictureFile(root + "/" + kMenuBackgroundFile, kMenuBackgroundWidth, kMenuBackgroundHeight, background);
  ok = WriteFilm(root + "/" + kIntroFilmFile, frames) && ok;
  ok = WriteFilm(root + "/" + kIntroVideoFile, frames) && ok;
  return ok;
}

}  // namespace content
