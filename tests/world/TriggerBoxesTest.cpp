// Trigger boxes: the file's record sizes by type, the point and key queries
// and the list's cursor.
#include "world/TriggerBoxes.h"

#include "world/LevelFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Parsed boxes end up in the global TriggerBoxList, so the list is emptied on both sides of a
// test; otherwise nodes and a cursor from one test would reach the next.
struct TriggerFixture : ::testing::Test {
  void SetUp() override { FreeTriggerBoxes(); }
  void TearDown() override { FreeTriggerBoxes(); }
  // Takes the boxes through the encoder and the parser, so the list holds only what the file
  // format stores for each type, not a copy of the input.
  static void Load(const std::vector<TriggerBox>& boxes) {
    const std::vector<std::uint8_t> bytes = EncodeTriggerFile(boxes);
    ParseTriggerFile(bytes.data(), bytes.size(), "test.trl");
  }
  // An unturned cube of side 10 that starts at the corner and extends in the positive directions.
  // The default key of -1 matches whatever key a query asks for.
  static TriggerBox UnitBox(int type, const Triple& corner, int key = -1) {
    return MakeTriggerBox(type, corner, Triple(10, 10, 10), 0.0f, key);
  }
};

TEST_F(TriggerFixture, PayloadSizeByType) {
  // The range runs past both ends of the valid types 0 to 23, as a type read from a file can be
  // any number.
  for (int type = -3; type < 40; ++type) {
    // The size leaves out the two-byte type in front of the payload. 72 is the common 68 plus
    // Value; 86 is 68 plus 18 bytes for Words and ShortValue.
    std::size_t expected = 68;
    if (type < 0 || type > 23) expected = 0;
    else if (type == 4 || type == 8 || type == 13 || type == 18 || type == 21) expected = 72;
    else if (type == 5 || type == 11) expected = 86;
    EXPECT_EQ(TriggerPayloadSize(type), expected) << type;
  }
}

TEST_F(TriggerFixture, EveryTypeReadsBackWithItsFields) {
  std::vector<TriggerBox> boxes;
  for (int type = 0; type < kTriggerTypeCount; ++type) {
    // The keys cycle through -1, 0 and 1, so the "any key" mark has to survive the file as a
    // negative number.
    TriggerBox b = UnitBox(type, Triple(static_cast<float>(type), 0, 0), type % 3 - 1);
    b.Link = 100 + type;
    // The optional fields are filled in for every type, though only some types store them; the
    // others must read back as zero.
    b.Value = 0x11000000u + static_cast<std::uint32_t>(type);
    b.Words[0] = 7;
    b.Words[3] = 9;
    b.ShortValue = -2;
    boxes.push_back(b);
  }
  Load(boxes);
  ASSERT_EQ(TriggerBoxList.Count, kTriggerTypeCount);
  int type = 0;
  for (TriggerBoxNode* n = TriggerBoxList.Head; n; n = n->Next, ++type) {
    const TriggerBox& b = n->Box;
    SCOPED_TRACE(type);
    EXPECT_EQ(b.Type, type);
    EXPECT_EQ(b.Link, 100 + type);
    EXPECT_EQ(b.Key, type % 3 - 1);
    EXPECT_EQ(b.Origin.x, static_cast<float>(type));
    EXPECT_FLOAT_EQ(b.Extents.y, 10.0f);  // stored in tenths, multiplied back
    const bool value = type == 4 || type == 8 || type == 13 || type == 18 || type == 21;
    const bool words = type == 5 || type == 11;
    EXPECT_EQ(b.Value, value ? 0x11000000u + static_cast<std::uint32_t>(type) : 0u);
    EXPECT_EQ(b.Words[3], words ? 9u : 0u);
    EXPECT_EQ(b.ShortValue, words ? -2 : 0);
  }
  EXPECT_EQ(TriggerBoxList.Tail->Box.Type, 23);
}

TEST_F(TriggerFixture, UnknownTypeHasNoPayload) {
  TriggerBox skipped;
  // Type 30 has a payload size of 0, so its record is a bare type. The parser must step over just
  // that, or the origin of the box after it would be read from the wrong place.
  skipped.Type = 30;
  Load({UnitBox(1, Triple(0, 0, 0)), skipped, UnitBox(2, Triple(5, 0, 0))});
  ASSERT_EQ(TriggerBoxList.Count, 2);
  EXPECT_EQ(TriggerBoxList.Head->Box.Type, 1);
  EXPECT_EQ(TriggerBoxList.Tail->Box.Type, 2);
  EXPECT_EQ(TriggerBoxList.Tail->Box.Origin.x, 5.0f);
}

