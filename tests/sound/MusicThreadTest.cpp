// The music thread on the hand-driven sound device: start and stop, songs
// decoded into the music buffer at their full length, the volume hand-over,
// files that do not play, and the engine commands.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "SoundTestSupport.h"
#include "platform/WindowInternal.h"
#include "platform/media/MediaWriter.h"
#include "sound/MusicThread.h"
#include "sound/MusicThreadInternal.h"
#include "sound/Playlist.h"
#include "sound/SoundtrackScan.h"
#include "support/FakeConsole.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::FakeConsole;

std::int64_t MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

class MusicThreadFixture : public soundtest::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    // The device runs at the music's rate, so buffer frames and device frames are the same.
    plat::UseManualSoundDevice(kMusicRate, kPeriod);
    Init(false, kMusicRate);
    ConfigSettings.MusicEnable = 1;
    ResetPlaylist();
    SetMusicGainSource(nullptr);
    SetMusicDataSet(&dataSet);
  }
  void TearDown() override {
    StopMusicThread();
    SetMusicDataSet(nullptr);
    SetMusicGainSource(nullptr);
    ResetPlaylist();
    ConfigSettings.MusicEnable = 1;
    SoundFixture::TearDown();
  }

  // A generated song below MyMusic; returns its game path.
  std::string Song(const std::string& name, double seconds, int rate = 44100, double frequency = 440.0) {
    std::filesystem::create_directories(std::filesystem::path(dir->Path() + "/MyMusic/" + name).parent_path());
    std::string error;
    EXPECT_TRUE(plat::media::WriteToneSong(dir->Path() + "/MyMusic/" + name, seconds, frequency, rate, &error))
        << error;
    std::string path = "MyMusic\\" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  void Table(int id, const std::vector<std::string>& files) {
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(dataSet, id);
    for (int c : {kSoundtrackColumnAlbum, kSoundtrackColumnFile}) {
      VGK::CNDColumn& column = VGK::ColumnMapAt(t, c);
      VGK::SetRowCount(column, static_cast<int>(files.size()) + 1);
      VGK::SetVariantString(column.Cells[0], "");
      for (std::size_t i = 0; i < files.size(); ++i)
        VGK::SetVariantString(column.Cells[i + 1], c == kSoundtrackColumnFile ? files[i].c_str() : "MyMusic");
    }
  }
  // Lets the device play (about ten times faster than real time) until pred holds.
  template <typename Pred>
  bool PumpUntil(Pred pred, int timeoutMs = 10000) {
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < timeoutMs) {
      if (pred()) return true;
      plat::PumpSoundDevice(2205, nullptr);
      testsupport::SleepMs(5);
    }
    return pred();
  }
  LONG BufferVolume() {
    IDirectSoundBuffer8* b = MusicState.buffer;
    LONG v = 1;
    if (b) b->GetVolume(&v);
    return v;
  }

  VGK::CQ_NDDataSet dataSet;
};

TEST_F(MusicThreadFixture, StopWithoutAThreadReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  StopMusicThread();
  StopMusicThread();
  EXPECT_LT(MsSince(start), 50);
  EXPECT_FALSE(IsMusicThreadAlive());
}

TEST_F(MusicThreadFixture, NoThreadWithoutSoundOrMusic) {
  Table(kSoundtrackTable, {Song("a.flac", 0.5)});
  struct Case {
    std::uint8_t sound, music;
  } cases[] = {{0, 1}, {1, 0}, {0, 0}};
  for (const auto& c : cases) {
    ConfigSettings.SoundEnable = c.sound;
    ConfigSettings.MusicEnable = c.music;
    EXPECT_FALSE(StartMusicThread());
    EXPECT_FALSE(IsMusicThreadAlive());
    EXPECT_FALSE(MusicState.thread);
  }
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.MusicEnable = 1;
}

