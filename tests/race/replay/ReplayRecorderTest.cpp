#include "race/replay/ReplayRecorder.h"

#include "physics/LooseObjects.h"
#include "platform/Path.h"
#include "race/RaceCars.h"
#include "race/RaceSession.h"
#include "race/state/RaceFrame.h"
#include "race/state/RaceState.h"
#include "support/TempDir.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace replay_recorder_test {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::int32_t S32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) return INT32_MIN;
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One or two bare cars, no traffic, no trailers, in a fresh folder.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplayMode = 0;
    CarCount = 1;
    TrafficVehicleCount = 0;
    TrailerInstanceCount = 0;
    for (int i = 0; i < kMaxCars; ++i) {
      Cars[i].Position = Triple();
      Cars[i].Matrix = Matrix3::Identity();
      Cars[i].InputPort = -1;
    }
    for (LooseObject& o : LooseObjects) o.InUse = 0;
    CurrentCamera = &MainCamera;
  }
  void TearDown() override {
    FinishReplayRecording();
    CarCount = 0;
    for (LooseObject& o : LooseObjects) o.InUse = 0;
  }
  // Runs one race frame of dt seconds with car 0 at x = f(clock).
  void Frame(float dt, float x) {
    Cars[0].Position.x = x;
    RaceFrameTime = dt;
    RecordReplayFrame();
  }
  // Frame k from the instant-replay ring (while it has not wrapped).
  std::unique_ptr<ReplaySnapshot> RingFrame(int k, int* number = nullptr) {
    auto s = std::make_unique<ReplaySnapshot>();
    const auto& ring = InstantReplayRing;
    EXPECT_TRUE(DecodeReplayFrame(ring.Bytes.data() + static_cast<std::size_t>(k) * ring.S,
                                  static_cast<std::size_t>(ring.S), ReplayRecorder.Layout, *s, number));
    return s;
  }
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.Path()};
};

// The in-car flag: the view of the watched car's own player, where the menu,
// the free camera and the car's hide countdowns have their say.
TEST_F(RecorderTest, InCarFlagFollowsThePlayersViewAndItsExceptions) {
  struct Case {
    const char* what;
    int port;       // the car's input port (its player slot), -1 a computer car
    int view;       // that port's view mode
    bool menu, pause, noDrive, forcedChase, resetting, noCockpit;
    bool inCar;
  };
  const Case cases[] = {
      {"cockpit of pad 1's player", 2, 3, false, false, false, false, false, false, true},
      {"hood", 2, 0, false, false, false, false, false, false, true},
      {"chase near", 2, 1, false, false, false, false, false, false, false},
      {"chase far", 2, 2, false, false, false, false, false, false, false},
      {"bonnet", 2, 4, false, false, false, false, false, false, false},
      {"bonnet without a cockpit counts as hood", 2, 4, false, false, false, false, false, true, true},
      {"rear counts as hood", 2, 5, false, false, false, false, false, false, true},
      {"the in-race menu is open", 2, 3, true, false, false, false, false, false, false},
      {"the car may not drive", 2, 3, false, false, true, false, false, false, false},
      {"forced chase runs", 2, 3, false, false, false, true, false, false, false},
      {"the car is being put back", 2, 3, false, false, false, false, true, false, false},
      {"computer car", -1, 3, false, false, false, false, false, false, true},
      {"computer car, free camera", -1, 3, false, true, false, false, false, false, false},
  };
  CarCount = 1;
  CameraCarIndex = 0;
  for (const Case& c : cases) {
    for (auto& v : ViewMode) v = 1;
    ViewMode[PortViewSlot(c.port)] = c.view;
    Cars[0].InputPort = c.port;
    Cars[0].Status = c.noDrive ? kCarStatusNoDrive : 0;
    Cars[0].CockpitModel = c.noCockpit ? -1 : 0;
    Cars[0].Resets.Countdown = c.resetting ? 1.0f : 0.0f;
    RaceCars[0].ForcedChaseTimer = c.forcedChase ? 1.0f : 0.0f;
    RaceCars[0].ResetFade = 0.0f;
    MenuOpen = c.menu ? 1 : 0;
    PauseCamera = c.pause ? 1 : 0;
    auto s = std::make_unique<ReplaySnapshot>();
    TakeReplaySnapshot(*s);
    EXPECT_EQ(s->InCar, c.inCar ? 1 : 0) << c.what;
  }
  MenuOpen = 0;
  PauseCamera = 0;
  Cars[0] = CarRecord{};
  Cars[0].InputPort = -1;
  RaceCars[0] = RaceCarRecord{};
  for (auto& v : ViewMode) v = 0;
}