TEST_F(TriggerFixture, DamagedFilesLeaveWhatWasWhole) {
  const std::vector<std::uint8_t> good = EncodeTriggerFile({UnitBox(1, Triple()), UnitBox(18, Triple())});
  struct Case {
    const char* Name;
    // Cut is the number of bytes kept from the front; Byte is then written at ByteAt. Cases that
    // only shorten the file rewrite the first byte with the 'G' it already has.
    std::size_t Cut;
    std::size_t ByteAt;
    std::uint8_t Byte;
    int Count;
  };
  const Case cases[] = {
      {"wrong magic", good.size(), 0, 'X', 0},
      {"wrong version", good.size(), 4, 2, 0},
      {"short header", 11, 0, 'G', 0},
      {"second record cut short: kept", good.size() - 1, 0, 'G', 2},
      {"second record's type alone", 12 + 2 + 68 + 2, 0, 'G', 1},
      {"repeated type differs", good.size(), 12 + 2, 3, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.Cut));
    bytes[c.ByteAt] = c.Byte;
    // There is no clearing between cases: each parse replaces the previous list, as the drop from
    // 2 boxes to 1 shows.
    ParseTriggerFile(bytes.data(), bytes.size(), c.Name);
    EXPECT_EQ(TriggerBoxList.Count, c.Count) << c.Name;
  }
}

// A record cut short at the end of the file is kept with the fields it got;
// the rest keep a new record's values.
TEST_F(TriggerFixture, ARecordCutShortKeepsWhatItGot) {
  TriggerBox lane = MakeTriggerBox(18, Triple(3, 4, 5), Triple(10, 20, 30), 0.0f, 2);
  lane.Link = 77;
  lane.Value = 0x5;
  const std::vector<std::uint8_t> good = EncodeTriggerFile({UnitBox(1, Triple()), lane});
  // 12 + 2 + 68 = 82, where the second record's type starts; its payload follows at 84.
  const std::size_t second = 12 + 2 + 68;  // header, first record
  struct Case {
    const char* what;
    std::size_t keep;  // bytes of the second record's payload
    // Which fields are expected to arrive. Key goes with link, since no case cuts between the two.
    bool extents, link, value;
  } cases[] = {
      {"value cut in half", 70, true, true, false},
      {"cut inside the link", 28, true, false, false},
      {"cut after the origin", 14, false, false, false},
  };
  for (const Case& c : cases) {
    // The extra 2 is the record's own type. With keep = 70 the file is 154 bytes long and holds
    // two of Value's four bytes; Value must then stay 0, not become a partly read number.
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(second + 2 + c.keep));
    ParseTriggerFile(bytes.data(), bytes.size(), c.what);
    ASSERT_EQ(TriggerBoxList.Count, 2) << c.what;
    const TriggerBox& b = TriggerBoxList.Tail->Box;
    EXPECT_EQ(b.Type, 18) << c.what;
    EXPECT_EQ(b.Origin, Triple(3, 4, 5)) << c.what;
    EXPECT_EQ(b.Extents, c.extents ? Triple(10, 20, 30) : Triple()) << c.what;
    EXPECT_EQ(b.Link, c.link ? 77 : -1) << c.what;
    EXPECT_EQ(b.Key, c.link ? 2 : -1) << c.what;
    EXPECT_EQ(b.Value, c.value ? 5u : 0u) << c.what;
  }
}

