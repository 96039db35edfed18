/*
 * Writes tones of known length and pitch, decodes them with AudioDecoder and measures the samples
 * that come back. The usual path is WriteToneSong into a TempDir, Open, ReadAll until Read returns
 * 0, then the frame count against the length and ToneFrequency against the pitch. Without a
 * PcmFormat the output is 44100 Hz stereo whatever the source, hence the divisions by 2 and 44100.
 * MakeWav supplies mono, 8 bit and unusual-rate sources byte by byte. Other tests cover seeking,
 * reopening, refused formats and decoding on two threads.
 */
#include "MediaTestUtil.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

using plat::media::AudioDecoder;
using plat::media::PcmFormat;
using testsupport::TempDir;

TEST(ToneSong, DecodesBackToItsLengthAndPitch) {
  TempDir dir;
  struct Case {
    const char* name;
    int rate;
    double seconds;
    double frequency;
  } cases[] = {
      {"song.flac", 44100, 2.0, 440.0},
      {"song.ogg", 44100, 2.5, 1000.0},
      {"song.wav", 22050, 1.0, 300.0},
      {"Song.MKA", 48000, 1.5, 660.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path() + "/" + c.name;
    std::string error;
    ASSERT_TRUE(plat::media::WriteToneSong(path, c.seconds, c.frequency, c.rate, &error)) << error;
    AudioDecoder dec;
    ASSERT_TRUE(dec.Open(path)) << dec.Error();
    EXPECT_EQ(dec.SourceSampleRate(), c.rate);
    EXPECT_EQ(dec.SourceChannels(), 2);
    EXPECT_NEAR(dec.DurationSeconds(), c.seconds, 0.05);
    auto pcm = mediatest::ReadAll(dec);
    EXPECT_TRUE(dec.AtEnd());
    EXPECT_FALSE(dec.Failed());
    double frames = static_cast<double>(pcm.size()) / 2;
    EXPECT_NEAR(frames / 44100.0, c.seconds, 0.05);
    // Counts output frames, not source frames: the 22050 Hz song of one second ends near 44100.
    EXPECT_EQ(dec.FramesRead(), static_cast<std::int64_t>(pcm.size() / 2));
    EXPECT_NEAR(mediatest::ToneFrequency(pcm, 2, 0, 44100), c.frequency, c.frequency * 0.01);
    EXPECT_NEAR(mediatest::ToneFrequency(pcm, 2, 1, 44100), c.frequency, c.frequency * 0.01);
    // Half of full scale, give or take the codec.
    int peak = 0;
    for (auto s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    // 0.5 * 32768 = 16384; about a tenth either way is allowed for lossy codecs.
    EXPECT_NEAR(peak, 16384, 1600);
    EXPECT_EQ(dec.Read(pcm.data(), 4096), 0u);
  }
}

TEST(ToneSong, ConvertsToTheRequestedOutputFormat) {
  TempDir dir;
  std::string path = dir.Path() + "/tone.flac";
  ASSERT_TRUE(plat::media::WriteToneSong(path, 1.0, 500.0, 44100));
  struct Case {
    int rate, channels;
  } cases[] = {{44100, 2}, {22050, 2}, {48000, 1}, {8000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz x " << c.channels);
    AudioDecoder dec;
    ASSERT_TRUE(dec.Open(path, PcmFormat{c.rate, c.channels})) << dec.Error();
    EXPECT_EQ(dec.OutputFormat().BlockAlign(), 2 * c.channels);
    // The song lasts one second, so its frame count equals the output rate: about 8000 at 8000 Hz.
    EXPECT_NEAR(static_cast<double>(dec.DurationFrames()), c.rate, c.rate * 0.01);
    // Room for 1000 whole frames: 4000 bytes in stereo, 2000 in mono.
    auto pcm = mediatest::ReadAll(dec, 1000 * c.channels * 2);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / c.channels, c.rate, c.rate * 0.01);
    EXPECT_NEAR(mediatest::ToneFrequency(pcm, c.channels, 0, c.rate), 500.0, 5.0);
  }
}

TEST(ToneSong, ReadGivesWholeFramesOnly) {
  TempDir dir;
  std::string path = dir.Path() + "/tone.wav";
  ASSERT_TRUE(plat::media::WriteToneSong(path, 0.5, 440.0, 44100));
  AudioDecoder dec;
  ASSERT_TRUE(dec.Open(path));
  std::int16_t buf[8];
  // A stereo frame takes 4 bytes. 3 bytes hold none, and the 0 returned is the same value as at
  // the end of the song; 7 bytes hold one and 16 hold four, which makes the five frames counted
  // below.
  EXPECT_EQ(dec.Read(buf, 3), 0u);
  EXPECT_EQ(dec.Read(buf, 7), 4u);
  EXPECT_EQ(dec.Read(buf, 16), 16u);
  EXPECT_EQ(dec.FramesRead(), 5);
  EXPECT_EQ(dec.Read(nullptr, 16), 0u);
}

TEST(ToneSong, SeekToStartRepeatsTheSamples) {
  TempDir dir;
  for (const char* name : {"a.flac", "b.ogg", "c.wav"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(plat::media::WriteToneSong(path, 1.0, 440.0, 44100));
    AudioDecoder dec;
    ASSERT_TRUE(dec.Open(path));
    std::vector<std::int16_t> first(20000), again(20000);
    ASSERT_EQ(dec.Read(first.data(), first.size() * 2), first.size() * 2);
    // Runs the decoder to its end; only the position matters, the samples are dropped.
    mediatest::ReadAll(dec);
    ASSERT_TRUE(dec.AtEnd());
    ASSERT_TRUE(dec.SeekToStart()) << dec.Error();
    EXPECT_FALSE(dec.AtEnd());
    EXPECT_EQ(dec.FramesRead(), 0);
    ASSERT_EQ(dec.Read(again.data(), again.size() * 2), again.size() * 2);
    // Exact equality, for the lossy file too: codec or resampler state left over from the end of
    // the song would alter the first samples.
    EXPECT_EQ(first, again);
  }
}

TEST(ToneSong, CloseAndReopen) {
  TempDir dir;
  std::string a = dir.Path() + "/a.flac", b = dir.Path() + "/b.flac";
  ASSERT_TRUE(plat::media::WriteToneSong(a, 0.5, 440.0, 44100));
  ASSERT_TRUE(plat::media::WriteToneSong(b, 1.0, 880.0, 44100));
  AudioDecoder dec;
  ASSERT_TRUE(dec.Open(a));
  ASSERT_TRUE(dec.Open(b));  // replaces the first
  // The second song's length; the first lasts only 0.5 s.
  EXPECT_NEAR(dec.DurationSeconds(), 1.0, 0.05);
  dec.Close();
  EXPECT_FALSE(dec.IsOpen());
  // A closed decoder counts as at its end and reads 0 bytes, so a loop like ReadAll stops at once.
  EXPECT_TRUE(dec.AtEnd());
  std::int16_t buf[4];
  EXPECT_EQ(dec.Read(buf, sizeof buf), 0u);
  EXPECT_FALSE(dec.SeekToStart());
}

TEST(ToneSong, OpensGamePathsInAnyCaseAndSeparator) {
  TempDir dir;
  // Puts the folder in place for the song written next; the text file itself is not used again.
  dir.Write("MyMusic/Album One/x.txt", "");
  ASSERT_TRUE(plat::media::WriteToneSong(dir.Path() + "/MyMusic/Album One/Track 01.flac", 0.5, 440.0, 44100));
  AudioDecoder dec;
  // Only the part below the temporary directory changes its case and separators. On a
  // case-sensitive file system this opens only if the decoder looks the real names up.
  EXPECT_TRUE(dec.Open(dir.Path() + "\\mymusic\\ALBUM ONE\\track 01.FLAC")) << dec.Error();
  EXPECT_EQ(dec.CodecName(), "flac");
}

TEST(ToneSong, SoundTrackOfAVideoPlaysAsMusic) {
  TempDir dir;
  std::string path = dir.Path() + "/clip.wmv";
  ASSERT_TRUE(plat::media::WriteTestVideo(path, 1.0, 64, 48, 10, 660.0));
  AudioDecoder dec;
  ASSERT_TRUE(dec.Open(path)) << dec.Error();
  EXPECT_EQ(dec.CodecName(), "wmav2");
  auto pcm = mediatest::ReadAll(dec);
  EXPECT_NEAR(static_cast<double>(pcm.size()) / 2 / 44100, 1.0, 0.1);
  EXPECT_NEAR(mediatest::ToneFrequency(pcm, 2, 0, 44100), 660.0, 7.0);
}

TEST(ToneSong, RefusesOutputFormatsTheBufferCannotHold) {
  TempDir dir;
  std::string path = dir.Path() + "/tone.flac";
  ASSERT_TRUE(plat::media::WriteToneSong(path, 0.2, 440.0, 44100));
  // The song itself is good, so each refusal comes from the format alone: no channels, three
  // channels, or a rate that is zero, negative or far too high.
  for (PcmFormat f : {PcmFormat{44100, 0}, PcmFormat{44100, 3}, PcmFormat{0, 2}, PcmFormat{-44100, 2}, PcmFormat{10000000, 2}}) {
    AudioDecoder dec;
    EXPECT_FALSE(dec.Open(path, f)) << f.sampleRate << " x " << f.channels;
    EXPECT_FALSE(dec.Error().empty());
  }
}

// The music thread decodes while the main thread decodes a video: separate
// decoders share nothing.
TEST(ToneSong, DecodersOnTwoThreadsGiveTheSameResult) {
  TempDir dir;
  std::string a = dir.Path() + "/a.ogg", b = dir.Path() + "/b.flac";
  ASSERT_TRUE(plat::media::WriteToneSong(a, 3.0, 440.0, 44100));
  ASSERT_TRUE(plat::media::WriteToneSong(b, 3.0, 550.0, 32000));
  // Each call has a decoder of its own. A failed open gives an empty vector, so the references are
  // checked for content first; otherwise two failures would compare as equal.
  auto decode = [](const std::string& path) {
    AudioDecoder dec;
    return dec.Open(path) ? mediatest::ReadAll(dec, 4096) : std::vector<std::int16_t>{};
  };
  auto refA = decode(a), refB = decode(b);
  ASSERT_FALSE(refA.empty());
  ASSERT_FALSE(refB.empty());
  std::vector<std::int16_t> gotA, gotB;
  // The thread writes only gotA and the main thread only gotB. gotA may be read only after the
  // join.
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) gotA = decode(a);
  });
  for (int i = 0; i < 3; ++i) gotB = decode(b);
  t.join();
  EXPECT_EQ(gotA, refA);
  EXPECT_EQ(gotB, refB);
}

