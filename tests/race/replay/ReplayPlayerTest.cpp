// The replay player on small streams written with the recorder's own
// writers: the file windows, the MAIN and PYLO decodes from files and from
// the instant replay's rings, the rebuilt particles, the keys and the end
// page.
#include "race/replay/ReplayPlayer.h"

#include "../RaceTestData.h"
#include "race/RaceCameras.h"
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayRecorder.h"
#include "support/TempDir.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/Scenario.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace replay_player_test {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The factor 7 gives neighbouring bytes different values, but i * 7 alone repeats every 256 bytes
// and so looks the same at all offsets that are multiples of 2048. The i / 251 term breaks that: a
// shift of 2048 bytes adds 8 or 9 to it, so a window filled from the wrong aligned offset shows up
// in the comparison.
std::uint8_t FileByte(std::int64_t i) { return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff); }

// ------------------------------------------------------------------ windows

TEST(ReplayWindows, StartIsAlignedBackAndFloored) {
  struct Case {
    const ReplayWindowRule* rule;
    std::int64_t at, start;
  };
  // Each start is the offset rounded down to a multiple of 2048, less a lead that depends on the
  // rule, and then held at a lowest value. For 70000 the rounding gives 34 * 2048 = 69632, and
  // 69632 - 65536 = 4096. For the PYLO offset 100000 it gives 98304 - 49152 = 49152, which lies
  // under 65536 and is raised to it.
  const Case cases[] = {
      {&kReplayMainWindow, 0, 0},
      {&kReplayMainWindow, 70000, 69632 - 65536},
      {&kReplayMainWindow, 200000, 198656 - 65536},
      {&kReplaySkidWindow, 16 + 36 * 6000, 215040 - 184320},
      {&kReplaySkidWindow, 100, 0},
      {&kReplayCloudsWindow, 16 + 32 * 9000, 286720 - 98304},
      {&kReplayPyloWindow, 100000, 65536},  // never below the PYLO buffer's start
      {&kReplayPyloWindow, 300000, 299008 - 49152},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplayWindowStart(*c.rule, c.at), c.start) << c.at;
    // The alignment must also hold for the starts that were raised to the lowest value, so that
    // value has to be a multiple of 2048 itself.
    EXPECT_EQ(ReplayWindowStart(*c.rule, c.at) % 2048, 0);
  }
}