TEST_F(TriggerFixture, PointInBoxEdges) {
  // A box turned a quarter about the vertical: its first axis runs along -z.
  const TriggerBox turned = MakeTriggerBox(0, Triple(100, 0, 100), Triple(20, 10, 40), 1.5707964f);
  // Each axis is half open: 0 is inside and 10 is outside, so boxes set edge to edge do not both
  // claim a point on their shared face.
  const TriggerBox b = UnitBox(0, Triple(0, 0, 0));
  struct Case {
    const TriggerBox* Box;
    Triple P;
    bool Inside;
  };
  // The turned box covers x from 100 to 140 and z from 80 to 100: its extent of 20 runs along -z
  // and its extent of 40 along +x. Its test points stay off the faces, where rounding of the angle
  // could decide.
  const Case cases[] = {
      {&b, Triple(0, 0, 0), true},        // the origin corner is inside
      {&b, Triple(9.99f, 5, 5), true},
      {&b, Triple(10, 5, 5), false},      // origin + extent is outside
      {&b, Triple(5, 10, 5), false},
      {&b, Triple(5, 5, 10), false},
      {&b, Triple(-0.01f, 5, 5), false},
      {&turned, Triple(110, 5, 95), true},
      {&turned, Triple(110, 5, 105), false},
      {&turned, Triple(139, 5, 81), true},
      {&turned, Triple(141, 5, 95), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointInTriggerBox(*c.Box, c.P.x, c.P.y, c.P.z), c.Inside) << c.P.x << " " << c.P.y << " " << c.P.z;
  // The axis is the box's third one and its sign counts: +z for the unturned box, +x after the
  // quarter turn.
  EXPECT_TRUE(IsAlongTriggerBoxAxis(b, 0, 0, 1));
  EXPECT_FALSE(IsAlongTriggerBoxAxis(b, 0, 0, -1));
  EXPECT_FALSE(IsAlongTriggerBoxAxis(b, 1, 0, 0));
  EXPECT_TRUE(IsAlongTriggerBoxAxis(turned, 1, 0, 0));
}

TEST_F(TriggerFixture, FindNextByKeyInFileOrder) {
  // The type 2 box accepts any key but lies at x = 50, so the point (5, 5, 5) must never find it.
  Load({UnitBox(0, Triple(0, 0, 0), 3), UnitBox(1, Triple(0, 0, 0), -1), UnitBox(2, Triple(50, 0, 0), -1),
        UnitBox(4, Triple(0, 0, 0), 2)});
  struct Case {
    int Key;
    std::vector<int> Types;
  };
  // Only the low 16 bits of the key count: 0x10003 finds the same boxes as 3.
  const Case cases[] = {{3, {0, 1}}, {2, {1, 4}}, {7, {1}}, {0x10003, {0, 1}}};
  for (const Case& c : cases) {
    // The search starts with the box at the cursor itself and moves on after a match, so it has to
    // be set to the head before each run; it ends at null.
    TriggerBoxList.Cursor = TriggerBoxList.Head;
    std::vector<int> found;
    while (const TriggerBox* box = FindNextTriggerBox(5, 5, 5, c.Key)) found.push_back(box->Type);
    EXPECT_EQ(found, c.Types) << c.Key;
    EXPECT_EQ(TriggerBoxList.Cursor, nullptr);
  }
}

TEST_F(TriggerFixture, DrawingIterationAndValueQuery) {
  TriggerBox lanes = UnitBox(18, Triple(0, 0, 0), 1);
  lanes.Value = 6;
  TriggerBox anyKey = UnitBox(18, Triple(0, 0, 0));
  anyKey.Value = 9;
  Load({UnitBox(3, Triple()), lanes, anyKey});
  TriggerBoxList.Cursor = TriggerBoxList.Head;
  // NextTriggerBox advances before it returns, so the head has to be taken by hand first.
  std::vector<int> seen = {TriggerBoxList.Head->Box.Type};
  while (const TriggerBox* box = NextTriggerBox()) seen.push_back(box->Type);
  EXPECT_EQ(seen, (std::vector<int>{3, 18, 18}));
  // The value query starts from the head again, passes over the type 3 box although it contains
  // the point, and leaves the cursor one node after its match.
  EXPECT_EQ(TriggerBoxValueAt(5, 5, 5, 1), 6u);
  EXPECT_EQ(TriggerBoxList.Cursor, TriggerBoxList.Tail);
  // Key 0 does not match the box with key 1, so the one for any key answers with 9.
  EXPECT_EQ(TriggerBoxValueAt(5, 5, 5, 0), 9u);
  EXPECT_EQ(TriggerBoxValueAt(50, 5, 5, 1), 0u);
  FreeTriggerBoxes();
  // With the list empty, the iteration and both queries must cope with a null cursor and head.
  EXPECT_EQ(NextTriggerBox(), nullptr);
  EXPECT_EQ(FindNextTriggerBox(5, 5, 5, 1), nullptr);
  EXPECT_EQ(TriggerBoxValueAt(5, 5, 5, 1), 0u);
}

}  // namespace
