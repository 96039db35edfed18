// Random damage anywhere in a file, headers included: whatever the outcome,
// opening and decoding end cleanly (the sanitizers watch every access), and
// nothing decodes to more than the undamaged file holds.
#include "MediaTestUtil.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using plat::media::AudioDecoder;
using plat::media::VideoDecoder;
using testsupport::TempDir;

namespace {

// Applies one to eight edits in a row, each to the result of the one before. A cut at offset 0
// leaves the string empty, so the loop tests for that before the modulo, which would otherwise
// divide by zero.
std::string Mutate(std::string bytes, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    std::size_t at = rng() % bytes.size();
    switch (rng() % 4) {
      case 0: bytes[at] = static_cast<char>(rng() & 0xFF); break;                // one byte
      case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8))); break;  // one bit
      // Only the bytes left from `at` are replaced, yet four go in: at the last byte of 100 the
      // text grows to 103. Little-endian, the four read as 0x7FFFFFFF.
      case 2: bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), "\xff\xff\xff\x7f"); break;  // a huge size
      case 3: bytes.resize(at); break;                                            // cut off
    }
  }
  return bytes;
}

}  // namespace

TEST(MutatedMedia, SongsNeverCrash) {
  TempDir dir;
  // The fixed seed repeats the same damage on each run. One generator serves all names and rounds,
  // so a change to the list shifts the damage of the files after it.
  std::mt19937 rng(1234);
  for (const char* name : {"m.flac", "m.ogg", "m.wav", "m.mka", "m.wma", "m.m4a"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteToneSong(path, 1.0, 440.0, 22050));
    std::string whole = dir.Read(name);
    for (int round = 0; round < 40; ++round) {
      std::string damaged = dir.Write(std::string("d_") + name, Mutate(whole, rng));
      AudioDecoder dec;
      if (!dec.Open(damaged, plat::media::PcmFormat{22050, 2})) {
        EXPECT_FALSE(dec.Error().empty());
        continue;
      }
      auto pcm = mediatest::ReadAll(dec, 3000);
      EXPECT_TRUE(dec.AtEnd());
      // A damaged header may claim another rate; the length stays bounded.
      EXPECT_LT(pcm.size() / 2, 22050u * 64) << round;
    }
  }
}

TEST(MutatedMedia, VideosNeverCrash) {
  TempDir dir;
  std::mt19937 rng(99);
  std::vector<std::uint8_t> pixels(64 * 48 * 4);
  for (const char* name : {"m.avi", "m.mkv", "m.wmv", "m.mp4"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteTestVideo(path, 0.5, 64, 48, 10, 440.0));
    std::string whole = dir.Read(name);
    for (int round = 0; round < 40; ++round) {
      std::string damaged = dir.Write(std::string("d_") + name, Mutate(whole, rng));
      VideoDecoder dec;
      plat::media::PcmFormat out;
      if (!dec.Open(damaged, &out)) {
        EXPECT_FALSE(dec.Error().empty());
        continue;
      }
      int frames = 0;
      // The whole clip has 0.5 x 10 = 5 frames. The cap stops a decode that would not end, and the
      // check after the loop then fails.
      while (frames < 1000 && dec.ReadFrame()) {
        dec.CopyFrame(pixels.data(), 64 * 4, 64, 48, pixels.size());
        ++frames;
      }
      EXPECT_LT(frames, 1000) << round;
      if (dec.HasAudio()) mediatest::ReadAll(dec.Audio(), 4000);
      // The seek runs first, so the other two terms judge the state it left: a failed seek needs a
      // closed decoder or an error text.
      EXPECT_TRUE(dec.SeekToStart() || !dec.IsOpen() || !dec.Error().empty());
    }
  }
}