class ReplayWindowTest : public ::testing::Test {
 protected:
  // Builds the stream by hand on a file of known bytes, without opening a replay, so that
  // MoveReplayWindow is tested alone. FileSize has to be set here because the tests expect the
  // window to be cut at it.
  void SetUp() override {
    std::string bytes(kFileSize, '\0');
    for (std::int64_t i = 0; i < kFileSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(FileByte(i));
    dir_.Write("w.bin", bytes);
    stream_.File = std::fopen((dir_.Path() + "/w.bin").c_str(), "rb");
    ASSERT_NE(stream_.File, nullptr);
    stream_.FileSize = kFileSize;
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when no file may be open.
    if (stream_.File) std::fclose(stream_.File);
  }
  // Every valid byte is the file's byte at its offset.
  ::testing::AssertionResult WindowMatchesFile() const {
    // Only the first Valid bytes are compared, since the buffer's content after them has no
    // meaning when the window is cut at the file's end.
    for (std::int64_t i = 0; i < stream_.Valid; ++i)
      if (stream_.Buffer[static_cast<std::size_t>(i)] != FileByte(stream_.BufferOffset + i))
        return ::testing::AssertionFailure() << "byte " << i << " of the window at " << stream_.BufferOffset;
    return ::testing::AssertionSuccess();
  }
  // Deliberately no multiple of 2048, so that the last window ends in the middle of a block: from
  // 557056 only 600000 - 557056 = 42944 bytes remain.
  static constexpr std::int64_t kFileSize = 600000;
  testsupport::TempDir dir_;
  ReplayStream stream_;
};

// The steps share one stream and each starts from the window the last one left, so their order
// matters and a step cannot be moved or dropped without new numbers for those after it. A move of
// 30720 leaves the window alone and one of 40960 shifts it, while 135168 exceeds the window's
// 131072 bytes, so nothing of the old content can be reused.
TEST_F(ReplayWindowTest, KeptSlidOrReadAgainByDistance) {
  const ReplayWindowRule& rule = kReplayMainWindow;
  struct Step {
    const char* what;
    std::int64_t start;
    std::int64_t offset, valid;  // the window after the step
  };
  const Step steps[] = {
      {"first read", 204800, 204800, 131072},
      {"a small move keeps it", 204800 + 32768 - 2048, 204800, 131072},
      {"forward beyond the kept range slides", 204800 + 40960, 245760, 131072},
      {"back beyond the kept range slides", 245760 - 51200, 194560, 131072},
      {"far forward is read again", 194560 + 135168, 329728, 131072},
      {"far back is read again", 0, 0, 131072},
      {"the window ends at the file's end", 557056, 557056, 600000 - 557056},
      {"back from the end slides and fills", 557056 - 65536, 491520, 600000 - 491520},
  };
  for (const Step& s : steps) {
    MoveReplayWindow(stream_, rule, s.start);
    EXPECT_EQ(stream_.BufferOffset, s.offset) << s.what;
    EXPECT_EQ(stream_.Valid, s.valid) << s.what;
    // Offset and length alone would pass if a slide moved the kept bytes to the wrong place or
    // filled the gap from the wrong position; the byte check catches both.
    EXPECT_TRUE(WindowMatchesFile()) << s.what;
  }
}

// Brackets each rule's limit with two moves 2048 bytes apart: the shorter one must leave the
// window where it was, the longer one must move it to the requested start. For PYLO, 14336 is kept
// and 16384 is not; for skid marks, tried backwards, 16384 is kept and 18432 is not.
TEST_F(ReplayWindowTest, PyloAndSkidRulesSlideWithinTheirWindows) {
  struct Case {
    const ReplayWindowRule* rule;
    std::int64_t first, second;
    bool kept;
  };
  const Case cases[] = {
      {&kReplayPyloWindow, 65536, 65536 + 14336, true},
      {&kReplayPyloWindow, 65536, 65536 + 16384, false},
      {&kReplaySkidWindow, 100352, 100352 - 16384, true},
      {&kReplaySkidWindow, 100352, 100352 - 18432, false},
      {&kReplayCloudsWindow, 2048, 2048 + 14336, true},
      {&kReplayCloudsWindow, 2048, 2048 + 16384, false},
  };
  for (const Case& c : cases) {
    // Emptying the stream makes the first move of each case a fresh read; otherwise the window of
    // the previous case, made under another rule, could count as near enough and be kept.
    stream_.Buffer.clear();
    stream_.Valid = 0;
    stream_.BufferOffset = 0;
    MoveReplayWindow(stream_, *c.rule, c.first);
    MoveReplayWindow(stream_, *c.rule, c.second);
    EXPECT_EQ(stream_.BufferOffset, c.kept ? c.first : c.second) << c.first << " -> " << c.second;
    // A full window is expected because these starts lie far enough from the file's end; a case
    // near the end would need a smaller number.
    EXPECT_EQ(stream_.Valid, c.rule->Bytes);
    EXPECT_TRUE(WindowMatchesFile());
  }
}

// ------------------------------------------------------------------ Ackermann

TEST(ReplayAckermannTest, WheelsMeetOnTheRearAxleLine) {
  struct Case {
    float steer, b, h;
  };
  const Case cases[] = {{0.3f, 25.0f, 8.0f}, {-0.5f, 30.0f, 7.0f}, {0.05f, 20.0f, 9.0f}, {0.79f, 26.0f, 8.5f}};
  for (const Case& c : cases) {
    float left = 0, right = 0;
    // For a steer of 0.3 with 25 and 8 the cotangent is about 3.233 and h / b is 0.32, so the left
    // wheel gets cotangent 3.553, an angle of 0.274, and the right one 2.913, an angle of 0.331.
    // The checks work on cotangents because the relation is linear there.
    ReplayAckermann(c.steer, c.b, c.h, &left, &right);
    // Both wheel axes pass through one point on the rear axle's line: their
    // cotangents differ by 2h / b and average to the steering angle's.
    EXPECT_NEAR(1.0f / std::tan(left) - 1.0f / std::tan(right), 2.0f * c.h / c.b, 1e-3f) << c.steer;
    EXPECT_NEAR((1.0f / std::tan(left) + 1.0f / std::tan(right)) * 0.5f, 1.0f / std::tan(c.steer), 1e-3f) << c.steer;
    // The inner wheel turns more.
    EXPECT_GT(std::fabs(c.steer > 0 ? right : left), std::fabs(c.steer > 0 ? left : right)) << c.steer;
  }
  // Near zero the cotangent grows without bound, so the angle must be passed through unchanged to
  // both wheels. The outputs start at 1 to show that they are really written.
  for (float straight : {0.0f, 0.0001f, -0.00005f}) {
    float left = 1, right = 1;
    ReplayAckermann(straight, 25.0f, 8.0f, &left, &right);
    EXPECT_EQ(left, straight);
    EXPECT_EQ(right, straight);
  }
}

// ------------------------------------------------------------ instant source

// One car, frames recorded into the instant replay's ring with the recorder's
// encoder; the car stands at x = 10 k in frame k.
class InstantSourceTest : public ::testing::Test {
 protected:
  // With 70 frames in 50 places the ring has wrapped: frames 50 to 69 have overwritten frames 0 to
  // 19, and frames 20 to 69 are left.
  static constexpr int kRingFrames = 50;
  static constexpr int kFrames = 70;

  // Fills the recorder's globals directly instead of running a recording, so each test knows what
  // every ring holds. The layout must be complete before its record size is taken, because that
  // size fixes both the ring's allocation and the distance between frames.
  void SetUp() override {
    savedCarCount_ = CarCount;
    CarCount = 1;
    Cars[0].FrontMount = Triple(8.0f, 0.0f, 12.0f);
    Cars[0].RearMount = Triple(8.0f, 0.0f, -13.0f);
    ReplayFrameLayout& l = ReplayRecorder.Layout;
    l = ReplayFrameLayout{};
    l.Cars = 1;
    l.CarTravel[0] = {-1.0f, 1.0f};
    ReplayRecorder.CarParts[0] = RecordedParts{};
    InstantReplayRing.S = l.RecordSize();
    InstantReplayRing.Frames = kRingFrames;
    InstantReplayRing.Bytes.assign(static_cast<std::size_t>(kRingFrames * InstantReplayRing.S), 0);
    // One snapshot serves all frames, so they differ only in the camera and car positions set in
    // the loop.
    auto snap = std::make_unique<ReplaySnapshot>();
    for (int k = 0; k < kFrames; ++k) {
      snap->CameraPosition = Triple(0.0f, 0.0f, static_cast<float>(k));
      snap->Cars[0].Position = Triple(10.0f * k, 0.0f, 0.0f);
      snap->Cars[0].Steering = 0.3f;
      EncodeReplayFrame(*snap, l, k, InstantReplayRing.Bytes.data() + (k % kRingFrames) * InstantReplayRing.S);
    }
    // 70 % 50 = 20 is the place the next frame would take, which is also where the oldest one
    // left, frame 20, is stored.
    InstantReplayRing.WriteIndex = kFrames % kRingFrames;
    PyloRing.Bytes.assign(kPyloRingBytes, 0);
    PyloRing.WritePosition = PyloRing.Used = PyloRing.Oldest = 0;
    // An index of -1 means that the frame has no PYLO block. PyloTotal starts at the data offset
    // of a PYLO file, so the index holds positions as in such a file although the ring itself
    // starts at 0.
    ReplayRecorder.FrameIndex.assign(kReplayMaxFrames, -1);
    ReplayRecorder.PyloTotal = kReplayPyloDataOffset;
    ParticleRing.Records.assign(kParticleRingRecords, ReplayParticleRecord{});
    ParticleRing.WriteIndex = 0;
    ReplayPlayer.Instant = 1;
    UseInstantReplaySource(kFrames, 0);
    // The playable range is frames 21 to 68, one short of the ring's content at both ends. At the
    // end time the blend therefore still finds its second frame, 69.
    SetReplayTimes((kFrames - kRingFrames + 1) * kReplayFrameTime, (kFrames - 2) * kReplayFrameTime);
    ResetEffects();
    // Every model maps to 0 until a test sets an entry, so a mapped model can be told from one
    // that kept its own number.
    std::memset(ReplayModelMap, 0, sizeof ReplayModelMap);
  }
  // All of this state is global and shared by the tests in the program, so whatever SetUp or a
  // test changed has to be put back, decoded frames included.
  void TearDown() override {
    ReplayPlayer.Instant = 0;
    ClearDecodedReplayFrames();
    InstantReplayRing = InstantReplayRingRecord{};
    PyloRing = PyloRingRecord{};
    ParticleRing = ParticleRingRecord{};
    ReplayRecorder.FrameIndex.clear();
    ReplayRecorder.PyloTotal = 0;
    ReplayRecorder.Layout = ReplayFrameLayout{};
    ResetEffects();
    Cars[0].FrontMount = Cars[0].RearMount = Triple();
    Cars[0].Position = Triple();
    Cars[0].Matrix = Matrix3();
    CarCount = savedCarCount_;
    PlaybackTime = 0.0f;
  }