TEST_F(MusicThreadFixture, PlaysIntoTheDeviceAndStopsWithinABoundedTime) {
  Table(kSoundtrackTable, {Song("tone.flac", 2.0)});
  ASSERT_TRUE(StartMusicThread());
  EXPECT_FALSE(StartMusicThread());  // one thread at a time
  ASSERT_TRUE(PumpUntil([] { return MusicState.framesWritten > 44100; }));
  // The song is heard: a 440 Hz tone at half scale, times the start volume (0.6 x 0.66).
  std::vector<std::int16_t> out(2 * 44100);
  ASSERT_TRUE(plat::PumpSoundDevice(44100, out.data()));
  int peak = 0;
  for (auto s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 4000);
  EXPECT_LT(peak, 9000);

  const auto start = std::chrono::steady_clock::now();
  StopMusicThread();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(IsMusicThreadAlive());
  EXPECT_FALSE(MusicState.thread);
  EXPECT_EQ(MusicState.buffer.load(), nullptr);
  // Started again, it plays again.
  ASSERT_TRUE(StartMusicThread());
  EXPECT_TRUE(PumpUntil([] { return MusicState.tracksOpened >= 1; }));
}

TEST_F(MusicThreadFixture, StopRightAfterStartWaitsForTheThread) {
  Table(kSoundtrackTable, {Song("tone.ogg", 1.0)});
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(StartMusicThread());
    StopMusicThread();
    EXPECT_FALSE(IsMusicThreadAlive());
    EXPECT_EQ(MusicState.buffer.load(), nullptr);
  }
}

TEST_F(MusicThreadFixture, SongsDecodeIntoTheBufferAtTheirFullLength) {
  struct Case {
    const char* name;
    double seconds;
    int rate;
  } cases[] = {{"a.flac", 1.0, 44100},
               {"b.ogg", 2.5, 44100},
               {"c.wav", 1.0, 22050},
               {"d.flac", 0.7, 48000},
               {"Sample Album/02 Middle Tone.ogg", 3.0, 44100}};  // as the sample content has it
  ASSERT_TRUE(CreateMusicBuffer());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MusicDecoder decoder;
    ASSERT_TRUE(OpenMusicDecoder(decoder, Song(c.name, c.seconds, c.rate)));
    int passes = 0;
    while (StreamMusic(decoder) && passes++ < 1000) plat::PumpSoundDevice(4410, nullptr);
    EXPECT_FALSE(decoder.stream.Failed());
    EXPECT_NEAR(static_cast<double>(decoder.frames) / 44100.0, c.seconds, 0.02);
  }
  ReleaseMusicBuffer();
}

TEST_F(MusicThreadFixture, NewMusicDecoderOpensOrGivesNull) {
  MusicDecoder* decoder = NewMusicDecoder(Song("n.ogg", 0.5, 44100));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->frames, 0);
  FreeMusicDecoder(decoder);
  EXPECT_EQ(NewMusicDecoder("fehlt.ogg"), nullptr);
  EXPECT_EQ(NewMusicDecoder(""), nullptr);
}

TEST_F(MusicThreadFixture, TheThreadReportsTheLengthOfEachSongItPlayed) {
  Table(kSoundtrackTable, {Song("short.flac", 0.5)});
  ASSERT_TRUE(StartMusicThread());
  ASSERT_TRUE(PumpUntil([] { return MusicState.tracksFinished >= 2; }));
  EXPECT_EQ(MusicState.lastTrackFrames.load(), 22050);
  EXPECT_EQ(MusicState.openFailures.load(), 0);
}

