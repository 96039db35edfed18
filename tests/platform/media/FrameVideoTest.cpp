// Videos encoded from pictures a caller gives frame by frame (the content
// builder's rendered films): every picture arrives in order, a failing
// source leaves no file, the quantiser is the caller's, the same pictures
// write the same bytes.
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoDecoder.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using plat::media::VideoDecoder;
using testsupport::TempDir;

namespace {

// The picture of frame i shows the number 3 i + 7, so a frame that the
// writer drew itself (or took out of order) reads back wrong.
int NumberOf(int index) { return 3 * index + 7; }

// The returned function copies its captures, the pointer asked among them, so the caller's vector
// must outlive the source. The index is noted before the picture is drawn, which records repeated
// or skipped requests too.
plat::media::VideoFrameSource NumberedSource(int width, int height, std::vector<int>* asked = nullptr) {
  return [=](int index, std::uint8_t* bgra, int pitch) {
    if (asked) asked->push_back(index);
    plat::media::DrawTestVideoFrame(bgra, pitch, width, height, NumberOf(index));
    return true;
  };
}

}  // namespace

TEST(FrameVideo, EveryPictureOfTheSourceIsShownInOrder) {
  TempDir dir;
  const struct {
    const char* name;
    // The sizes, rates and lengths differ between the containers, so a value fixed in the writer
    // would show up.
    int width, height, fps, frames;
  } cases[] = {{"film.avi", 160, 120, 25, 30}, {"Intro.wmv", 320, 240, 25, 20}, {"clip.mkv", 176, 144, 15, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + "/" + c.name;
    std::vector<int> asked;
    std::string error;
    ASSERT_TRUE(plat::media::WriteVideo(path, c.width, c.height, c.fps, c.frames, 3,
                                        NumberedSource(c.width, c.height, &asked), &error))
        << error;
    std::vector<int> order;
    for (int i = 0; i < c.frames; ++i) order.push_back(i);
    // For 30 frames this is 0 to 29; a second pass over the source or a request past the end would
    // lengthen the list.
    EXPECT_EQ(asked, order) << "each picture asked for once, in order";
    VideoDecoder dec;
    ASSERT_TRUE(dec.Open(path)) << dec.Error();
    EXPECT_EQ(dec.Width(), c.width);
    EXPECT_EQ(dec.Height(), c.height);
    EXPECT_NEAR(dec.FrameRate(), c.fps, 0.01);
    EXPECT_FALSE(dec.HasAudio());
    // Four bytes per pixel, with rows of width * 4 bytes and no padding.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(c.width) * c.height * 4);
    int count = 0;
    while (dec.ReadFrame()) {
      ASSERT_TRUE(dec.CopyFrame(px.data(), c.width * 4, c.width, c.height, px.size()));
      // The number is read from the decoded picture, so it has to survive lossy compression. Frame
      // 4 must read 19; a 4 would mean the source's picture was not the one used.
      EXPECT_EQ(plat::media::ReadTestVideoFrameNumber(px.data(), c.width * 4, c.width, c.height), NumberOf(count))
          << "frame " << count;
      ++count;
    }
    // The loop checks only pictures that arrive; this catches any missing at the end.
    EXPECT_EQ(count, c.frames);
    EXPECT_FALSE(dec.Failed());
  }
}

TEST(FrameVideo, ASourceThatFailsLeavesNoFile) {
  TempDir dir;
  const std::string path = dir.Path() + "/broken.avi";
  int calls = 0;
  // Succeeds for indices 0 to 4 and fails at 5, which makes six calls. The failing picture is
  // drawn as well, so the return value alone tells the writer to stop.
  const plat::media::VideoFrameSource failing = [&](int index, std::uint8_t* bgra, int pitch) {
    ++calls;
    plat::media::DrawTestVideoFrame(bgra, pitch, 64, 48, index);
    return index < 5;
  };
  std::string error;
  EXPECT_FALSE(plat::media::WriteVideo(path, 64, 48, 25, 20, 3, failing, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(calls, 6) << "the write stops at the failing picture";
  // Five pictures were accepted before the failure, so whatever was written for them must be gone.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FrameVideo, ParametersOutOfRangeWriteNothing) {
  TempDir dir;
  const std::string path = dir.Path() + "/bad.avi";
  // A working source, so that a refusal below can't be put down to the pictures.
  const auto good = NumberedSource(64, 48);
  // Each row changes one thing in a valid request of 64x48, 25 fps, 10 frames and quantiser 3.
  // Rates of 0 and 121 and quantisers of 0 and 32 are refused, as are the odd sizes, a width of
  // 4098, a count of 0 and an empty source.
  const struct {
    int width, height, fps, frames, quantiser;
    bool noSource;
  } cases[] = {
      {15, 48, 25, 10, 3, false},   {64, 47, 25, 10, 3, false}, {4098, 48, 25, 10, 3, false},
      {64, 48, 0, 10, 3, false},    {64, 48, 121, 10, 3, false}, {64, 48, 25, 0, 3, false},
      {64, 48, 25, 10, 0, false},   {64, 48, 25, 10, 32, false}, {64, 48, 25, 10, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fps " << c.fps << " frames " << c.frames
                                    << " q " << c.quantiser << (c.noSource ? " no source" : ""));
    std::string error;
    EXPECT_FALSE(plat::media::WriteVideo(path, c.width, c.height, c.fps, c.frames, c.quantiser,
                                         c.noSource ? plat::media::VideoFrameSource{} : good, &error));
    // The exact text shows that the parameter check refused the request, not some later step such
    // as opening the encoder.
    EXPECT_EQ(error, "video parameters out of range");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(FrameVideo, TheQuantiserIsTheCallers) {
  TempDir dir;
  // Fine grain that a coarse quantiser throws away.
  const plat::media::VideoFrameSource source = [](int index, std::uint8_t* bgra, int pitch) {
    // Seeded from the index alone, so both encodings below get identical pictures and differ only
    // in the quantiser.
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(index);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160 * 4; ++x) {
        // Unsigned arithmetic wraps at 32 bits, as this generator needs. Its low bits repeat
        // quickly, so the value below is taken from the top byte.
        state = state * 1664525u + 1013904223u;
        // Values stay within 96 to 159: a top byte of 200 gives 200 & 63 = 8 and so 104.
        bgra[static_cast<std::size_t>(y) * pitch + x] = static_cast<std::uint8_t>(96 + ((state >> 24) & 63));
      }
    return true;
  };
  std::uintmax_t size[2] = {};
  const int quantisers[2] = {2, 24};
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir.Path() + "/q" + std::to_string(quantisers[i]) + ".avi";
    ASSERT_TRUE(plat::media::WriteVideo(path, 160, 120, 25, 10, quantisers[i], source));
    size[i] = std::filesystem::file_size(path);
  }
  // The factor of 2 keeps a small chance difference in size from passing as an effect of the
  // quantiser.
  EXPECT_GT(size[0], size[1] * 2) << "a fine quantiser keeps more of the pictures";
}

TEST(FrameVideo, TheSamePicturesWriteTheSameBytes) {
  TempDir dir;
  for (const char* ext : {".avi", ".wmv"}) {
    SCOPED_TRACE(ext);
    // The two names differ, so a file name stored in the output would break the match too.
    const std::string a = dir.Path() + "/a" + ext, b = dir.Path() + "/b" + ext;
    ASSERT_TRUE(plat::media::WriteVideo(a, 160, 120, 25, 25, 4, NumberedSource(160, 120)));
    ASSERT_TRUE(plat::media::WriteVideo(b, 160, 120, 25, 25, 4, NumberedSource(160, 120)));
    // Compares the whole files, headers included, so a time stamp or random identifier that
    // differed between the two writes would show.
    EXPECT_EQ(testsupport::ReadFile(a), testsupport::ReadFile(b));
  }
}