  // Appends a PYLO block for frame k as the recorder does.
  void AddBlock(int k, const std::vector<std::pair<int, ReplayLooseEntry>>& records, int frameNumber = -1) {
    // A block is a 4-byte head, the frame number and the record count with the low byte first,
    // followed by 32 bytes for each record; a block of all 64 slots takes 2052 bytes. The count's
    // high byte is fixed at 0, so this helper works for up to 255 records.
    std::vector<std::uint8_t> block(4 + 32 * records.size());
    const int number = frameNumber >= 0 ? frameNumber : k;
    block[0] = static_cast<std::uint8_t>(number);
    block[1] = static_cast<std::uint8_t>(number >> 8);
    block[2] = static_cast<std::uint8_t>(records.size());
    block[3] = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
      WriteReplayLooseObjectRecord(records[i].first, records[i].second, block.data() + 4 + 32 * i);
    // The index takes the total before the block is added, which is where the block starts. Adding
    // the size first would make it point behind the block.
    ReplayRecorder.FrameIndex[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(ReplayRecorder.PyloTotal);
    AppendPyloRing(static_cast<std::int32_t>(block.size()), block.data());
    ReplayRecorder.PyloTotal += static_cast<std::int64_t>(block.size());
  }

  // Writes on from the ring's write index and then selects the source again with the new count.
  // The count covers this call's records only, so a test that adds a second batch has to set
  // WriteIndex back to 0 first.
  void AddParticles(const std::vector<ReplayParticleRecord>& records) {
    for (const ReplayParticleRecord& r : records) {
      ParticleRing.Records[static_cast<std::size_t>(ParticleRing.WriteIndex)] = r;
      ParticleRing.WriteIndex = (ParticleRing.WriteIndex + 1) % kParticleRingRecords;
    }
    UseInstantReplaySource(kFrames, static_cast<std::int32_t>(records.size()));
  }

  static ReplayLooseEntry Entry(int kind, int origin, int model, float x) {
    ReplayLooseEntry e;
    e.Kind = static_cast<std::int16_t>(kind);
    e.Origin = static_cast<std::int16_t>(origin);
    e.Model = static_cast<std::int16_t>(model);
    e.Position = Triple(x, 1.0f, 2.0f);
    return e;
  }

  int savedCarCount_ = 0;
};

TEST_F(InstantSourceTest, RingFramesDecodeWithTheirWriteIndexAndNotBeyond) {
  struct Case {
    int frame;
    bool available;
  };
  // 69 is the newest frame and 20 the oldest one kept. Frame 19 shared its place with frame 69,
  // and 70 was never written, so both must be refused even though their places in the ring hold
  // decodable data of other frames.
  const Case cases[] = {{kFrames - 1, true}, {kFrames - kRingFrames, true}, {kFrames - kRingFrames - 1, false},
                        {kFrames, false}, {-1, false}, {30, true}};
  for (const Case& c : cases) {
    // Without the clearing, a refused frame would leave the number of the previous case in the
    // buffer and the -1 could not be seen.
    ClearDecodedReplayFrames();
    DecodeMainFrame(c.frame, 0);
    EXPECT_EQ(ReplayPlayback.MainFrames[0], c.available ? c.frame : -1) << c.frame;
    if (c.available) {
      EXPECT_FLOAT_EQ(ReplayPlayer.Main[0]->Cars[0].Position.x, 10.0f * c.frame) << c.frame;
    }
  }
}

TEST_F(InstantSourceTest, BlendedCarTakesThePlaybackTimeAndAckermannAngles) {
  PlaybackTime = 40 * kReplayFrameTime + 0.01f;  // a quarter of the way to frame 41
  UpdateReplayState();
  EXPECT_EQ(ReplayPlayer.CurrentFrame, 40);
  EXPECT_EQ(ReplayPlayback.MainFrames[0], 40);
  EXPECT_EQ(ReplayPlayback.MainFrames[1], 41);
  // Frames 40 and 41 hold 400 and 410, and 0.01 s of a 0.04 s frame is a quarter: 400 + 0.25 * 10
  // = 402.5.
  EXPECT_NEAR(Cars[0].Position.x, 402.5f, 1e-3f);
  EXPECT_NEAR(Cars[0].SteeringAngle, 0.3f, 1.0f / 16384.0f);
  float left = 0, right = 0;
  // The expected angles start from the decoded steering angle, not from 0.3, so that the rounding
  // of the encoded frame does not upset the close comparison. 25 is the distance between the
  // mounts at z = 12 and -13, and 8 is their x.
  ReplayAckermann(Cars[0].SteeringAngle, 25.0f, 8.0f, &left, &right);
  EXPECT_FLOAT_EQ(Cars[0].Drive.WheelAngles[0], left);
  EXPECT_FLOAT_EQ(Cars[0].Drive.WheelAngles[1], right);
  EXPECT_NE(left, right);
  // The next frame reuses the decoded frames by swapping them.
  PlaybackTime = 41 * kReplayFrameTime + 0.02f;
  UpdateReplayState();
  EXPECT_EQ(ReplayPlayback.MainFrames[0], 41);
  EXPECT_EQ(ReplayPlayback.MainFrames[1], 42);
  // 0.02 s is half a frame, so the car lies midway between 410 and 420.
  EXPECT_NEAR(Cars[0].Position.x, 415.0f, 1e-3f);
  // Past the end time the time is held at it.
  PlaybackTime = 99.0f;
  UpdateReplayState();
  // The time itself is set back, not just the frame chosen from it: 99 becomes 68 * 0.04 = 2.72 s,
  // and the car stands at 680.
  EXPECT_FLOAT_EQ(PlaybackTime, (kFrames - 2) * kReplayFrameTime);
  EXPECT_NEAR(Cars[0].Position.x, 10.0f * (kFrames - 2), 1e-2f);
}

// A block lists only some slots, so a frame's full state is gathered from its own block and then
// from older ones, where a slot already filled is not overwritten. A key block lists all slots and
// so completes the search.
TEST_F(InstantSourceTest, PyloFillsBackwardOverThreeBlocks) {
  std::vector<std::pair<int, ReplayLooseEntry>> key;
  // Empty slots are listed too. That lets the search mark them as filled with nothing, instead of
  // looking for them further back.
  for (int s = 0; s < kReplayLooseSlots; ++s) key.push_back({s, ReplayLooseEntry{}});
  key[5].second = Entry(2, 2, 9, 50.0f);   // resting: listed only in the key block
  key[7].second = Entry(1, 2, 9, 70.0f);
  ReplayModelMap[9] = 33;
  AddBlock(10, key);
  AddBlock(11, {{7, Entry(1, 2, 9, 71.0f)}});
  AddBlock(12, {{9, Entry(1, 2, 9, 90.0f)}, {7, Entry(1, 2, 9, 72.0f)}});
  // The buffer comes first and the frame second here, the reverse of DecodeMainFrame.
  DecodePyloFrame(0, 12);
  ASSERT_EQ(ReplayPlayback.PyloFrames[0], 12);
  const ReplayLooseFrame& f = *ReplayPlayer.Pylo[0];
  for (int s = 0; s < kReplayLooseSlots; ++s) EXPECT_TRUE(f.Filled[s]) << s;
  EXPECT_EQ(f.Entries[9].Kind, 1);
  EXPECT_FLOAT_EQ(f.Entries[9].Position.x, 90.0f);
  EXPECT_FLOAT_EQ(f.Entries[7].Position.x, 72.0f);  // the newest block wins
  EXPECT_EQ(f.Entries[5].Kind, 2);
  EXPECT_FLOAT_EQ(f.Entries[5].Position.x, 50.0f);
  EXPECT_EQ(f.Entries[5].Model, 33);  // through the model map
  EXPECT_EQ(f.Entries[0].Kind, 0);
  // Without the key block the resting object is not found.
  DecodePyloFrame(1, 11);
  ASSERT_EQ(ReplayPlayback.PyloFrames[1], 11);
  // From frame 11 the search still reaches the key block of frame 10, so slot 5 is filled. Slot 7
  // has the 71 of frame 11; the 72 of frame 12 belongs to a later time and must not be seen.
  EXPECT_TRUE(ReplayPlayer.Pylo[1]->Filled[5]);
  EXPECT_FLOAT_EQ(ReplayPlayer.Pylo[1]->Entries[7].Position.x, 71.0f);
}

TEST_F(InstantSourceTest, PyloChecksSlotsModelsAndFrameNumbers) {
  std::vector<std::pair<int, ReplayLooseEntry>> key;
  for (int s = 0; s < kReplayLooseSlots; ++s) key.push_back({s, ReplayLooseEntry{}});
  AddBlock(20, key);
  // Slot 64 does not exist; model 300 is outside the model map.
  AddBlock(21, {{64, Entry(1, 2, 9, 1.0f)}, {3, Entry(1, 2, 300, 1.0f)}, {4, Entry(1, 0, 2, 4.0f)}});
  // The index leads frame 22 to this block, but the block's own head says 999. The number in the
  // head is what tells a valid block from other data at that position.
  AddBlock(22, {{4, Entry(1, 0, 2, 5.0f)}}, 999);  // a block that is not frame 22's
  DecodePyloFrame(0, 21);
  ASSERT_EQ(ReplayPlayback.PyloFrames[0], 21);
  // A record with a model outside the map must not put an object into the slot, which stays empty
  // as in the key block.
  EXPECT_EQ(ReplayPlayer.Pylo[0]->Entries[3].Kind, 0);
  EXPECT_EQ(ReplayPlayer.Pylo[0]->Entries[4].Kind, 1);
  // The map holds 0 for model 2 in this test, so a 2 here proves that the map was not applied.
  EXPECT_EQ(ReplayPlayer.Pylo[0]->Entries[4].Model, 2);  // origin 0 keeps its source index
  DecodePyloFrame(1, 22);
  // A refused block leaves the buffer without a frame number, so nothing can take its content for
  // frame 22.
  EXPECT_EQ(ReplayPlayback.PyloFrames[1], -1);
  // A frame without a block leaves the buffer as it was.
  DecodePyloFrame(0, 30);
  EXPECT_EQ(ReplayPlayback.PyloFrames[0], 21);
}

// Packs readable values into the record's small integer fields. The lifetime is stored in
// sixteenths of a second in one byte, so it must stay below 16 s: 15.9 becomes 254, which is
// 15.875 s. Kind goes into the top byte of KindColour with the colour in the 24 bits below, so
// kind 3 gives 0x03123456.
ReplayParticleRecord Cloud(float birth, float lifetime, int kind, float speed) {
  ReplayParticleRecord r;
  r.BirthTime = birth;
  r.Lifetime = static_cast<std::uint8_t>(lifetime * 16.0f);
  r.Direction[0] = 120;  // along x
  r.Rotation = 32;       // offset 2
  r.Spin = -100;         // -0.5 rad/s
  r.StartSize = 16;
  r.EndSize = 48;
  r.Speed = static_cast<std::int32_t>(speed * 16384.0f);
  r.KindColour = static_cast<std::uint32_t>(kind) << 24 | 0x123456u;
  r.Position[0] = 100.0f;
  r.Position[1] = 50.0f;
  return r;
}

// Returns the first particle of the kind, or null when there is none. Look it up again after each
// update, since the update may rebuild the entries.
const Particle* FindKind(int kind) {
  for (const Particle& p : Particles.Entries)
    if (p.Kind == kind) return &p;
  return nullptr;
}

TEST_F(InstantSourceTest, ParticlesFollowTheirKindsLaw) {
  const float t = 2.0f;
  PlaybackTime = t;
  std::vector<ReplayParticleRecord> clouds;
  // All seven are born at 1.5 s, so at 2 s they share the age 0.5 and differ only in the law of
  // motion of their kind. The records are added in order of birth.
  for (int kind = 1; kind <= 7; ++kind) clouds.push_back(Cloud(1.5f, 4.0f, kind, 8.0f));
  clouds.push_back(Cloud(2.5f, 4.0f, 8, 8.0f));  // not yet born
  AddParticles(clouds);
  UpdateReplayState();
  const float a = 0.5f;
  struct Case {
    int kind;
    float x, y;  // relative to the spawn point
  };
  // With speed 8 and age 0.5, kinds 1 and 5 slow down along a logarithm to about 2.004, and kind 3
  // slows faster, to about 0.959. Kinds 2 and 6 travel 4 and fall 12.26, kind 4 travels 4 and
  // rises 6.13, and kind 7 stays where it was born despite its speed.
  const Case cases[] = {
      {1, 8.0f * 0.2f * std::log(5 * a + 1), 0.0f},  {2, 8.0f * a, -49.05f * a * a},
      {3, 8.0f * 0.05f * std::log(20 * a + 1), 0.0f}, {4, 8.0f * a, 24.525f * a * a},
      {5, 8.0f * 0.2f * std::log(5 * a + 1), 0.0f},  {6, 8.0f * a, -49.05f * a * a},
      {7, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const Particle* p = FindKind(c.kind);
    ASSERT_NE(p, nullptr) << c.kind;
    EXPECT_NEAR(p->Position.x - 100.0f, c.x, 1e-3f) << c.kind;
    EXPECT_NEAR(p->Position.y - 50.0f, c.y, 1e-3f) << c.kind;
    EXPECT_FLOAT_EQ(p->Age, a);
    EXPECT_EQ(p->Colour, 0x123456u);
    EXPECT_FLOAT_EQ(p->Size, 1.0f);
    // The rotation starts at the recorded offset, never at a random one.
    EXPECT_NEAR(p->Rotation, 2.0f - 0.25f, 1e-4f) << c.kind;
  }
  EXPECT_EQ(FindKind(8), nullptr);
  EXPECT_EQ(Particles.Live, 7);
  // The cursor rests on the last record already born: index 6, as record 7 is born at 2.5 s.
  EXPECT_EQ(ReplayPlayer.CloudsCursor, 6);
  // Rotation stays in [0, 2 pi).
  PlaybackTime = 5.0f;
  // The end time has to be raised before the update, or the time would be held at 2.72 s. No
  // recorded frame exists for 5 s, yet the particles are still rebuilt, because they depend on the
  // time alone.
  ReplayPlayback.EndTime = 10.0f;
  UpdateReplayState();
  const Particle* p = FindKind(1);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->Rotation, 2.0f - 0.5f * 3.5f, 1e-4f);
  EXPECT_GE(p->Rotation, 0.0f);
  EXPECT_LT(p->Rotation, kTwoPi);
}

// The walk runs from the newest record back and needs a point to stop, or it would go through the
// whole ring in every frame. The price is that a long-lived particle behind a long-dead one can be
// missed.
TEST_F(InstantSourceTest, ParticleWalkStopsFifteenSecondsBackAndAtTheTableSize) {
  ReplayPlayback.EndTime = 100.0f;
  {
    // A long-lived particle behind one that died more than 15 s ago is not reached.
    AddParticles({Cloud(1.0f, 15.9f, 1, 1.0f), Cloud(1.1f, 0.5f, 2, 1.0f), Cloud(16.5f, 1.0f, 3, 1.0f)});
    // The second particle died at 1.1 + 0.5 = 1.6 s, 15.2 s ago, which ends the walk. The first
    // would live until 16.875 s, so only the stop keeps it from showing.
    PlaybackTime = 16.8f;
    UpdateReplayState();
    EXPECT_NE(FindKind(3), nullptr);
    EXPECT_EQ(FindKind(1), nullptr);
    EXPECT_EQ(Particles.Live, 1);
  }
  {
    // Without the stopper the long-lived one shows.
    ResetEffects();
    ParticleRing.WriteIndex = 0;
    AddParticles({Cloud(1.0f, 15.9f, 1, 1.0f), Cloud(1.9f, 1.0f, 2, 1.0f), Cloud(16.5f, 1.0f, 3, 1.0f)});
    // Here the middle particle died at 2.9 s, 13.9 s ago, so the walk goes past it and finds the
    // first one still alive.
    PlaybackTime = 16.8f;
    UpdateReplayState();
    EXPECT_NE(FindKind(1), nullptr);
    EXPECT_EQ(Particles.Live, 2);
  }
  {
    ResetEffects();
    ParticleRing.WriteIndex = 0;
    std::vector<ReplayParticleRecord> many;
    // All 2100 births lie between 10 and 10.21 s and every particle is alive at 11 s, so only the
    // table's size limits them. The first 52 get another kind to show which ones are left out:
    // 2100 - 52 = 2048 fit.
    for (int i = 0; i < 2100; ++i) many.push_back(Cloud(10.0f + i * 0.0001f, 5.0f, i < 52 ? 5 : 1, 1.0f));
    AddParticles(many);
    PlaybackTime = 11.0f;
    UpdateReplayState();
    EXPECT_EQ(Particles.Live, kParticleCapacity);
    EXPECT_EQ(FindKind(5), nullptr);  // the oldest 52 did not fit
  }
}

TEST(ReplayTimedEntries, GatesFadeAfterTheirTime) {
  std::vector<Checkpoint> saved = Tracks.Checkpoints;
  Tracks.Checkpoints.assign(5, Checkpoint{});
  // The times are those at which the gates were passed, with -1 for a gate not passed.
  const float times[5] = {1.0f, 3.0f, 3.6f, -1.0f, -1.0f};
  for (int i = 0; i < 5; ++i) Tracks.Checkpoints[static_cast<std::size_t>(i)].Value = times[i];
  struct Case {
    float t;
    float fades[5];
  };
  // A gate fades out over the second after its time while the next one fades in by the same
  // amount, so the two add up to 1. At 3.5 s the gate of 3.0 s and the one after it stand at 0.5
  // each. At 4.8 s the gate of 3.6 s is gone and the first gate without a time shows in full.
  const Case cases[] = {
      {0.5f, {1, 0, 0, 0, 0}},          // the first gate waits
      {1.25f, {0.75f, 0.25f, 0, 0, 0}},  // passed a quarter second ago: it fades, the next shows
      {2.5f, {0, 1, 0, 0, 0}},
      {3.5f, {0, 0.5f, 0.5f, 0, 0}},
      {4.8f, {0, 0, 0, 1, 0}},  // the next gate nobody passed shows
  };
  for (const Case& c : cases) {
    UpdateTimedTrackEntries(c.t);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Tracks.Checkpoints[static_cast<std::size_t>(i)].Fade, c.fades[i], 1e-5f) << c.t << " " << i;
  }
  // The loop uses EXPECT checks, which do not leave the test, so the real checkpoints are restored
  // even after a failure.
  Tracks.Checkpoints = saved;
}

// ------------------------------------------------------------------ keys

class ReplayKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCarCount_ = CarCount;
    CarCount = 3;
    // The narrow range from 1 to 9 s lets the step keys run into both ends, and three cars let the
    // target car wrap.
    SetReplayTimes(1.0f, 9.0f);
  }
  void TearDown() override {
    WindowInput = WindowInputRecord{};
    CarCount = savedCarCount_;
    ReplayPaused = 0;
    PlaybackSpeed = 1.0f;
    PlaybackTime = 0.0f;
    ReplayTargetCar = 0;
  }
  int savedCarCount_ = 0;
};