TEST_F(RecorderTest, FramesAndBlendWeightsForFrameTimes) {
  struct Case {
    const char* what;
    std::vector<float> dts;
    std::vector<int> framesAfter;  // frames recorded after each race frame
  };
  const Case cases[] = {
      {"60 Hz", {1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f}, {1, 1, 1, 2, 2}},
      {"a long frame writes several", {0.03f, 0.1f, 0.02f}, {1, 1, 4}},
      {"0.09 s frames", {0.09f, 0.09f, 0.09f}, {1, 3, 5}},
      {"exactly 0.04", {0.04f, 0.04f, 0.04f}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartReplayRecording();
    ASSERT_NE(ReplayRecorder.Main, nullptr);
    float clock = 0;
    for (std::size_t j = 0; j < c.dts.size(); ++j) {
      // The car moves 100 units a second, so every blended frame k lies at 4 k.
      Frame(c.dts[j], clock * 100.0f);
      clock += c.dts[j];
      EXPECT_EQ(ReplayRecorder.Frames, c.framesAfter[j]) << j;
      EXPECT_EQ(FrameWrittenThisTick, j == 0 || c.framesAfter[j] > c.framesAfter[j - 1]) << j;
    }
    EXPECT_FLOAT_EQ(ReplayClock, clock);
    for (int k = 0; k < ReplayRecorder.Frames; ++k) {
      int number = -1;
      EXPECT_NEAR(RingFrame(k, &number)->Cars[0].Position.x, 4.0f * k, 1e-3f) << k;
      EXPECT_EQ(number, k);
    }
    FinishReplayRecording();
  }
}

TEST_F(RecorderTest, FirstFrameIsTheFirstSnapshotUnblended) {
  StartReplayRecording();
  Frame(0.1f, 77.0f);
  Frame(0.1f, 10.0f);  // frames 1 and 2 blend between 77 at 0 s and 10 at 0.1 s
  ASSERT_EQ(ReplayRecorder.Frames, 3);
  EXPECT_FLOAT_EQ(RingFrame(0)->Cars[0].Position.x, 77.0f);
  EXPECT_NEAR(RingFrame(1)->Cars[0].Position.x, 77.0f + (10.0f - 77.0f) * 0.4f, 1e-3f);
  EXPECT_NEAR(RingFrame(2)->Cars[0].Position.x, 77.0f + (10.0f - 77.0f) * 0.8f, 1e-3f);
}

TEST_F(RecorderTest, RingLengthFromRewindAndRewMax) {
  struct Case {
    const char* ini;
    int seconds;
  };
  const Case cases[] = {
      {"", 20},
      {"[Replay]\r\nRewind=5\r\n", 20},
      {"[Replay]\r\nRewind=30\r\n", 30},
      {"[Replay]\r\nRewind=30\r\nRewMax=10\r\n", 10},
      {"[Replay]\r\nRewMax=0\r\n", 1},
      {"[Replay]\r\nRewMax=-5\r\n", 1},
      {"[Replay]\r\nRewMax=100000\r\n", 1800},
  };
  for (const Case& c : cases) {
    dir.Write("Config.ini", c.ini);
    StartReplayRecording();
    EXPECT_EQ(InstantReplayRing.Frames, c.seconds * 25) << c.ini;
    EXPECT_EQ(InstantReplayRing.Bytes.size(), static_cast<std::size_t>(c.seconds * 25 * ReplayRecorder.S)) << c.ini;
    FinishReplayRecording();
    EXPECT_TRUE(InstantReplayRing.Bytes.empty());
  }
}

TEST_F(RecorderTest, KeyBlocksAtLeastEvery16KBOfLooseObjectData) {
  // Three moving pieces: ordinary blocks hold their three records, key blocks all 64.
  for (int i = 0; i < 3; ++i) {
    LooseObject& o = LooseObjects[10 + 7 * i];
    o.InUse = 1;
    o.Resting = 0;
    o.Source = kLooseFromVehicle;
    o.Model = static_cast<std::int16_t>(5 + i);
    o.Node = 2;
    o.Orientation = Matrix3::Identity();
  }
  LooseObjects[40].InUse = 1;  // resting: only in key blocks
  LooseObjects[40].Resting = 1;
  LooseObjects[40].Source = kLooseFromTrackObject;
  StartReplayRecording();
  for (int k = 0; k < 400; ++k) {
    LooseObjects[10].Position.x = static_cast<float>(k);
    Frame(0.05f, 0.0f);
  }
  const int frames = ReplayRecorder.Frames;
  ASSERT_GE(frames, 400);
  FinishReplayRecording();
  const auto rpp = ReadAll(dir.Path() + "/ReplayRec/last.rpp");
  ASSERT_EQ(S32At(rpp, 4), frames);
  ASSERT_EQ(S32At(rpp, 8), static_cast<std::int32_t>(rpp.size()));
  std::int64_t lastKey = -1;
  int keys = 0;
  float lastX = -1.0f;
  for (int k = 0; k < frames; ++k) {
    const std::int32_t at = S32At(rpp, kReplayPyloIndexOffset + 4 * k);
    ASSERT_GE(at, kReplayPyloDataOffset) << k;
    ASSERT_LT(static_cast<std::size_t>(at) + 4, rpp.size()) << k;
    EXPECT_EQ(rpp[at] | rpp[at + 1] << 8, k);
    const int count = rpp[at + 2] | rpp[at + 3] << 8;
    const bool key = lastKey < 0 || at - lastKey >= 16384;
    EXPECT_EQ(count, key ? 64 : 3) << k;
    if (key) {
      lastKey = at;
      ++keys;
    }
    // The moving piece of slot 10 carries this frame's position.
    ReplayLooseEntry e;
    bool found = false;
    for (int r = 0; r < count; ++r) {
      if (ReadReplayLooseObjectRecord(&rpp[at + 4 + 32 * r], e) == 10) {
        found = true;
        EXPECT_GT(e.Position.x, lastX);  // it moves on in every frame
        lastX = e.Position.x;
        EXPECT_EQ(e.Origin, 2);
        EXPECT_EQ(e.Model, 5);
        EXPECT_EQ(e.Part, 2);
      }
    }
    EXPECT_TRUE(found) << k;
  }
  // 2052 + 3 x 100 bytes per 16 KB or so.
  EXPECT_GE(keys, 3);
  EXPECT_LE(keys, 8);
}

TEST_F(RecorderTest, PyloRingDropsWholeBlocksAndWraps) {
  StartReplayRecording();
  PyloRing.WritePosition = PyloRing.Used = PyloRing.Oldest = 0;
  // Blocks of 64 records (2052 bytes) numbered by their frame; 1 MB holds 511.
  std::vector<std::int32_t> starts;
  std::uint8_t block[2052];
  for (int k = 0; k < 600; ++k) {
    std::memset(block, k & 0xff, sizeof block);
    block[0] = static_cast<std::uint8_t>(k);
    block[1] = static_cast<std::uint8_t>(k >> 8);
    block[2] = 64;
    block[3] = 0;
    starts.push_back(PyloRing.WritePosition);
    AppendPyloRing(sizeof block, block);
    ASSERT_LE(PyloRing.Used, kPyloRingBytes);
  }
  EXPECT_EQ(PyloRing.Used, 511 * 2052);
  EXPECT_EQ(PyloRing.Oldest, starts[600 - 511]);
  // The block that wrapped at the end of the ring copies out whole.
  int wrapped = -1;
  for (int k = 0; k < 600; ++k)
    if (starts[k] + 2052 > kPyloRingBytes && starts[k] < kPyloRingBytes) wrapped = k;
  ASSERT_GE(wrapped, 0);
  std::uint8_t out[2052];
  ASSERT_EQ(CopyPyloBlock(starts[wrapped], out), 2052);
  EXPECT_EQ(out[0] | out[1] << 8, wrapped);
  EXPECT_EQ(out[2051], wrapped & 0xff);
  ASSERT_EQ(CopyPyloBlock(PyloRing.Oldest, out), 2052);
  EXPECT_EQ(out[0] | out[1] << 8, 600 - 511);
  // A position whose count is out of range copies nothing.
  PyloRing.Bytes[7] = 65;
  EXPECT_EQ(CopyPyloBlock(5, out), 0);
}

TEST(ReplaySpin, UnwrapThroughTheMeanSpinSpeed) {
  struct Case {
    const char* what;
    float a, aSpeed, b, bSpeed, interval, c;
    float angle, turns;
  };
  const Case cases[] = {
      {"plain", 0.0f, 10.0f, 1.0f, 10.0f, 0.1f, 0.5f, 0.5f, 0.0f},
      {"across 2 pi", 6.0f, 10.0f, 7.0f - kTwoPi, 10.0f, 0.1f, 0.5f, 6.5f - kTwoPi, 1.0f},
      {"backwards across 0", 0.0f, 0.0f, 6.0f, 0.0f, 0.0f, 1.0f, 6.0f, 0.0f},
      // o lies more than pi above B: B belongs to the next turn.
      {"B in the next turn", 5.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 5.0f + (0.5f + kTwoPi - 5.0f) * 0.5f, 0.0f},
      {"fast wheel turns", 1.0f, 1000.0f, 1.0f, 1000.0f, 0.0f, 1.0f, 1.0f, 7.0f},
      {"backwards turns", 1.0f, -1000.0f, 1.0f, -1000.0f, 0.0f, 1.0f, 1.0f, -6.0f},
  };
  for (const Case& c : cases) {
    float turns = -99;
    const float angle = UnwrapReplaySpin(c.a, c.aSpeed, c.b, c.bSpeed, c.interval, c.c, &turns);
    EXPECT_NEAR(angle, c.angle, 1e-4f) << c.what;
    EXPECT_EQ(turns, c.turns) << c.what;
    EXPECT_GE(angle, 0.0f) << c.what;
    EXPECT_LT(angle, kTwoPi) << c.what;
  }
}

TEST(ReplayBlend, TrafficFarApartOrInactiveIsHidden) {
  auto a = std::make_unique<ReplaySnapshot>(), b = std::make_unique<ReplaySnapshot>(),
       o = std::make_unique<ReplaySnapshot>();
  a->TrafficCount = b->TrafficCount = 3;
  for (int i = 0; i < 3; ++i) {
    a->Traffic[i].Status = b->Traffic[i].Status = kReplayTrafficActive;
    a->Traffic[i].Type = b->Traffic[i].Type = 0;
  }
  b->Traffic[0].Position = {49.9f, 0, 0};
  b->Traffic[1].Position = {30, 0, 40};  // 50 units
  b->Traffic[2].Status = 0;               // inactive in the newer snapshot
  a->Traffic[0].LightBits = 0x01 | (10 << 6);
  b->Traffic[0].LightBits = 0x02 | (20 << 6);
  InterpolateReplayState(*a, *b, *o, 0.75f, false);
  EXPECT_TRUE(o->Traffic[0].Visible);
  EXPECT_FALSE(o->Traffic[1].Visible);
  EXPECT_FALSE(o->Traffic[2].Visible);
  EXPECT_EQ(o->Traffic[0].LightBits, 0x02 | (18 << 6));  // low bits from B, flames blended
  InterpolateReplayState(*a, *b, *o, 0.25f, false);
  EXPECT_TRUE(o->Traffic[2].Visible);  // the older, active status weighs more
  EXPECT_EQ(o->Traffic[0].LightBits & 0x3f, 0x01);
}

TEST(ReplayBlend, LooseObjectsStartFromTheirHomeAndRestStill) {
  ReplayLooseEntry older[kReplayLooseSlots], newer[kReplayLooseSlots], out[kReplayLooseSlots];
  newer[0].Kind = 1;  // appears: blends from its home (a piece's home is where it is)
  newer[0].Origin = 2;
  newer[0].Position = {10, 0, 0};
  older[1].Kind = 1;  // vanishes
  older[1].Origin = 2;
  older[2].Kind = older[3].Kind = newer[3].Kind = 2;  // both resting: kept
  older[3].Position = {1, 1, 1};
  newer[3].Position = {9, 9, 9};
  older[4].Kind = newer[4].Kind = 1;
  older[4].Origin = newer[4].Origin = 2;
  older[4].Position = {0, 0, 0};
  newer[4].Position = {8, 0, 0};
  older[5] = older[4];
  newer[5] = newer[4];
  newer[5].Part = 3;  // another piece now: from its own state
  InterpolateLooseObjects(out, newer, older, 0.25f);
  EXPECT_EQ(out[0].Kind, 1);
  EXPECT_FLOAT_EQ(out[0].Position.x, 10.0f);
  EXPECT_EQ(out[1].Kind, 0);
  EXPECT_EQ(out[2].Kind, 0);
  EXPECT_FLOAT_EQ(out[3].Position.x, 1.0f);
  EXPECT_FLOAT_EQ(out[4].Position.x, 2.0f);
  EXPECT_EQ(out[4].Kind, 1);
  EXPECT_FLOAT_EQ(out[5].Position.x, 8.0f);
  EXPECT_EQ(out[5].Part, 3);
}

TEST_F(RecorderTest, FinishPatchesTheHeadersAndKeepsTheLastReplay) {
  StartReplayRecording();
  ASSERT_TRUE(plat::IsDirectory("ReplayRec"));  // made when missing
  EXPECT_EQ(RaceFlags.Recording, 1);
  SkidSegment segment;
  RecordSkidSegment(segment, 0.0f);
  RecordSkidSegment(segment, 0.0f);
  Particle particle;
  particle.Kind = 3;
  particle.Colour = 0x123456;
  RecordParticle(particle);
  for (int k = 0; k < 12; ++k) Frame(0.05f, 0.0f);
  const int frames = ReplayRecorder.Frames;
  ASSERT_EQ(frames, 14);  // at 0, 0.04 ... 0.52 s
  FinishReplayRecording();
  EXPECT_EQ(RaceFlags.Recording, 0);
  for (const char* ext : {"rpy", "rps", "rpc", "rpp"}) {
    EXPECT_FALSE(plat::FileExists(std::string("ReplayRec\\new.") + ext)) << ext;
    EXPECT_TRUE(plat::FileExists(std::string("ReplayRec\\last.") + ext)) << ext;
  }
  const auto rpy = ReadAll(dir.Path() + "/ReplayRec/last.rpy");
  EXPECT_EQ(S32At(rpy, 0), static_cast<std::int32_t>(kReplayMagicMain));
  EXPECT_EQ(S32At(rpy, 4), frames);
  EXPECT_EQ(S32At(rpy, 8), 1);
  EXPECT_EQ(rpy.size(), 48u + 64 + 76 + frames * 84u);
  const auto rps = ReadAll(dir.Path() + "/ReplayRec/last.rps");
  EXPECT_EQ(S32At(rps, 4), 2);
  EXPECT_EQ(rps.size(), 16u + 2 * 36);
  const auto rpc = ReadAll(dir.Path() + "/ReplayRec/last.rpc");
  EXPECT_EQ(S32At(rpc, 4), 1);
  ASSERT_EQ(rpc.size(), 16u + 32);
  EXPECT_EQ(S32At(rpc, 16 + 16), 0x03123456);
  const auto rpp = ReadAll(dir.Path() + "/ReplayRec/last.rpp");
  EXPECT_EQ(S32At(rpp, 4), frames);
  EXPECT_EQ(S32At(rpp, 8), static_cast<std::int32_t>(rpp.size()));
  EXPECT_EQ(S32At(rpp, 280), kReplayPyloDataOffset);
  EXPECT_EQ(S32At(rpp, 280 + 4 * frames), -1);
  // M42_WRITE_FUZZ_SEED=<file>: this short recording becomes the replay
  // reader's fuzz seed (flag byte, three lengths, the four files).
  if (const char* seed = std::getenv("M42_WRITE_FUZZ_SEED")) {
    std::vector<std::uint8_t> bytes{0};
    for (const auto* f : {&rpy, &rps, &rpc})
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(f->size() >> (8 * i)));
    for (const auto* f : {&rpy, &rps, &rpc, &rpp}) bytes.insert(bytes.end(), f->begin(), f->end());
    std::ofstream(seed, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  // The recording opens as a replay.
  CarCount = 1;
  EXPECT_TRUE(OpenReplay("ReplayRec\\last.rpy", false));
  EXPECT_TRUE(ReplayFiles.Pylo.IsOpen());
  EXPECT_EQ(ReplayFiles.Skid.Count, 2);
  CloseReplay();
  // Nothing is recorded in a replay session or after the recording ended.
  FinishReplayRecording();
  EXPECT_EQ(plat::FileExists("ReplayRec\\last.rpy"), true);
}

TEST_F(RecorderTest, AFailedWriteKeepsThePreviousLastReplay) {
  dir.Write("ReplayRec/last.rpy", "old main");
  dir.Write("ReplayRec/last.rps", "old skid");
  // Files cannot grow past 4 KB: the ".rpp" head and the frames fail to write.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  StartReplayRecording();
  for (int k = 0; k < 100; ++k) Frame(0.04f, 0.0f);
  FinishReplayRecording();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(dir.Read("ReplayRec/last.rpy"), "old main");
  EXPECT_EQ(dir.Read("ReplayRec/last.rps"), "old skid");
  EXPECT_FALSE(plat::FileExists("ReplayRec\\new.rpy"));
}

// The files of the last replay as the reader finds them, by extension (an
// absent file is left out).
std::map<std::string, std::vector<std::uint8_t>> LastSet(const std::string& dir, const char* base = "last") {
  std::map<std::string, std::vector<std::uint8_t>> set;
  for (const char* ext : {"rpy", "rps", "rpc", "rpp"}) {
    const std::string path = dir + "/ReplayRec/" + base + "." + ext;
    if (std::filesystem::exists(path)) set[ext] = ReadAll(path);
  }
  return set;
}

int gSwitchSteps = 0;
int gSwitchStopAt = 0;
std::string gSwitchDir;
std::map<std::string, std::vector<std::uint8_t>> gNewSet;

bool StopTheSwitch() {
  // The first step comes once the new files are whole: what the new set is.
  if (gSwitchSteps == 0) gNewSet = LastSet(gSwitchDir, "new");
  return gSwitchSteps++ < gSwitchStopAt;
}

// A kill at any step of the switch to the new last replay (the recorder's
// finish) leaves the previous last replay or the new one, each whole, once
// the game settles it as it does before it records or reads it again: never
// none, never a mix. Also when the new set has fewer files than the old.
TEST_F(RecorderTest, AKillDuringTheSwitchLeavesTheOldOrTheNewReplayWhole) {
  gSwitchDir = dir.Path();
  // Every file of the two recordings differs: frames, skid marks, particles
  // and loose-object blocks come in different numbers.
  const auto record = [this](int frames, int events) {
    StartReplayRecording();
    for (int k = 0; k < events; ++k) {
      SkidSegment segment;
      RecordSkidSegment(segment, 0.0f);
      Particle particle;
      RecordParticle(particle);
    }
    for (int k = 0; k < frames; ++k) Frame(0.04f, static_cast<float>(k));
  };
  for (bool withoutClouds : {false, true}) {
    SCOPED_TRACE(withoutClouds ? "the new set without its .rpc" : "four files each");
    int oldSeen = 0, newSeen = 0;
    for (gSwitchStopAt = 0;; ++gSwitchStopAt) {
      SCOPED_TRACE("stopped before step " + std::to_string(gSwitchStopAt));
      std::filesystem::remove_all(dir.Path() + "/ReplayRec");
      record(12, 1);
      FinishReplayRecording();
      const auto oldSet = LastSet(dir.Path());
      ASSERT_EQ(oldSet.size(), 4u);
      // The new recording; its ".rpc" cannot be made where a folder holds the name.
      if (withoutClouds) std::filesystem::create_directory(dir.Path() + "/ReplayRec/new.rpc");
      record(20, 2);
      if (withoutClouds) std::filesystem::remove(dir.Path() + "/ReplayRec/new.rpc");
      gSwitchSteps = 0;
      gNewSet.clear();
      testhooks::SetReplaySwitchHook(&StopTheSwitch);
      FinishReplayRecording();
      testhooks::SetReplaySwitchHook(nullptr);
      const bool finished = gSwitchSteps <= gSwitchStopAt;
      ASSERT_EQ(gNewSet.size(), withoutClouds ? 3u : 4u);
      for (const auto& [ext, bytes] : gNewSet) ASSERT_NE(bytes, oldSet.at(ext)) << ext;
      // The game starts again and settles the last replay before it reads it.
      SettleLastReplay();
      const auto found = LastSet(dir.Path());
      EXPECT_TRUE(found == oldSet || found == gNewSet) << found.size() << " files";
      oldSeen += found == oldSet;
      newSeen += found == gNewSet;
      EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/ReplayRec/new.set"));
      // And it opens as a replay of its own frame count.
      CarCount = 1;
      ASSERT_TRUE(OpenReplay("ReplayRec\\last.rpy", false));
      const auto& frames = (found == oldSet ? oldSet : gNewSet).at("rpy");
      EXPECT_EQ(ReplayFiles.FrameCount, S32At(frames, 4));
      EXPECT_EQ(ReplayFiles.Clouds.IsOpen(), found.count("rpc") == 1);
      CloseReplay();
      if (finished) {
        EXPECT_EQ(found, gNewSet);
        break;
      }
    }
    // The kill points reached both outcomes: the switch was cut at every step.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    EXPECT_GE(gSwitchStopAt, 6);
  }
}

TEST_F(RecorderTest, NothingRecordedWithoutAFolderForIt) {
  dir.Write("ReplayRec", "a file where the folder belongs");
  StartReplayRecording();
  EXPECT_EQ(ReplayRecorder.Main, nullptr);
  EXPECT_EQ(RaceFlags.Recording, 0);
  Frame(0.04f, 0.0f);
  EXPECT_EQ(ReplayRecorder.Frames, 0);
  FinishReplayRecording();
  EXPECT_EQ(dir.Read("ReplayRec"), "a file where the folder belongs");
}

TEST_F(RecorderTest, ReplaySessionsAndRoutePathsRecordNothing) {
  StartReplayRecording();
  ReplayMode = 1;
  Frame(0.04f, 0.0f);
  SkidSegment segment;
  RecordSkidSegment(segment, 0.0f);
  EXPECT_EQ(ReplayRecorder.Frames, 0);
  EXPECT_EQ(ReplayRecorder.SkidCount, 0);
  ReplayMode = 0;
  Frame(0.04f, 0.0f);
  EXPECT_EQ(ReplayRecorder.Frames, 1);
}

TEST_F(RecorderTest, The45000FrameLimitStopsTheFileButCompletesIt) {
  StartReplayRecording();
  Frame(1900.0f, 0.0f);
  Frame(1900.0f, 0.0f);  // an endless frame: 45000 frames at most
  EXPECT_EQ(ReplayRecorder.Frames, kReplayMaxFrames);
  const float clock = ReplayClock;
  Frame(1.0f, 0.0f);
  SkidSegment segment;
  RecordSkidSegment(segment, 0.0f);
  EXPECT_EQ(ReplayRecorder.Frames, kReplayMaxFrames);
  EXPECT_EQ(ReplayClock, clock);  // the clock stops too
  EXPECT_EQ(ReplayRecorder.SkidCount, 0);
  FinishReplayRecording();
  const auto rpy = ReadAll(dir.Path() + "/ReplayRec/last.rpy");
  EXPECT_EQ(S32At(rpy, 4), kReplayMaxFrames);
  EXPECT_EQ(rpy.size(), 48u + 64 + 76 + std::size_t{kReplayMaxFrames} * 84);
}

}  // namespace

}  // namespace replay_recorder_test
