// Video boxes' textures: the sample plays frame by frame on the clock, to its
// end or around again, pauses, and refuses files it cannot play.
#include "VideoTestSupport.h"

#include "graphics/video/VideoTexture.h"
#include "platform/media/MediaWriter.h"

#include <fstream>
#include <vector>

using videotest::VideoTest;

namespace {

// The frame number the texture shows (-1 when none can be read).
int ShownFrame(IDirect3DTexture9* tex, int width, int height) {
  if (!tex) return -1;
  D3DLOCKED_RECT lr{};
  // The lock is read-only, as the picture is only inspected. The row length comes from lr.Pitch,
  // which may be larger than width times the pixel size.
  if (FAILED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) return -1;
  int n = plat::media::ReadTestVideoFrameNumber(static_cast<const std::uint8_t*>(lr.pBits), lr.Pitch, width, height);
  tex->UnlockRect(0);
  return n;
}

}  // namespace

TEST_F(VideoTest, TexturePlaysEveryFrameOnTimeToTheEnd) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  EXPECT_EQ(vt.VideoWidth(), 64);
  EXPECT_EQ(vt.VideoHeight(), 48);
  EXPECT_EQ(vt.LoopWord(), 1u);  // boxes loop unless told otherwise
  // Without this the sample would start again after one second and the loop below would not see it
  // stop.
  vt.SetLoop(false);
  vt.Restart();
  ASSERT_TRUE(vt.IsRunning());
  const DWORD start = videotest::Now;
  std::vector<int> shown;
  std::vector<DWORD> shownAt;
  // Two calls per frame period: every frame appears once, at its time.
  for (int i = 0; i < 80 && vt.IsRunning(); ++i) {
    // Set from the start time rather than added up, so call i is at exactly i * 20 ms. Frames last
    // 40 ms, so calls 20 and 21, at 400 and 420 ms, both fall to frame 10. The 80 calls reach 1580
    // ms, well past the one-second sample.
    videotest::Now = start + static_cast<DWORD>(i) * 20;
    IDirect3DTexture9* tex = vt.GetFrame();
    ASSERT_NE(tex, nullptr) << "call " << i;
    // A new entry is made only when the index changes, so the second call for a frame adds
    // nothing. The empty test comes first because back() needs an element.
    if (vt.FrontFrameIndex() >= 0 && (shown.empty() || vt.FrontFrameIndex() != shown.back())) {
      shown.push_back(static_cast<int>(vt.FrontFrameIndex()));
      shownAt.push_back(videotest::Now - start);
      // Compares the number drawn in the picture with the index the texture reports, so a right
      // index over a stale picture fails.
      EXPECT_EQ(ShownFrame(tex, 64, 48), shown.back());
    }
  }
  EXPECT_FALSE(vt.IsRunning());
  ASSERT_EQ(shown.size(), 25u);
  for (int f = 0; f < 25; ++f) {
    EXPECT_EQ(shown[static_cast<size_t>(f)], f);
    // The tolerance is one call step: frame 10 may first appear from 380 to 420 ms.
    EXPECT_NEAR(static_cast<double>(shownAt[static_cast<size_t>(f)]), f * 40.0, 20.0) << "frame " << f;
  }
  // After the end the last picture stays.
  EXPECT_NE(vt.GetFrame(), nullptr);
  EXPECT_EQ(vt.FrontFrameIndex(), 24);
}

TEST_F(VideoTest, TextureSkipsFramesItIsLateFor) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.Restart();
  const DWORD start = videotest::Now;
  ASSERT_NE(vt.GetFrame(), nullptr);
  EXPECT_EQ(vt.FrontFrameIndex(), 0);
  videotest::Now = start + 410;  // frame 10 is due at 400 ms
  // A single call has to go from frame 0 straight to 10, since 410 / 40 is 10 and a part; frames 1
  // to 9 are not shown late one after another.
  IDirect3DTexture9* tex = vt.GetFrame();
  EXPECT_EQ(vt.FrontFrameIndex(), 10);
  EXPECT_EQ(ShownFrame(tex, 64, 48), 10);
}