TEST_F(ReplayKeysTest, KeyTable) {
  struct Case {
    const char* what;
    int key;    // key code pressed, 0 none
    char typed;  // typed character, 0 none
    bool paused;
    float time;
    int mode;
    float speed;  // after
    bool pausedAfter;
    float timeAfter;
    int modeAfter;
    bool chose;
  };
  // A step is one frame of 0.04 s and is held inside the replay's times: 1.01 - 0.04 would be 0.97
  // and becomes 1, and 8.99 + 0.04 becomes 9. Only '3' and '4' leave a paused replay paused; the
  // other speed keys start it again.
  const Case cases[] = {
      {"space pauses", 0x20, 0, false, 5.0f, 2, 1.0f, true, 5.0f, 2, false},
      {"space resumes", 0x20, 0, true, 5.0f, 2, 1.0f, false, 5.0f, 2, false},
      {"'1' fast back", '1', 0, true, 5.0f, 2, -5.0f, false, 5.0f, 2, false},
      {"'2' back", '2', 0, true, 5.0f, 2, -1.0f, false, 5.0f, 2, false},
      {"'3' paused steps back", '3', 0, true, 5.0f, 2, -0.2f, true, 4.96f, 2, false},
      {"'3' not below the start", '3', 0, true, 1.01f, 2, -0.2f, true, 1.0f, 2, false},
      {"'3' playing only slows", '3', 0, false, 5.0f, 2, -0.2f, false, 5.0f, 2, false},
      {"'4' paused steps on", '4', 0, true, 5.0f, 2, 0.2f, true, 5.04f, 2, false},
      {"'4' not beyond the end", '4', 0, true, 8.99f, 2, 0.2f, true, 9.0f, 2, false},
      {"'5' normal", '5', 0, true, 5.0f, 2, 1.0f, false, 5.0f, 2, false},
      {"'6' fast", '6', 0, true, 5.0f, 2, 5.0f, false, 5.0f, 2, false},
      {"'p' from 4 wraps to 1", 0, 'p', false, 5.0f, 4, 1.0f, false, 5.0f, 1, true},
      {"'p' from 2", 0, 'p', false, 5.0f, 2, 1.0f, false, 5.0f, 3, true},
      {"'r' from 1 wraps to 4", 0, 'r', false, 5.0f, 1, 1.0f, false, 5.0f, 4, true},
      {"'r' from 3", 0, 'r', false, 5.0f, 3, 1.0f, false, 5.0f, 2, true},
  };
  for (const Case& c : cases) {
    ReplayPaused = c.paused;
    PlaybackTime = c.time;
    PlaybackSpeed = 1.0f;
    ReplayCameraMode = c.mode;
    UserChoseCamera = 0;
    WindowInput = WindowInputRecord{};
    // Key presses and typed characters arrive separately. The speed keys are read from KeyCode,
    // and 'p' and 'r' from CharCode without any key press being reported.
    WindowInput.KeyPressSeen = c.key != 0;
    WindowInput.KeyCode = c.key;
    WindowInput.CharCode = static_cast<std::uint8_t>(c.typed);
    ReplayKeys();
    EXPECT_FLOAT_EQ(PlaybackSpeed, c.speed) << c.what;
    EXPECT_EQ(ReplayPaused != 0, c.pausedAfter) << c.what;
    EXPECT_NEAR(PlaybackTime, c.timeAfter, 1e-5f) << c.what;
    EXPECT_EQ(ReplayCameraMode, c.modeAfter) << c.what;
    EXPECT_EQ(UserChoseCamera != 0, c.chose) << c.what;
  }
}

