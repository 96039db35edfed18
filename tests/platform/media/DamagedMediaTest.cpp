/*
 * Feeds broken input to the audio and video decoders and bad requests to the media writer, and
 * checks that each ends in a reported error or a bounded result. Good files are first made with
 * the writer in a temporary folder, read back as bytes, then cut short or overwritten with seeded
 * noise and stored under another name. Whether a damaged file opens is often left open: a refusal
 * must carry an error text, and a file that opens must reach its end within the length of the
 * original.
 */
#include "MediaTestUtil.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using plat::media::AudioDecoder;
using plat::media::VideoDecoder;
using testsupport::TempDir;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Bytes in the middle of a file replaced by noise, the header left intact.
std::string Scrambled(std::string bytes, unsigned seed) {
  std::mt19937 rng(seed);
  // Each step moves on by 1 to 64 bytes, so the noise is scattered instead of solid. For 1000
  // bytes the changes fall between offsets 250 and 749; the size never changes.
  for (std::size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; i += 1 + rng() % 64)
    bytes[i] = static_cast<char>(rng() & 0xFF);
  return bytes;
}

}  // namespace

TEST(DamagedMedia, FilesThatAreNoMediaFailAtOpen) {
  TempDir dir;
  // The bytes of riff.wav are given with their length, 16, because the text holds zero bytes at
  // which a plain literal would be cut off.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.ogg", ""},
      {"noise.mp3", RandomBytes(65536, 1)},
      {"noise.wmv", RandomBytes(200000, 2)},
      {"noise.flac", RandomBytes(3000, 3)},
      {"text.wav", "RIFF is not enough: this is a text file.\n"},
      {"riff.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16)},
      {"ini.avi", "[Section]\nKey=Value\n"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, as the checks are shared by all cases.
    SCOPED_TRACE(c.name);
    std::string path = dir.Write(c.name, c.bytes);
    AudioDecoder audio;
    EXPECT_FALSE(audio.Open(path));
    EXPECT_FALSE(audio.Error().empty());
    EXPECT_FALSE(audio.IsOpen());
    VideoDecoder video;
    EXPECT_FALSE(video.Open(path));
    EXPECT_FALSE(video.Error().empty());
    EXPECT_FALSE(video.IsOpen());
  }
}

TEST(DamagedMedia, MissingFileOrFolderFailsAtOpen) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() + "/folder.ogg");
  // The last path is the empty string, which has to fail like a missing file.
  for (std::string path : {dir.Path() + "/missing.ogg", dir.Path() + "/folder.ogg", std::string()}) {
    AudioDecoder audio;
    EXPECT_FALSE(audio.Open(path));
    EXPECT_FALSE(audio.Error().empty());
    VideoDecoder video;
    EXPECT_FALSE(video.Open(path));
  }
}

// A song cut off plays what is left (the first half of the file holds well
// over a quarter of the song, whatever the headers take); very short
// remainders may fail at open instead, never later.
TEST(DamagedMedia, TruncatedSongEndsEarlyOrFails) {
  TempDir dir;
  const double seconds = 8.0;
  for (const char* name : {"t.flac", "t.ogg", "t.wav", "t.mka"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteToneSong(path, seconds, 440.0, 44100));
    std::string whole = dir.Read(name);
    // The share of the file's bytes that is kept, counted from its start.
    for (double part : {0.5, 0.1, 0.01}) {
      SCOPED_TRACE(part);
      std::string cut = dir.Write(std::string("cut_") + name,
                                  whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * part)));
      AudioDecoder dec;
      if (!dec.Open(cut)) {
        // Half a file has to open; only the 0.1 and 0.01 cuts may be refused.
        EXPECT_NE(part, 0.5);
        EXPECT_FALSE(dec.Error().empty());
        continue;
      }
      auto pcm = mediatest::ReadAll(dec);
      EXPECT_TRUE(dec.AtEnd());
      // The samples of both channels are counted together, hence the division by 2: the whole 8
      // second song would be 705600 values.
      double played = static_cast<double>(pcm.size()) / 2 / 44100;
      // The share of bytes only roughly equals the share of time, so 0.1 s is allowed on top: 4.1
      // s for the half, 0.9 s for the tenth.
      EXPECT_LT(played, seconds * part + 0.1);
      if (part == 0.5) {
        EXPECT_GT(played, seconds / 4);
      }
    }
  }
}

