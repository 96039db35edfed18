/*
 * Writes short clips whose pictures carry their own frame number and checks that VideoDecoder
 * gives them back in order, on time, at the size asked for and with the right sound. The usual
 * path is WriteTestVideo into a TempDir, Open, ReadFrame, then a copy of the current frame into a
 * Picture, which reads the number back from the pixels. That number does not depend on the
 * decoder's own frame index, so a dropped or repeated picture shows. Sound is there only when Open
 * was given a PcmFormat and the clip has a sound track.
 */
#include "MediaTestUtil.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using plat::media::PcmFormat;
using plat::media::VideoDecoder;
using testsupport::TempDir;

namespace {

// A BGRA picture with a pitch wider than its rows, as texture locks give.
struct Picture {
  // The order matters: members are initialised as declared, and `bytes` takes its size from
  // `pitch`.
  int width, height, pitch;
  std::vector<std::uint8_t> bytes;
  // A width of 160 gives a pitch of 160 * 4 + 32 = 672. The 0x5A fill marks bytes that no copy has
  // written.
  Picture(int w, int h, int extra = 32) : width(w), height(h), pitch(w * 4 + extra), bytes(static_cast<std::size_t>(pitch) * h, 0x5A) {}
  bool CopyFrom(VideoDecoder& dec) { return dec.CopyFrame(bytes.data(), pitch, width, height, bytes.size()); }
  int Number() const { return plat::media::ReadTestVideoFrameNumber(bytes.data(), pitch, width, height); }
  // The bytes at the result are blue, green, red, alpha. Nothing checks x and y, so they must lie
  // inside the picture.
  const std::uint8_t* Pixel(int x, int y) const { return bytes.data() + static_cast<std::size_t>(y) * pitch + x * 4; }
};

}  // namespace

// Draws and reads back without a file or decoder, so a failure here points at the pattern itself
// and not at decoding.
TEST(TestVideo, PatternReadsBackItsFrameNumber) {
  Picture pic(160, 120, 0);
  for (int n : {0, 1, 2, 37, 255, 1000, 16383}) {
    plat::media::DrawTestVideoFrame(pic.bytes.data(), pic.pitch, pic.width, pic.height, n);
    EXPECT_EQ(pic.Number(), n);
  }
  std::fill(pic.bytes.begin(), pic.bytes.end(), 0);
  EXPECT_EQ(pic.Number(), -1);  // a black picture carries no number
  // Mid grey has to give -1 as well. 0 would be wrong for a blank picture, since it is a valid
  // frame number.
  std::fill(pic.bytes.begin(), pic.bytes.end(), 128);
  EXPECT_EQ(pic.Number(), -1);
}

