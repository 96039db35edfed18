// The front end's sound class: ids, replays, keep-position, effect volume and
// its narrow test of "playing".
#include "SoundTestSupport.h"

#include "sound/CKAVSoundSystem.h"

using namespace soundtest;

namespace {

// Exercises the front end's sound class by loading small generated waves and then looking straight
// at the DirectSound buffers behind its ids. The game's sound system is initialised before the
// class, whose own Init returns 0 without it, and the class is shut down before the fixture's
// teardown. Cursor and volume are read from the buffer itself, so the tests see what reached
// DirectSound and not only what the class reports.
class FrontEndSound : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Init();
    ASSERT_EQ(fe.Init(nullptr), 1);
    // 1000 mono 16-bit frames make 2000 bytes; the beep's 400 bytes are 200 stereo 8-bit frames.
    std::vector<int> v(1000, 500);
    File("click.wav", MakeWave(1, 48000, 16, Samples16(v)));
    File("beep.wav", MakeWave(2, 22050, 8, std::string(400, '\x90')));
  }
  void TearDown() override {
    fe.Shutdown(true);
    SoundFixture::TearDown();
  }
  DWORD PlayCursor(int id) {
    DWORD play = 0;
    fe.Item(id)->buffer->GetCurrentPosition(&play, nullptr);
    return play;
  }
  LONG BufferVolume(int id) {
    LONG v = 0;
    fe.Item(id)->buffer->GetVolume(&v);
    return v;
  }
  CKAVSoundSystem fe;
};

TEST(FrontEndSoundTable, VolumeTableInHundredthsOfADecibel) {
  struct Case {
    int percent, db;
  } cases[] = {{0, -10000}, {1, -6644}, {10, -3322}, {50, -1000}, {100, 0}, {150, 0}};
  for (const Case& c : cases) EXPECT_EQ(CKAVSoundSystem::VolumeTable(c.percent), c.db) << c.percent;
}

TEST(FrontEndSoundTable, WithoutTheGamesSoundObjectEverythingReturnsZero) {
  // No fixture here, so the game's sound object was not set up.
  CKAVSoundSystem fe;
  EXPECT_EQ(fe.Init(nullptr), 0);
  EXPECT_EQ(fe.LoadWave("x.wav"), 0);
  EXPECT_EQ(fe.Play(1), 0);
  EXPECT_EQ(fe.Stop(1), 0);
  EXPECT_EQ(fe.Shutdown(true), 1);
}

TEST_F(FrontEndSound, IdsAreSeparatePerLoadAndGapsAreRefilled) {
  int a = fe.LoadWave("click.wav");
  int b = fe.LoadWave("click.wav");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // Two loads of one file share no buffer, so each id plays on its own.
  EXPECT_NE(fe.Item(a)->buffer, fe.Item(b)->buffer);
  EXPECT_EQ(fe.GetBaseFrequency(a), 48000);
  EXPECT_EQ(fe.Unload(1), 1);
  // Id 2 is still in use; the new wave takes the freed 1 and not 3.
  EXPECT_EQ(fe.LoadWave("beep.wav"), 1);
  EXPECT_EQ(fe.GetBaseFrequency(1), 22050);
  EXPECT_EQ(fe.Play(7), 0);
}

TEST_F(FrontEndSound, ReloadReplacesTheBufferOfTheSameName) {
  int a = fe.LoadWave("click.wav");
  IDirectSoundBuffer8* before = fe.Item(a)->buffer;
  EXPECT_EQ(fe.LoadWave("click.wav", true), a);
  // The old pointer is only compared here, not dereferenced.
  EXPECT_NE(fe.Item(a)->buffer, before);
  EXPECT_EQ(fe.LoadWave("other.wav", true), 0);
}

TEST_F(FrontEndSound, PlayRestartsUnlessAPositionWasSet) {
  int id = fe.LoadWave("click.wav");
  EXPECT_EQ(fe.Play(id), 1);
  EXPECT_EQ(fe.IsPlaying(id), 1);
  ASSERT_TRUE(plat::PumpSoundDevice(300, nullptr));
  // The cursor counts bytes: 300 mono 16-bit frames are 600.
  EXPECT_EQ(PlayCursor(id), 600u);
  EXPECT_EQ(fe.Play(id), 1);
  EXPECT_EQ(PlayCursor(id), 0u);

  // A position set by hand survives the next Play, which would otherwise rewind to 0.
  EXPECT_EQ(fe.SetPosition(id, 400), 1);
  EXPECT_EQ(fe.Play(id), 1);
  EXPECT_EQ(PlayCursor(id), 400u);
  EXPECT_EQ(fe.Stop(id), 1);  // clears the keep-position bit
  EXPECT_EQ(fe.Play(id), 1);
  EXPECT_EQ(PlayCursor(id), 0u);
}

TEST_F(FrontEndSound, EffectVolumeComesFromTheOptionsCellAtEveryPlay) {
  int id = fe.LoadWave("click.wav");
  struct Case {
    int cell;
    LONG db;
  } cases[] = {{0, -10000}, {50, -1000}, {100, 0}, {200, 0}};
  for (const Case& c : cases) {
    // Only the cell changes between plays, so the new level can reach the buffer only if Play
    // reads it again.
    EffectVolumeCell = c.cell;
    fe.Play(id);
    EXPECT_EQ(BufferVolume(id), c.db) << c.cell;
  }
  EXPECT_EQ(fe.SetEffectVolume(150), 1);
  // The getter returns the table's value for 150, not the percentage.
  EXPECT_EQ(fe.EffectVolume(), 0);
}

TEST_F(FrontEndSound, LoopingBufferDoesNotCountAsPlaying) {
  int id = fe.LoadWave("beep.wav");
  EXPECT_EQ(fe.PlayLooped(id), 1);
  DWORD status = 0;
  fe.Item(id)->buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // The status has the looping bit besides the playing bit, and IsPlaying accepts only the plain
  // playing state.
  EXPECT_EQ(fe.IsPlaying(id), 0);
  // The final false ends the looping, so the same buffer now counts as playing. The pan of -10
  // arrives as -1000 in DirectSound's units, while GetVolume still answers in percent.
  EXPECT_EQ(fe.PlayEx(id, 50, -10, 11025, false), 1);
  EXPECT_EQ(fe.IsPlaying(id), 1);
  EXPECT_EQ(fe.GetFrequency(id), 11025);
  EXPECT_EQ(fe.GetVolume(id), 50);
  LONG pan = 0;
  fe.Item(id)->buffer->GetPan(&pan);
  EXPECT_EQ(pan, -1000);
}

TEST_F(FrontEndSound, ShutdownWithoutEraseKeepsEntriesButFreesBuffers) {
  int id = fe.LoadWave("click.wav");
  EXPECT_EQ(fe.Shutdown(false), 1);
  EXPECT_FALSE(fe.Initialised());
  ASSERT_NE(fe.Item(id), nullptr);
  EXPECT_EQ(fe.Item(id)->buffer, nullptr);
  // Initialising again does not reload the waves of the entries that were kept.
  EXPECT_EQ(fe.Init(nullptr), 1);
  EXPECT_EQ(fe.Play(id), 0);  // no buffer: its status cannot be read
}

}  // namespace