namespace {

// A plain PCM WAV file built by hand: the layout is fixed by the format.
std::string MakeWav(int rate, int channels, int bits, double seconds, double frequency) {
  int frames = static_cast<int>(rate * seconds);
  int block = channels * bits / 8;
  std::string data;
  for (int i = 0; i < frames; ++i) {
    double v = 0.5 * std::sin(2.0 * 3.14159265358979 * frequency * i / rate);
    // Each channel gets the same value, which the left-right comparison in the test below relies
    // on.
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        // 8 bit WAV samples are unsigned around 128: the peaks of 0.5 and -0.5 become 192 and 64.
        data += static_cast<char>(static_cast<std::uint8_t>(128 + std::lrint(v * 127)));
      } else {
        // 16 bit samples are signed and stored low byte first.
        auto s = static_cast<std::int16_t>(std::lrint(v * 32767));
        data += static_cast<char>(s & 0xFF);
        data += static_cast<char>((s >> 8) & 0xFF);
      }
    }
  }
  // Shifts give little-endian bytes whatever the byte order of the machine.
  auto u32 = [](std::uint32_t x) {
    return std::string{static_cast<char>(x), static_cast<char>(x >> 8), static_cast<char>(x >> 16), static_cast<char>(x >> 24)};
  };
  auto u16 = [](std::uint16_t x) { return std::string{static_cast<char>(x), static_cast<char>(x >> 8)}; };
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's head make 36. One second of 11025 Hz mono at 16 bit has 22050 data bytes,
  // so it reads 22086. The format tag 1 means plain PCM.
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
         u16(static_cast<std::uint16_t>(channels)) + u32(static_cast<std::uint32_t>(rate)) +
         u32(static_cast<std::uint32_t>(rate * block)) + u16(static_cast<std::uint16_t>(block)) +
         u16(static_cast<std::uint16_t>(bits)) + "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
}

}  // namespace

TEST(ToneSong, MonoAndLowRateSourcesFillBothChannels) {
  TempDir dir;
  struct Case {
    int rate, channels, bits;
  } cases[] = {{11025, 1, 16}, {22050, 1, 8}, {8000, 2, 16}, {96000, 2, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bit");
    std::string path = dir.Write("hand.wav", MakeWav(c.rate, c.channels, c.bits, 1.0, 300.0));
    AudioDecoder dec;
    ASSERT_TRUE(dec.Open(path)) << dec.Error();
    EXPECT_EQ(dec.SourceSampleRate(), c.rate);
    EXPECT_EQ(dec.SourceChannels(), c.channels);
    auto pcm = mediatest::ReadAll(dec);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 2, 44100.0, 50.0);
    EXPECT_NEAR(mediatest::ToneFrequency(pcm, 2, 0, 44100), 300.0, 3.0);
    int worst = 0;
    // Compares left and right of each frame. A difference of 1 is allowed for rounding; a mono
    // source left in one channel only would show thousands.
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) worst = std::max(worst, std::abs(pcm[i] - pcm[i + 1]));
    EXPECT_LE(worst, 1);
  }
}
