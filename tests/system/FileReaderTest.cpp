/*
 * Checks sequential reading through a buffer: opening by name, reading in pieces, skipping, and
 * the checks that loaders make on counts. Each test writes its own files into a temporary folder
 * that is the current directory. The fixture closes the global FileReader after each test, so a
 * test may end with its file still open.
 */
#include "system/FileReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes. Without it, each 32 KB block
// would equal the one before, and a refill from the wrong place would go unnoticed; with it, byte
// 0 is 0 and byte 32768 is 130.
std::string Data(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

class FileReaderTest : public ::testing::Test {
 protected:
  // Must stay ahead of cwd_, whose initialiser uses its path. Members are destroyed in reverse, so
  // the folder goes last, after TearDown has closed the file.
  testsupport::TempDir dir_;
  testsupport::ScopedCwd cwd_{dir_.Path()};
  void TearDown() override { FileReaderClose(&FileReader); }
};

TEST_F(FileReaderTest, ShortFileDeliversWhatIsThereThenNothing) {
  dir_.Write("four.bin", "abcd");
  FileReaderRecord* r = FileReaderOpen("four.bin");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Size, 4u);
  char buf[10] = {};
  EXPECT_EQ(FileReaderRead(10, buf, r), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(FileReaderRead(10, buf, r), 0u);
  EXPECT_EQ(r->Position, 4u);
  EXPECT_EQ(r->Remaining, 0u);
  FileReaderClose(r);
}

TEST_F(FileReaderTest, ChunkedReadsAcrossBufferRefillsMatchTheFile) {
  const std::string data = Data(100000);  // three refills of 32 KB and a partial one
  dir_.Write("Models/Big.MOX", data);
  FileReaderRecord* r = FileReaderOpen("models\\big.mox");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->Buffer, nullptr);
  std::string got;
  // The first four pieces end at 4100, so the next one starts inside the buffer and crosses its
  // end at 32768. The 40000 piece crosses 65536, and the last finds only 23125 bytes left.
  const std::uint32_t pieces[] = {1, 3, 2047, 2049, 32768, 40000, 7, 100000};
  for (std::uint32_t n : pieces) {
    std::vector<char> buf(n);
    std::uint32_t k = FileReaderRead(n, buf.data(), r);
    got.append(buf.data(), k);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(r->Position, data.size());
  // The buffer stays for the next file.
  std::uint8_t* buffer = r->Buffer;
  FileReaderClose(r);
  dir_.Write("b.bin", "xyz");
  r = FileReaderOpen("b.bin");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Buffer, buffer);
}

TEST_F(FileReaderTest, SkipMovesOnAndStopsAtTheEnd) {
  const std::string data = Data(5000);
  dir_.Write("s.bin", data);
  FileReaderRecord* r = FileReaderOpen("s.bin");
  ASSERT_NE(r, nullptr);
  FileReaderSkip(3000, r);
  char c = 0;
  ASSERT_EQ(FileReaderRead(1, &c, r), 1u);
  EXPECT_EQ(c, data[3000]);
  // Only 1999 bytes are left after the 3000 skipped and the one read, so the skip is cut to the
  // end.
  FileReaderSkip(100000, r);
  EXPECT_EQ(r->Remaining, 0u);
  EXPECT_EQ(FileReaderRead(1, &c, r), 0u);
}

TEST_F(FileReaderTest, MissingFilesAndBadArguments) {
  EXPECT_EQ(FileReaderOpen("nothing.bin"), nullptr);
  EXPECT_EQ(FileReaderOpen(nullptr), nullptr);
  dir_.Write("Folder/x.bin", "x");
  EXPECT_EQ(FileReaderOpen("Folder"), nullptr);  // a directory is no content file
  char buf[4];
  EXPECT_EQ(FileReaderRead(4, buf, nullptr), 0u);
  FileReaderRecord* r = FileReaderOpen("Folder\\x.bin");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FileReaderRead(4, nullptr, r), 0u);
  FileReaderClose(nullptr);
}

TEST_F(FileReaderTest, FileThatShrankAfterOpeningFailsTheRead) {
  const std::string data = Data(70000);
  const std::string path = dir_.Write("shrink.bin", data);
  FileReaderRecord* r = FileReaderOpen("shrink.bin");
  ASSERT_NE(r, nullptr);
  std::vector<char> buf(40000);
  ASSERT_EQ(FileReaderRead(1000, buf.data(), r), 1000u);  // first 32 KB buffered
  // The file now ends exactly where the buffered part does, while the record still counts 69000
  // bytes as remaining.
  ASSERT_EQ(::truncate(path.c_str(), 32768), 0);
  // 31768 of these bytes are already buffered, yet the result is 0 and not a partial count: a
  // short result is kept for the expected end of the file.
  EXPECT_EQ(FileReaderRead(40000, buf.data(), r), 0u);
  EXPECT_EQ(r->Failed, 1);
  EXPECT_EQ(FileReaderRead(1, buf.data(), r), 0u);  // stays failed
}

TEST_F(FileReaderTest, OpeningWhileOpenClosesTheOlderFile) {
  dir_.Write("a.bin", "aaaa");
  dir_.Write("b.bin", "bbbb");
  ASSERT_NE(FileReaderOpen("a.bin"), nullptr);
  // The first file is deliberately not closed; the bytes read next must come from the second, with
  // nothing left over from the buffer.
  FileReaderRecord* r = FileReaderOpen("b.bin");
  ASSERT_NE(r, nullptr);
  char buf[4];
  ASSERT_EQ(FileReaderRead(4, buf, r), 4u);
  EXPECT_EQ(std::string(buf, 4), "bbbb");
}

TEST_F(FileReaderTest, CountChecksForLoaders) {
  dir_.Write("h.bin", std::string(100, 'h'));
  FileReaderRecord* r = FileReaderOpen("h.bin");
  ASSERT_NE(r, nullptr);
  // 25 items of 4 bytes fill the 100 remaining bytes exactly, which still fits; 26 would need 104.
  EXPECT_TRUE(FileReaderCountFits(r, 25, 4, "test"));
  EXPECT_FALSE(FileReaderCountFits(r, 26, 4, "test"));
  EXPECT_FALSE(FileReaderCountFits(r, 0xffffffffull, 0x100000001ull, "test"));  // no overflow
  EXPECT_FALSE(FileReaderCountFits(nullptr, 1, 1, "test"));
  char buf[200];
  EXPECT_TRUE(FileReaderReadExact(r, buf, 60, "test"));
  // Only 40 bytes are left after the first 60, and an exact read does not accept fewer than it
  // asked for.
  EXPECT_FALSE(FileReaderReadExact(r, buf, 60, "test"));
}

}  // namespace