// Noise over the middle half of a song: the demuxer and decoder skip what
// they cannot use; the song either fails at open or plays at least its
// undamaged start, and never longer than it is.
TEST(DamagedMedia, ScrambledSongPlaysThroughWithoutCrash) {
  TempDir dir;
  for (const char* name : {"s.flac", "s.ogg", "s.mka"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteToneSong(path, 8.0, 440.0, 44100));
    std::string whole = dir.Read(name);
    // Counts the seeds whose file opened. Without the check after the loop, a format that refused
    // all four would pass unnoticed.
    int played = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(seed);
      std::string damaged = dir.Write(std::string("d_") + name, Scrambled(whole, seed));
      AudioDecoder dec;
      if (!dec.Open(damaged)) {
        EXPECT_FALSE(dec.Error().empty());
        continue;
      }
      ++played;
      auto pcm = mediatest::ReadAll(dec);
      EXPECT_TRUE(dec.AtEnd());
      // At least half a second, 22050 samples per channel, must come out; the untouched first
      // quarter of the file leaves ample margin for that.
      EXPECT_GT(pcm.size() / 2, 44100u / 2);
      // The limit of 9 seconds for an 8 second song allows some padding but catches sound that is
      // repeated or made up.
      EXPECT_LT(pcm.size() / 2, 44100u * 9);
    }
    EXPECT_GT(played, 0);
  }
}

TEST(DamagedMedia, TruncatedOrScrambledVideoEndsWithoutCrash) {
  TempDir dir;
  for (const char* name : {"v.avi", "v.mkv", "v.wmv"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteTestVideo(path, 1.0, 96, 64, 20, 440.0));
    std::string whole = dir.Read(name);
    // Half the file, a stub of 600 bytes that may hold little more than headers, and two different
    // noise patterns.
    std::string variants[] = {whole.substr(0, whole.size() / 2), whole.substr(0, 600), Scrambled(whole, 7),
                              Scrambled(whole, 8)};
    for (const auto& bytes : variants) {
      std::string damaged = dir.Write(std::string("d_") + name, bytes);
      VideoDecoder dec;
      plat::media::PcmFormat out;
      if (!dec.Open(damaged, &out)) {
        EXPECT_FALSE(dec.Error().empty());
        continue;
      }
      std::vector<std::uint8_t> pixels(96 * 64 * 4);
      int frames = 0;
      // The cap ends the loop if a damaged file keeps yielding pictures; the count then fails the
      // check for 20 below.
      while (dec.ReadFrame() && frames < 100) {
        EXPECT_TRUE(dec.CopyFrame(pixels.data(), 96 * 4, 96, 64, pixels.size()));
        ++frames;
      }
      // One second at 20 frames per second was written, so damage may lose pictures but not add
      // any.
      EXPECT_LE(frames, 20);
      EXPECT_TRUE(dec.AtEnd());
      if (dec.HasAudio()) {
        auto pcm = mediatest::ReadAll(dec.Audio());
        // The sound track is one second long as well; up to two are tolerated.
        EXPECT_LT(pcm.size() / 2, 44100u * 2);
      }
    }
  }
}

TEST(DamagedMedia, WriterRefusesBadRequestsAndLeavesNoFile) {
  TempDir dir;
  std::string error;
  // In turn: no duration, a tone above half the sample rate (30000 against 22050), a rate of 100,
  // an unknown extension, and an extension for pictures.
  struct Case {
    const char* name;
    double seconds, frequency;
    int rate;
  } songs[] = {
      {"a.flac", 0.0, 440.0, 44100}, {"b.flac", 1.0, 30000.0, 44100}, {"c.flac", 1.0, 440.0, 100},
      {"d.unknownext", 1.0, 440.0, 44100}, {"e.png", 1.0, 440.0, 44100},
  };
  for (const auto& s : songs) {
    SCOPED_TRACE(s.name);
    // Cleared for each case, so that a message left by the one before can't satisfy the check.
    error.clear();
    EXPECT_FALSE(plat::media::WriteToneSong(dir.Path() + "/" + s.name, s.seconds, s.frequency, s.rate, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/" + s.name));
  }
  // The first four break one picture parameter each: an odd width, an odd height, a width of 8192,
  // and no frames per second.
  struct VideoCase {
    const char* name;
    int width, height, fps;
  } videos[] = {
      {"a.avi", 15, 16, 10}, {"b.avi", 16, 17, 10}, {"c.avi", 8192, 64, 10}, {"d.avi", 64, 64, 0},
      {"e.wav", 64, 64, 10},  // a sound-only container takes no pictures
  };
  for (const auto& v : videos) {
    SCOPED_TRACE(v.name);
    error.clear();
    EXPECT_FALSE(plat::media::WriteTestVideo(dir.Path() + "/" + v.name, 1.0, v.width, v.height, v.fps, 0.0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/" + v.name));
  }
  // A folder that does not exist.
  EXPECT_FALSE(plat::media::WriteToneSong(dir.Path() + "/no/such/x.flac", 1.0, 440.0, 44100, &error));
}