TEST(TestVideo, PlaysEveryFrameInOrderWithItsTime) {
  TempDir dir;
  struct Case {
    const char* name;
    int width, height, fps;
    double seconds;
  } cases[] = {
      {"clip.avi", 160, 120, 25, 2.0},
      {"clip.mkv", 176, 144, 30, 1.0},
      {"CLIP.WMV", 320, 240, 15, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path() + "/" + c.name;
    std::string error;
    ASSERT_TRUE(plat::media::WriteTestVideo(path, c.seconds, c.width, c.height, c.fps, 440.0, &error)) << error;
    VideoDecoder dec;
    // The clip has a 440 Hz track, but without a PcmFormat argument the decoder offers no audio.
    ASSERT_TRUE(dec.Open(path)) << dec.Error();
    EXPECT_EQ(dec.Width(), c.width);
    EXPECT_EQ(dec.Height(), c.height);
    EXPECT_NEAR(dec.FrameRate(), c.fps, 0.01);
    EXPECT_NEAR(dec.DurationSeconds(), c.seconds, 0.1);
    EXPECT_FALSE(dec.HasAudio());  // not asked for
    EXPECT_FALSE(dec.HasFrame());
    Picture pic(c.width, c.height);
    // 2.0 s at 25 fps makes 50 frames, the other two cases 30 each.
    int expected = static_cast<int>(std::lround(c.seconds * c.fps));
    int count = 0;
    while (dec.ReadFrame()) {
      ASSERT_EQ(dec.FrameIndex(), count);
      // The 2 ms leave room for rounded time stamps: frame 1 at 30 fps lies at 0.0333 s, which a
      // container counting in milliseconds holds as 0.033.
      EXPECT_NEAR(dec.FrameTime(), static_cast<double>(count) / c.fps, 0.002) << "frame " << count;
      ASSERT_TRUE(pic.CopyFrom(dec));
      EXPECT_EQ(pic.Number(), count);
      ++count;
    }
    EXPECT_EQ(count, expected);
    // ReadFrame returns false for the end and for an error alike; AtEnd and Failed tell the two
    // apart. A further call must keep returning false.
    EXPECT_TRUE(dec.AtEnd());
    EXPECT_FALSE(dec.Failed());
    EXPECT_FALSE(dec.HasFrame());
    EXPECT_FALSE(dec.ReadFrame());
  }
}

TEST(TestVideo, CopyScalesIntoTheDestinationAndLeavesThePaddingAlone) {
  TempDir dir;
  std::string path = dir.Path() + "/clip.avi";
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 0.4, 160, 120, 10, 0.0));
  VideoDecoder dec;
  ASSERT_TRUE(dec.Open(path));
  ASSERT_TRUE(dec.ReadFrame());
  // The second read makes frame 1 current, so a copy that gave the clip's first picture would fail
  // the number check below.
  ASSERT_TRUE(dec.ReadFrame());
  // One decoded frame serves all four copies: same size, another aspect ratio, smaller, and five
  // times larger. Copying must not use the frame up.
  for (auto size : {std::pair{160, 120}, std::pair{256, 128}, std::pair{64, 48}, std::pair{800, 600}}) {
    SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
    Picture pic(size.first, size.second, 12);
    ASSERT_TRUE(pic.CopyFrom(dec)) << dec.Error();
    EXPECT_EQ(pic.Number(), 1);
    for (int y = 0; y < pic.height; ++y) {
      for (int x = 0; x < pic.width; ++x) ASSERT_EQ(pic.Pixel(x, y)[3], 0xFF);
      // For a width of 64 these are bytes 256 to 267 of each row, which must still hold the fill
      // value.
      for (int b = pic.width * 4; b < pic.pitch; ++b) ASSERT_EQ(pic.bytes[static_cast<std::size_t>(y) * pic.pitch + b], 0x5A);
    }
    // The gradient below the band: blue grows to the right, green downwards.
    const std::uint8_t* left = pic.Pixel(pic.width / 8, pic.height * 3 / 4);
    // Points are fractions of the size, so they hit the same spot at any scale; at 160 x 120 left
    // is (20, 90), right (100, 90) and upper (20, 40).
    const std::uint8_t* right = pic.Pixel(pic.width * 5 / 8, pic.height * 3 / 4);
    const std::uint8_t* upper = pic.Pixel(pic.width / 8, pic.height / 3);
    EXPECT_GT(right[0], left[0] + 60);
    EXPECT_GT(left[1], upper[1] + 40);
    EXPECT_NEAR(left[2], 128, 12);
  }
}

TEST(TestVideo, CopyRefusesDestinationsThatDoNotFit) {
  TempDir dir;
  std::string path = dir.Path() + "/clip.avi";
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 0.2, 32, 32, 10, 0.0));
  VideoDecoder dec;
  ASSERT_TRUE(dec.Open(path));
  // Exactly 128 * 32 = 4096 bytes, so one byte less is already too small.
  std::vector<std::uint8_t> buf(32 * 32 * 4);
  EXPECT_FALSE(dec.CopyFrame(buf.data(), 128, 32, 32, buf.size()));  // no frame read yet
  ASSERT_TRUE(dec.ReadFrame());
  EXPECT_TRUE(dec.CopyFrame(buf.data(), 128, 32, 32, buf.size()));
  EXPECT_FALSE(dec.CopyFrame(buf.data(), 128, 32, 32, buf.size() - 1));
  EXPECT_FALSE(dec.CopyFrame(buf.data(), 124, 32, 32, buf.size()));  // pitch shorter than a row
  EXPECT_FALSE(dec.CopyFrame(buf.data(), 128, 0, 32, buf.size()));
  EXPECT_FALSE(dec.CopyFrame(buf.data(), 128, 32, -1, buf.size()));
  EXPECT_FALSE(dec.CopyFrame(nullptr, 128, 32, 32, buf.size()));
  // The last row needs only its pixels, not a whole pitch.
  EXPECT_TRUE(dec.CopyFrame(buf.data(), 64, 16, 16, 64 * 15 + 16 * 4));
}