TEST_F(ReplayKeysTest, BackspaceRestartsAndQStepsTheTarget) {
  // Each value is first moved away from its starting state, so that the checks show Backspace
  // resetting it.
  PlaybackTime = 6.0f;
  PlaybackSpeed = -5.0f;
  UserChoseCamera = 1;
  ReplayPlayer.SkidCursor = 40;
  ReplayPlayer.CloudsCursor = 70;
  ReplayTargetCar = 2;
  ReplayCameraChanged = ReplayCameraRestart = 0;
  WindowInput.KeyPressSeen = 1;
  WindowInput.KeyCode = 0x08;
  ReplayKeys();
  EXPECT_FLOAT_EQ(PlaybackTime, 1.0f);
  EXPECT_FLOAT_EQ(PlaybackSpeed, 1.0f);
  EXPECT_EQ(UserChoseCamera, 0);
  // The two cursors restart at different values, 1 for the skid marks and 0 for the clouds.
  EXPECT_EQ(ReplayPlayer.SkidCursor, 1);
  EXPECT_EQ(ReplayPlayer.CloudsCursor, 0);
  EXPECT_EQ(ReplayTargetCar, 0);
  EXPECT_EQ(ReplayCameraChanged, 1);
  EXPECT_EQ(ReplayCameraRestart, 1);
  // Only the range is checked, because the restart picks a camera mode that this test does not
  // fix.
  EXPECT_GE(ReplayCameraMode, 1);
  EXPECT_LE(ReplayCameraMode, 4);
  // The Backspace press must be cleared first; if it stayed, each following call could restart the
  // replay and set the target car back to 0.
  WindowInput = WindowInputRecord{};
  const int expected[] = {1, 2, 0, 1};
  for (int e : expected) {
    WindowInput.CharCode = 'q';
    ReplayKeys();
    EXPECT_EQ(ReplayTargetCar, e);
  }
}