// Frames land 5120 frames ahead of the play cursor, wrap at the end of the
// buffer, and never overwrite what has not been played yet.
TEST_F(MusicThreadFixture, WritesStartAheadOfThePlayCursorAndWrap) {
  ASSERT_TRUE(CreateMusicBuffer());
  IDirectSoundBuffer8* b = MusicState.buffer;
  ASSERT_TRUE(plat::PumpSoundDevice(125000, nullptr));
  std::vector<std::int16_t> block(2 * 2048);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i + 1);
  ASSERT_TRUE(WriteMusicData(static_cast<std::int32_t>(block.size() * 2), block.data()));
  EXPECT_EQ(MusicState.writePosition, (125000 + 5120 + 2048) % kMusicBufferFrames);
  auto frameAt = [&](int frame) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    std::int16_t left = 0;
    if (b->Lock(static_cast<DWORD>(frame) * 4, 4, &p1, &n1, &p2, &n2, 0) == DS_OK) {
      left = *static_cast<std::int16_t*>(p1);
      b->Unlock(p1, n1, p2, n2);
    }
    return left;
  };
  const int first = 125000 + 5120;  // 130120: 952 frames before the end
  EXPECT_EQ(frameAt(first), 1);
  EXPECT_EQ(frameAt(kMusicBufferFrames - 1), 2 * (kMusicBufferFrames - 1 - first) + 1);
  EXPECT_EQ(frameAt(0), 2 * (kMusicBufferFrames - first) + 1);
  EXPECT_EQ(frameAt(2047 - (kMusicBufferFrames - first)), 2 * 2047 + 1);

  // Now the room is what lies between the last write and the play cursor.
  const std::int32_t room = (125000 - MusicState.writePosition + kMusicBufferFrames) % kMusicBufferFrames;
  std::vector<std::int16_t> big(static_cast<std::size_t>(room + 1) * 2);
  EXPECT_FALSE(WriteMusicData(static_cast<std::int32_t>(big.size() * 2), big.data()));
  EXPECT_FALSE(WriteMusicData(3, block.data()));  // less than one frame
  EXPECT_FALSE(WriteMusicData(8, nullptr));
  ReleaseMusicBuffer();
  EXPECT_FALSE(WriteMusicData(8, block.data()));  // no buffer
}

TEST_F(MusicThreadFixture, VolumeIsHandedToTheThread) {
  float factor = 1.0f;
  SetMusicGainSource(&factor);
  Table(kSoundtrackTable, {Song("tone.flac", 1.0)});
  ASSERT_TRUE(StartMusicThread());
  EXPECT_EQ(CurrentMusicVolume(), -360);  // GainToVolumeDb(0.66)
  ASSERT_TRUE(PumpUntil([&] { return BufferVolume() == -360; }));
  HandOverMusicVolume(-10000);
  ASSERT_TRUE(PumpUntil([&] { return BufferVolume() == -10000; }));
  // An unchanged value hands nothing over.
  ASSERT_TRUE(PumpUntil([] { return MusicState.volumeChanged == 0; }));
  HandOverMusicVolume(-10000);
  EXPECT_EQ(MusicState.volumeChanged.load(), 0);
  factor = 0.5f;
  UpdateMusicVolume();
  EXPECT_EQ(CurrentMusicVolume(), -962);  // 1000 x log10(0.33 x 0.33) = -962.9, truncated
  ASSERT_TRUE(PumpUntil([&] { return BufferVolume() == -962; }));
}

TEST_F(MusicThreadFixture, DamagedAndMissingFilesAreSkippedWithALogLine) {
  FakeConsole console;
  ASSERT_TRUE(console.Bound());
  File("MyMusic/broken.mp3", std::string(5000, '\x5a'));
  Table(kSoundtrackTable, {"MyMusic\\broken.mp3", "MyMusic\\missing.ogg", Song("good.flac", 0.4)});
  ASSERT_TRUE(StartMusicThread());
  ASSERT_TRUE(PumpUntil([] { return MusicState.tracksFinished >= 1 && MusicState.openFailures >= 2; }));
  EXPECT_EQ(MusicState.lastTrackFrames.load(), 17640);
  StopMusicThread();
  const std::string log = console.DrainText();
  EXPECT_NE(log.find("MusicThread: cannot play 'MyMusic\\broken.mp3'"), std::string::npos) << log;
  EXPECT_NE(log.find("MusicThread: cannot play 'MyMusic\\missing.ogg'"), std::string::npos) << log;
}