TEST(TestVideo, SeekToStartRepeatsTheFirstFrame) {
  TempDir dir;
  std::string path = dir.Path() + "/clip.avi";
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 2.0, 160, 120, 25, 440.0));
  VideoDecoder dec;
  PcmFormat music;
  ASSERT_TRUE(dec.Open(path, &music));
  ASSERT_TRUE(dec.HasAudio());
  Picture first(160, 120), again(160, 120);
  ASSERT_TRUE(dec.ReadFrame());
  ASSERT_TRUE(first.CopyFrom(dec));
  std::vector<std::int16_t> pcmFirst(4096), pcmAgain(4096);
  ASSERT_EQ(dec.Audio().Read(pcmFirst.data(), 8192), 8192u);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(dec.ReadFrame());
  // Moves the sound past its first block too, so the seek has to rewind both streams. The samples
  // read here are overwritten after the seek.
  dec.Audio().Read(pcmAgain.data(), 8192);

  ASSERT_TRUE(dec.SeekToStart()) << dec.Error();
  ASSERT_TRUE(dec.ReadFrame());
  EXPECT_EQ(dec.FrameIndex(), 0);
  EXPECT_NEAR(dec.FrameTime(), 0.0, 1e-9);
  ASSERT_TRUE(again.CopyFrom(dec));
  EXPECT_EQ(again.Number(), 0);
  EXPECT_EQ(first.bytes, again.bytes);
  ASSERT_EQ(dec.Audio().Read(pcmAgain.data(), 8192), 8192u);
  EXPECT_EQ(pcmFirst, pcmAgain);

  // Looping to the end again gives the same frames once more.
  int count = 1;
  while (dec.ReadFrame()) ++count;
  // The count starts at 1 for the frame read right after the seek; 49 more make 2.0 x 25 = 50.
  EXPECT_EQ(count, 50);
}

TEST(TestVideo, SoundTrackDecodesToTheWholeLength) {
  TempDir dir;
  for (const char* name : {"clip.avi", "clip.wmv", "clip.mkv"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteTestVideo(path, 1.5, 64, 48, 20, 880.0));
    VideoDecoder dec;
    PcmFormat out{22050, 2};
    ASSERT_TRUE(dec.Open(path, &out)) << dec.Error();
    ASSERT_TRUE(dec.HasAudio());
    auto pcm = mediatest::ReadAll(dec.Audio());
    // Lossy codecs pad to whole frames at the ends.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 2 / 22050, 1.5, 0.08);
    EXPECT_NEAR(mediatest::ToneFrequency(pcm, 2, 0, 22050), 880.0, 9.0);
    // Sound and pictures start together, give or take a container's preroll.
    EXPECT_NEAR(dec.Audio().StartSeconds() - dec.StartSeconds(), 0.0, 0.1);
    // The picture is independent of how far the sound has been read.
    ASSERT_TRUE(dec.ReadFrame());
    Picture pic(64, 48);
    ASSERT_TRUE(pic.CopyFrom(dec));
    EXPECT_EQ(pic.Number(), 0);
  }
}

TEST(TestVideo, WithoutSoundTrackHasNoAudio) {
  TempDir dir;
  std::string path = dir.Path() + "/mute.avi";
  // A frequency of 0.0 writes a clip with no sound track. Open must then succeed even though a
  // format was asked for.
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 0.5, 64, 48, 10, 0.0));
  VideoDecoder dec;
  PcmFormat out;
  ASSERT_TRUE(dec.Open(path, &out));
  EXPECT_FALSE(dec.HasAudio());
  EXPECT_TRUE(dec.SeekToStart());
  EXPECT_TRUE(dec.ReadFrame());
}

TEST(TestVideo, SoundFileIsNoVideo) {
  TempDir dir;
  std::string path = dir.Path() + "/song.flac";
  ASSERT_TRUE(plat::media::WriteToneSong(path, 0.5, 440.0, 44100));
  VideoDecoder dec;
  EXPECT_FALSE(dec.Open(path));
  EXPECT_FALSE(dec.Error().empty());
  EXPECT_FALSE(dec.IsOpen());
  EXPECT_FALSE(dec.ReadFrame());
}