TEST_F(VideoTest, LoopingTextureStartsAgainWithoutAGap) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.Restart();
  const DWORD start = videotest::Now;
  int wraps = 0;
  // Starts below every frame number, so the first picture is not taken for a wrap.
  std::int64_t previous = -1;
  for (int i = 0; i < 120; ++i) {
    videotest::Now = start + static_cast<DWORD>(i) * 20;
    ASSERT_NE(vt.GetFrame(), nullptr) << "call " << i;
    ASSERT_TRUE(vt.IsRunning());
    if (vt.FrontFrameIndex() < previous) {
      ++wraps;
      // The step back must go from the last frame straight to the first, with neither of them
      // dropped at the seam.
      EXPECT_EQ(previous, 24);
      EXPECT_EQ(vt.FrontFrameIndex(), 0);
    }
    previous = vt.FrontFrameIndex();
  }
  // The last call is at 119 * 20 = 2380 ms, and the one-second sample starts again at 1000 and
  // 2000 ms.
  EXPECT_EQ(wraps, 2);
}

TEST_F(VideoTest, PausedTextureHoldsItsFrameAndGoesOnFromThere) {
  VideoTexture vt;
  // The result tells whether the texture is paused after the call, so one that is not running
  // answers false.
  EXPECT_FALSE(vt.TogglePause());  // not running
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.Restart();
  const DWORD start = videotest::Now;
  videotest::Now = start + 200;
  vt.GetFrame();
  EXPECT_EQ(vt.FrontFrameIndex(), 5);
  EXPECT_TRUE(vt.TogglePause());
  videotest::Now = start + 900;
  vt.GetFrame();
  // 700 ms have gone by on the clock, yet the frame from 200 ms is still in front.
  EXPECT_EQ(vt.FrontFrameIndex(), 5);
  EXPECT_FALSE(vt.TogglePause());
  videotest::Now = start + 940;  // 40 ms of play since the pause: frame 6
  vt.GetFrame();
  // The paused time does not count: 200 ms played before the pause and 40 ms after it make 240 ms,
  // which is frame 6.
  EXPECT_EQ(vt.FrontFrameIndex(), 6);
}

TEST_F(VideoTest, TextureSizeFollowsTheDevicesPowerOfTwoRule) {
  std::string error;
  const std::string path = Folder() + "/vga.mkv";
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 0.2, 640, 480, 10, 0.0, &error)) << error;
  struct Row {
    DWORD textureCaps;
    // Without the flag each side grows to the next power of two, 640 to 1024 and 480 to 512. With
    // it the texture has the video's own size.
    UINT width, height;
  } rows[] = {{0, 1024, 512}, {0x100 /* non-power-of-two conditional */, 640, 480}};
  for (const Row& r : rows) {
    // Must be set before Open, which already fixes the texture size: the checks below it come
    // before any frame is asked for.
    GraphicsDevice.Caps.TextureCaps = r.textureCaps;
    VideoTexture vt;
    ASSERT_TRUE(vt.Open(path.c_str()));
    EXPECT_EQ(vt.TextureWidth(), r.width);
    EXPECT_EQ(vt.TextureHeight(), r.height);
    vt.Restart();
    IDirect3DTexture9* tex = vt.GetFrame();
    ASSERT_NE(tex, nullptr);
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, r.width);
    EXPECT_EQ(desc.Height, r.height);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  }
}

TEST_F(VideoTest, DynamicTexturesLiveInTheDefaultPoolAndShowEveryFrame) {
  GraphicsDevice.Caps.Caps2 |= 0x20000000;  // dynamic textures
  VideoTexture vt;
  vt.SetLoop(false);
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  // Both textures exist as soon as the file is open, before playback starts.
  EXPECT_EQ(plat::gfx::LiveDefaultPoolResources(GraphicsDevice.Device), 2);
  D3DSURFACE_DESC desc{};
  vt.Restart();
  const DWORD start = videotest::Now;
  for (int f = 0; f < 25; ++f) {
    videotest::Now = start + static_cast<DWORD>(f) * 40;
    IDirect3DTexture9* tex = vt.GetFrame();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(ShownFrame(tex, 64, 48), f);
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage & D3DUSAGE_DYNAMIC, D3DUSAGE_DYNAMIC);
  }
  // Before a device reset the box gives its default-pool textures up.
  vt.ReleaseTextures();
  // Direct3D 9 refuses to reset a device while default-pool resources are alive, so the count has
  // to fall to 0 here, with the video still open.
  EXPECT_EQ(plat::gfx::LiveDefaultPoolResources(GraphicsDevice.Device), 0);
  vt.CreateTextures();
  EXPECT_EQ(plat::gfx::LiveDefaultPoolResources(GraphicsDevice.Device), 2);
  vt.Close();
  EXPECT_EQ(plat::gfx::LiveDefaultPoolResources(GraphicsDevice.Device), 0);
}

