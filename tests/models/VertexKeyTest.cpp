// Vertex keys: trimming, applying the key of a playback time and restoring
// the undeformed model, with and without recording the restoration.
#include "ModelTestDevice.h"

#include "models/VertexKeys.h"
#include "race/state/RaceState.h"

#include <cstring>

namespace {

std::vector<float> KeyTimes(const VertexKeyTrack& t) {
  std::vector<float> times;
  for (const VertexKey* k = t.First; k; k = k->Next) times.push_back(k->Time);
  return times;
}

TEST(VertexKeyTrackTest, TrimKeepsTheNewestKeyNotAfterTheTime) {
  const struct {
    float time;
    std::vector<float> left;
  } rows[] = {
      {2.5f, {2, 3}}, {2.0f, {2, 3}}, {0.5f, {1, 2, 3}}, {9.0f, {3}}, {1.0f, {1, 2, 3}},
  };
  for (const auto& r : rows) {
    VertexKeyTrack track;
    for (float t : {1.0f, 2.0f, 3.0f}) ASSERT_NE(AppendVertexKey(track, t), nullptr);
    track.Current = track.First;
    TrimVertexKeys(track, r.time);
    EXPECT_EQ(KeyTimes(track), r.left) << r.time;
    EXPECT_EQ(track.First->Previous, nullptr);
    EXPECT_EQ(track.Last->Time, 3.0f);
    // The applied key was trimmed: the track no longer points at it.
    if (r.left.front() != 1.0f) { EXPECT_EQ(track.Current, nullptr) << r.time; }
    ClearVertexKeys(track);
    EXPECT_EQ(track.First, nullptr);
    EXPECT_EQ(track.Last, nullptr);
    EXPECT_EQ(track.Current, nullptr);
  }
  VertexKeyTrack empty;
  TrimVertexKeys(empty, 1.0f);
  ApplyVertexKeys(empty, 1.0f);  // no model: nothing happens
  RestoreModelVertices(empty, true);
}

class VertexKeyTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    MoxFileData d = QuadModel(1);
    MoxFileLight l;
    l.Node = 0;
    l.SetPosition(Triple(1, 2, 3));
    d.Lights.push_back(l);
    Put("car\\body.mox", EncodeMox(d));
    track_.ModelIndex = LoadMoxModel("car\\body.mox", "car", true, nullptr, nullptr);
    ASSERT_GE(track_.ModelIndex, 0);
    AttachDirtLayers(track_.ModelIndex, nullptr);
    ReplayMode = 0;
    RaceClock = 7.5f;
  }
  void TearDown() override {
    ClearVertexKeys(track_);
    ReplayMode = 0;
    RaceClock = 0;
    ModelDeviceTest::TearDown();
  }
  // A dented key: every position moved up by lift, dirt weight 0.5, light moved and hidden.
  VertexKey* DentKey(float time, float lift) {
    VertexKey* k = AppendVertexKey(track_, time);
    const MoxModel& m = *Models[track_.ModelIndex];
    for (int v = 0; v < m.VertexCount; ++v) {
      const float* rest = &m.RestVertices[static_cast<std::size_t>(v) * 6];
      k->Vertices.insert(k->Vertices.end(), {rest[0], rest[1] + lift, rest[2], rest[3], rest[4], rest[5], 0.5f});
    }
    VertexKeyLight light;
    light.Position[0] = 9;
    light.Visible = 0;
    k->Lights.push_back(light);
    return k;
  }
  float VertexY(int v) {
    const MoxModel& m = *Models[track_.ModelIndex];
    void* p = nullptr;
    EXPECT_EQ(m.VertexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const float y = static_cast<float*>(p)[v * 10 + 1];
    m.VertexBuffer->Unlock();
    return y;
  }
  float Dirt(int v) {
    const MoxModel& m = *Models[track_.ModelIndex];
    void* p = nullptr;
    EXPECT_EQ(m.DirtWeights->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const float w = static_cast<float*>(p)[v];
    m.DirtWeights->Unlock();
    return w;
  }
  VertexKeyTrack track_;
};

TEST_F(VertexKeyTest, ApplyShowsTheKeyOfThePlaybackTime) {
  MoxModel& m = *Models[track_.ModelIndex];
  DentKey(1.0f, 5.0f);
  DentKey(2.0f, 8.0f);
  track_.Current = nullptr;
  ReplayMode = 1;
  ApplyVertexKeys(track_, 1.5f);
  EXPECT_EQ(track_.Current, track_.First);
  EXPECT_FLOAT_EQ(VertexY(0), -1 + 5.0f);
  EXPECT_FLOAT_EQ(Dirt(0), 0.5f);
  EXPECT_EQ(m.DirtState, 1);
  EXPECT_EQ(m.LightPoints[0].Position().x, 9.0f);
  EXPECT_NE(m.LightPoints[0].Flags & kLightPointHidden, 0);
  ApplyVertexKeys(track_, 5.0f);
  EXPECT_FLOAT_EQ(VertexY(1), 1 + 8.0f);
  // Before the oldest key: the undeformed model, lights back at rest.
  ApplyVertexKeys(track_, 0.5f);
  EXPECT_EQ(track_.Current, nullptr);
  EXPECT_FLOAT_EQ(VertexY(0), -1.0f);
  EXPECT_FLOAT_EQ(Dirt(0), 0.0f);
  EXPECT_EQ(m.DirtState, 0);
  EXPECT_EQ(m.LightPoints[0].Position().x, 1.0f);
  EXPECT_EQ(m.LightPoints[0].Flags & kLightPointHidden, 0);
  EXPECT_EQ(KeyTimes(track_), (std::vector<float>{1, 2}));  // nothing recorded during playback
}

// A replay opened from a file shows dents the dent code never made in this
// session; going back before them must still restore the loaded shape.
TEST_F(VertexKeyTest, RestoreAfterAppliedKeysWithoutTheDentCode) {
  DentKey(1.0f, 5.0f);
  track_.Current = nullptr;
  ReplayMode = 1;
  ASSERT_EQ(Models[track_.ModelIndex]->Deformed, 0);
  ApplyVertexKeys(track_, 1.0f);
  EXPECT_FLOAT_EQ(VertexY(0), 4.0f);
  ApplyVertexKeys(track_, 0.0f);
  EXPECT_FLOAT_EQ(VertexY(0), -1.0f);
}

TEST_F(VertexKeyTest, RestoringWhileRecordingAppendsOneEmptyKey) {
  DentKey(1.0f, 5.0f);
  Models[track_.ModelIndex]->Deformed = 1;
  RestoreModelVertices(track_, false);
  RestoreModelVertices(track_, false);
  EXPECT_EQ(KeyTimes(track_), (std::vector<float>{1.0f, 7.5f}));
  EXPECT_TRUE(track_.Last->Vertices.empty());
  EXPECT_EQ(track_.Current, track_.Last);
  // With the forget flag every key goes.
  RestoreModelVertices(track_, true);
  EXPECT_EQ(track_.First, nullptr);
  EXPECT_EQ(track_.Current, nullptr);
}

TEST_F(VertexKeyTest, TheAppliedKeyIsNotAppliedAgain) {
  VertexKey* k = DentKey(1.0f, 5.0f);
  track_.Current = nullptr;
  ApplyVertexKeys(track_, 1.0f);
  // Changing the buffer behind the track's back shows whether a second call writes it.
  k->Vertices[1] = 100.0f;
  ApplyVertexKeys(track_, 1.5f);
  EXPECT_FLOAT_EQ(VertexY(0), 4.0f);
}

}  // namespace