// ------------------------------------------------------------------ files

// A replay file of one car and many traffic vehicles, so that records are
// large and one crosses the first window's end.
class ReplayFilePlayTest : public RaceDataFixture {
 protected:
  static constexpr int kFrames = 40;
  void SetUp() override {
    RaceDataFixture::SetUp();
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.Path());
    savedCarCount_ = CarCount;
    // EndEventSent is what keeps the end page from being raised twice, so a value left by another
    // test would suppress the event these tests wait for.
    RaceSession.DemoReplay = 0;
    RaceSession.EndEventSent = 0;
    head_.Header.FrameCount = kFrames;
    head_.Header.CarCount = 1;
    head_.Header.TrafficCount = 200;
    head_.Header.TypeCounts = 1;
    head_.Header.TrafficCapacity = 200;
    head_.Header.RaceType = 1;
    std::strcpy(head_.TrackName, "x");
    head_.TrafficTypes.resize(1);
    std::strcpy(head_.TrafficTypes[0].Name, "bus");
    head_.Traffic.resize(200);
    std::vector<std::uint8_t> bytes;
    WriteReplayMainHead(head_, bytes);
    H_ = static_cast<std::int64_t>(bytes.size());
    // The layout must agree with the head in cars, traffic and types, since the player works out
    // the record size from the head. The test on the window's end checks that both sizes match.
    ReplayFrameLayout layout;
    layout.Cars = 1;
    layout.Traffic = 200;
    layout.TrafficTypes = 1;
    layout.TrafficParts.assign(200, 0);
    layout.TrafficTravel.assign(200, {});
    S_ = layout.RecordSize();
    auto snap = std::make_unique<ReplaySnapshot>();
    for (int k = 0; k < kFrames; ++k) {
      snap->CameraPosition = Triple(static_cast<float>(k), 0.0f, 0.0f);
      snap->Cars[0].Position = Triple(5.0f * k, 0.0f, 0.0f);
      const std::size_t at = bytes.size();
      // Growing the vector can move its storage, so the place to write is kept as an offset and
      // turned into a pointer only after the resize.
      bytes.resize(at + static_cast<std::size_t>(S_));
      EncodeReplayFrame(*snap, layout, k, bytes.data() + at);
    }
    dir_.Write("r.rpy", std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    // The replay is closed while the working folder and the session data it was opened with are
    // still in place.
    CloseReplay();
    TrafficVehicles.clear();
    TrafficVehicleTypes.clear();
    CarCount = savedCarCount_;
    RaceSession.EndEventSent = 0;
    ReplayMode = 0;
    ReplayPaused = 0;
    cwd_.reset();
    RaceDataFixture::TearDown();
  }
  // The folder is declared before the working-directory guard, so the guard is destroyed first and
  // the program has left the folder by the time it is removed.
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  ReplayMainHead head_;
  std::int64_t H_ = 0, S_ = 0;
  int savedCarCount_ = 0;
};