TEST_F(MusicThreadFixture, TooManyFailuresEndTheThreadUntilItIsStopped) {
  struct Case {
    std::vector<std::string> files;
    int failures;  // more than twice the play list
  } cases[] = {{{}, 1}, {{"MyMusic\\none.mp3"}, 3}, {{"MyMusic\\x.mp3", "MyMusic\\y.wav"}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    ResetPlaylist();
    Table(kSoundtrackTable, c.files);
    ASSERT_TRUE(StartMusicThread());
    ASSERT_TRUE(PumpUntil([] { return !IsMusicThreadAlive(); }));
    EXPECT_EQ(MusicState.openFailures.load(), c.failures);
    // The ended thread keeps its handle: no second thread until it is stopped.
    EXPECT_FALSE(StartMusicThread());
    StopMusicThread();
  }
}

// The thread plays from its own copy of the tables: the front end may rescan
// or drop them while the music plays.
TEST_F(MusicThreadFixture, ChangingTheTablesWhilePlayingIsSafe) {
  Table(kSoundtrackTable, {Song("a.flac", 0.3), Song("b.flac", 0.3)});
  ASSERT_TRUE(StartMusicThread());
  ASSERT_TRUE(PumpUntil([] { return MusicState.tracksOpened >= 1; }));
  for (int i = 0; i < 20; ++i) {
    Table(kSoundtrackTable, {"MyMusic\\gone.mp3"});
    VGK::EraseTable(dataSet, kSoundtrackTable);
    testsupport::SleepMs(5);
    plat::PumpSoundDevice(4410, nullptr);
  }
  EXPECT_TRUE(PumpUntil([] { return MusicState.tracksFinished >= 3; }));
  EXPECT_EQ(MusicState.openFailures.load(), 0);
}

// From the folder to the device: the scan fills the play list, the command
// starts the thread, every listed song plays to its full length.
TEST_F(MusicThreadFixture, ScannedAlbumPlaysThroughTheThread) {
  Song("Sample Album/01 Low Tone.wav", 1.0, 44100, 220.0);
  Song("Sample Album/02 Middle Tone.ogg", 3.0, 44100, 440.0);
  Song("Sample Album/03 High Tone.flac", 1.0, 44100, 880.0);  // not a listed extension
  VGK::TableMapAt(dataSet, kSoundtrackTable);
  ScanSoundtracks(dataSet);
  ASSERT_EQ(VGK::FindTable(dataSet, kSoundtrackTable).GetDataRowCount(), 2);
  StartPlayListCommand();
  ASSERT_TRUE(PumpUntil([] { return MusicState.tracksFinished >= 3; }, 20000));
  EXPECT_EQ(MusicState.openFailures.load(), 0);
  for (std::int64_t frames : {MusicState.firstTrackFrames.load(), MusicState.lastTrackFrames.load()})
    EXPECT_TRUE(std::abs(frames - 44100) <= 441 || std::abs(frames - 132300) <= 441) << frames;
}

TEST_F(MusicThreadFixture, EngineCommandsStartStopAndForceATrack) {
  Table(kSoundtrackTable, {Song("list1.flac", 1.0), Song("list2.flac", 1.0)});
  Table(kForcedTrackTable, {Song("forced.flac", 0.25)});
  // Table 3, row 10, column 1 names the forced row.
  VGK::CNDColumn& c = VGK::ColumnMapAt(VGK::TableMapAt(dataSet, 3), 1);
  VGK::SetRowCount(c, 11);
  VGK::SetVariantInt(c.Cells[10], 1);

  StartPlayListCommand();
  EXPECT_TRUE(IsMusicThreadAlive());
  EXPECT_EQ(Playlist.size, 2);
  StopMusicCommand();
  EXPECT_FALSE(IsMusicThreadAlive());

  PlayTrackCommand();
  ASSERT_TRUE(PumpUntil([] { return MusicState.tracksFinished >= 2; }));
  // First the forced track (0.25 s), then the list again (1 s each).
  EXPECT_EQ(MusicState.firstTrackFrames.load(), 11025);
  EXPECT_EQ(MusicState.lastTrackFrames.load(), 44100);
  EXPECT_EQ(Playlist.forcedTrack.load(), 0);
  StopMusicCommand();
  EXPECT_FALSE(IsMusicThreadAlive());
}

}  // namespace