TEST_F(VideoTest, TexturesComeBackAfterADeviceReset) {
  VideoTexture vt;
  ASSERT_TRUE(vt.Open(SamplePath().c_str()));
  vt.Restart();
  ASSERT_NE(vt.GetFrame(), nullptr);
  vt.ReleaseTextures();
  // With its textures given up the video has nothing to show, so callers must be ready for null
  // between ReleaseTextures and CreateTextures.
  EXPECT_EQ(vt.GetFrame(), nullptr);
  vt.CreateTextures();
  videotest::Now += 40;
  IDirect3DTexture9* tex = vt.GetFrame();
  ASSERT_NE(tex, nullptr);
  // Playback kept its place: 40 ms after the start frame 1 is due, not frame 0 again.
  EXPECT_EQ(ShownFrame(tex, 64, 48), 1);
}

TEST_F(VideoTest, TextureRefusesFilesItCannotPlayAndKeepsNothing) {
  testsupport::TempDir dir;
  // The length 16 is given because the header holds zero bytes, at which a plain literal would be
  // cut off. The file begins like an AVI but goes on with filler.
  std::string damaged = dir.Write("damaged.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(500, '\x5a'));
  std::string text = dir.Write("text.wmv", "not a video at all");
  const std::string names[] = {dir.Path() + "/missing.avi", damaged, text, ""};
  for (const std::string& n : names) {
    VideoTexture vt;
    const DWORD before = videotest::Now;
    // Each clock reading now costs 1 ms, so the limit below allows fewer than 50 readings; a loop
    // waiting for a frame would go past it.
    videotest::Step = 1;
    EXPECT_FALSE(vt.Open(n.c_str())) << n;
    EXPECT_LT(videotest::Now - before, 50u) << n;  // no waiting on the clock
    videotest::Step = 0;
    EXPECT_EQ(vt.GetFrame(), nullptr);
    EXPECT_FALSE(vt.IsRunning());
    // Restart after a failed Open must not set the texture running.
    vt.Restart();
    EXPECT_FALSE(vt.IsRunning());
    EXPECT_NE(vt.LastResult(), S_OK);
  }
  EXPECT_EQ(plat::gfx::LiveDefaultPoolResources(GraphicsDevice.Device), 0);
}

TEST_F(VideoTest, TimeStampJumpDoesNotFreezeThePicture) {
  std::string error;
  const std::string path = Folder() + "/jump.mkv";
  // Frames 10 and on are stamped an hour late.
  ASSERT_TRUE(plat::media::WriteTestVideoWithTimeJump(path, 1.0, 64, 48, 25, 10, 3600.0, &error)) << error;
  VideoTexture vt;
  vt.SetLoop(false);
  ASSERT_TRUE(vt.Open(path.c_str()));
  vt.Restart();
  const DWORD start = videotest::Now;
  std::vector<int> shown;
  // The clock covers only 1.6 s, so the video can end only if the hour between frames 9 and 10 is
  // not waited out.
  for (int i = 0; i < 80 && vt.IsRunning(); ++i) {
    videotest::Now = start + static_cast<DWORD>(i) * 20;
    ASSERT_NE(vt.GetFrame(), nullptr);
    if (vt.FrontFrameIndex() >= 0 && (shown.empty() || vt.FrontFrameIndex() != shown.back()))
      shown.push_back(static_cast<int>(vt.FrontFrameIndex()));
  }
  EXPECT_FALSE(vt.IsRunning()) << "still waiting for the late frames";
  // Playing on is not enough: none of the 25 frames may be dropped on either side of the jump.
  EXPECT_EQ(shown.size(), 25u);
}