TEST_F(ReplayFilePlayTest, ARecordCrossingTheWindowEndIsReadAgain) {
  ASSERT_TRUE(OpenReplay("r.rpy", false));
  ASSERT_EQ(ReplayFiles.S, S_);
  // The first frame whose record runs past the first window's 131072 bytes.
  int k = 0;
  while (H_ + (k + 1) * S_ <= kReplayMainBufferBytes) ++k;
  // Together with the loop's condition this proves that the record starts inside the first window
  // and ends outside it. If the record size changes so that no record crosses the end, the test
  // stops here instead of passing for nothing.
  ASSERT_LT(H_ + k * S_, kReplayMainBufferBytes);
  ASSERT_LT(k, kFrames);
  ASSERT_EQ(ReplayFiles.Main.BufferOffset, 0);
  DecodeMainFrame(k, 0);
  ASSERT_EQ(ReplayPlayback.MainFrames[0], k);
  EXPECT_FLOAT_EQ(ReplayPlayer.Main[0]->CameraPosition.x, static_cast<float>(k));
  EXPECT_FLOAT_EQ(ReplayPlayer.Main[0]->Cars[0].Position.x, 5.0f * k);
  const ReplayStream& s = ReplayFiles.Main;
  // The window after the decode must hold the whole record, from its first byte to its last; a
  // window that only contains the start would decode bytes that were never read.
  EXPECT_LE(s.BufferOffset, H_ + k * S_);
  EXPECT_GE(s.BufferOffset + s.Valid, H_ + (k + 1) * S_);
}

TEST_F(ReplayFilePlayTest, TheEndRaisesQuitReplayAfterRaceOnce) {
  ASSERT_TRUE(OpenReplay("r.rpy", false));
  CarCount = 0;  // nothing to draw
  ReplayMode = 1;
  ReplayPaused = 0;
  RaceFrameTime = 0.04f;
  // Starting 0.1 s before the end with frames of 0.04 s, the first two calls reach 0.06 s and 0.02
  // s before it and the third passes it. The last two calls check that no second event follows.
  PlaybackTime = ReplayPlayback.EndTime - 0.1f;
  ShownCameraMode = 2.0f;  // the race camera showed chase far before the replay
  for (int i = 0; i < 5; ++i) ReplayFrame();
  EXPECT_EQ(Text(3, 1, 2), "QuitReplayAfterRace");
  EXPECT_EQ(Events(), 1);
  EXPECT_EQ(ReplayMode, 0);
  EXPECT_EQ(ReplayPaused, 1) << "the race stays still behind the page";
  EXPECT_EQ(ShownCameraMode, -1.0f) << "the race camera's memory is cleared";
  EXPECT_FALSE(ReplayFiles.Main.IsOpen());
  EXPECT_EQ(Int(3, 2, 1), 0);
  // Playback ended: more frames and another end change nothing.
  ReplayMode = 1;
  // Replay mode is forced on again to show that the event stays single even if the mode flag does
  // not stop the frame.
  ReplayFrame();
  EndReplayPlayback();
  EXPECT_EQ(Events(), 1);
}

// A demo's end asks the front end for its "QuitReplay" page once; the replay
// stays open and playing for the unload that the page runs.
TEST_F(ReplayFilePlayTest, TheDemoEndRaisesQuitReplayOnce) {
  ASSERT_TRUE(OpenReplay("r.rpy", false));
  RaceSession.DemoReplay = 1;
  CarCount = 0;
  ReplayMode = 1;
  ReplayPaused = 0;
  RaceFrameTime = 0.04f;
  PlaybackTime = ReplayPlayback.EndTime - 0.1f;
  ReplayFrame();
  EXPECT_EQ(Events(), 0) << "0.06 s before the end";
  for (int i = 0; i < 4; ++i) ReplayFrame();
  EXPECT_EQ(Text(3, 1, 2), "QuitReplay");
  EXPECT_EQ(Events(), 1);
  EXPECT_EQ(Int(3, 2, 1), 0);
  EXPECT_EQ(ReplayMode, 1) << "the page's unload ends the replay mode";
  EXPECT_TRUE(ReplayFiles.Main.IsOpen());
  EXPECT_EQ(ReplayPaused, 1);
  RaceSession.DemoReplay = 0;
}

TEST_F(ReplayFilePlayTest, ACutOffFileEndsWhereItsRecordsEnd) {
  // The header promises 40 frames, the file holds 20.
  std::string bytes = dir_.Read("r.rpy");
  // The cut falls exactly between two records, so frame 19 is complete and frame 20 has no bytes
  // at all, while the head still claims 40 frames.
  bytes.resize(static_cast<std::size_t>(H_ + 20 * S_));
  dir_.Write("r.rpy", bytes);
  ASSERT_TRUE(OpenReplay("r.rpy", false));
  DecodeMainFrame(19, 0);
  EXPECT_EQ(ReplayPlayback.MainFrames[0], 19);
  EXPECT_TRUE(ReplayFiles.Main.IsOpen());
  // A failed read does more than leave the buffer empty: the decode itself ends the playback,
  // raises the end page and closes the files. Code that calls it must expect the replay to be
  // closed on return.
  DecodeMainFrame(20, 1);
  EXPECT_EQ(ReplayPlayback.MainFrames[1], -1);
  EXPECT_EQ(Text(3, 1, 2), "QuitReplayAfterRace");
  EXPECT_FALSE(ReplayFiles.Main.IsOpen());
}

}  // namespace

}  // namespace replay_player_test
