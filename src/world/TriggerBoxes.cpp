/*
 * Keeps one global linked list of oriented boxes, filled from a scenario's race data, and answers
 * point queries on it. LoadTriggerFile reads the bytes and hands them to ParseTriggerFile, which
 * checks the header, appends a node for each accepted record and scales the extents last. The
 * searches share the list's single cursor, so a hit in one moves the place where another resumes.
 * Loading frees the old nodes, so box pointers returned earlier end there. EncodeTriggerFile
 * writes the layout that the parser reads.
 */
#include "world/TriggerBoxes.h"

#include "world/LevelFiles.h"
#include "world/ScenarioLocal.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

TriggerBoxListRecord TriggerBoxList;

namespace {

bool HasValue(int type) { return type == 4 || type == 8 || type == 13 || type == 18 || type == 21; }
bool HasWords(int type) { return type == 5 || type == 11; }

// Only the low 16 bits count, so a key of 65535 compares as -1. The wildcard belongs to the box:
// asking with key -1 matches just the boxes whose own key is -1.
bool KeyMatches(const TriggerBox& box, int key) {
  return static_cast<std::int16_t>(box.Key) == -1 || static_cast<std::int16_t>(box.Key) == static_cast<std::int16_t>(key);
}

}  // namespace

// Counts the bytes after the leading type word: repeated type 2, origin and extents 24, link 4,
// key 2, axes 36, together 68. A value adds 4 (72); four words and a short add 18 (86).
std::size_t TriggerPayloadSize(int type) {
  if (type < 0 || type >= kTriggerTypeCount) return 0;
  if (HasValue(type)) return 72;
  if (HasWords(type)) return 86;
  return 68;
}

void InitTriggerBoxList() { TriggerBoxList = TriggerBoxListRecord{}; }

void FreeTriggerBoxes() {
  TriggerBoxNode* n = TriggerBoxList.Head;
  while (n != nullptr) {
    TriggerBoxNode* next = n->Next;
    delete n;
    n = next;
  }
  // Clears the cursor, tail and count along with the head, or they would still refer to deleted
  // nodes.
  TriggerBoxList = TriggerBoxListRecord{};
}

void AppendTriggerBox(const TriggerBox& box) {
  auto* node = new (std::nothrow) TriggerBoxNode;
  // When memory runs out the box is dropped without a log line, and the list stays as it was.
  if (node == nullptr) return;
  node->Box = box;
  node->Prev = TriggerBoxList.Tail;
  if (TriggerBoxList.Tail) TriggerBoxList.Tail->Next = node;
  else TriggerBoxList.Head = node;
  TriggerBoxList.Tail = node;
  ++TriggerBoxList.Count;
}

void ParseTriggerFile(const std::uint8_t* data, std::size_t size, const char* name) {
  FreeTriggerBoxes();
  ByteCursor c(data, size);
  if (!c.Fits(1, 12)) {
    WorldLog("LoadTriggerFile: %s: short header", name);
    return;
  }
  const std::uint32_t magic = c.U32();
  const std::uint32_t version = c.U32();
  c.Skip(4);
  if (magic != kTriggerMagic || version != kTriggerVersion) {
    WorldLog("LoadTriggerFile: %s: not a trigger file of version 1.1", name);
    return;
  }
  // Records until a read returns nothing. A record cut short by the end of
  // the file is kept with what it got: the fields past the end keep the
  // values of a new record.
  while (c.Fits(1, 2)) {
    const int type = c.I16();
    const std::size_t payload = TriggerPayloadSize(type);
    // An unknown type has no payload, so only its two bytes are consumed and the next two are
    // tried as a type.
    if (payload == 0) continue;
    const std::size_t got = std::min(payload, c.Remaining());
    if (got == 0) break;
    if (got < payload) WorldLog("LoadTriggerFile: %s: record of type %d cut short at the end of the file", name, type);
    ByteCursor r(c.Here(), got);
    // The main cursor leaves the record before its fields are read, so a record dropped below
    // still leaves it at the next one.
    c.Skip(got);
    // Each field is read only when the record still holds all of it.
    auto f32 = [&r](float& out) { if (r.Fits(1, 4)) out = r.F32(); else r.Skip(r.Remaining()); };
    // A field that does not fit uses up the rest; otherwise, with three bytes left at a float, a
    // later 16-bit field would take two of them.
    auto u32 = [&r](std::uint32_t& out) { if (r.Fits(1, 4)) out = r.U32(); else r.Skip(r.Remaining()); };
    auto i32 = [&r](std::int32_t& out) { if (r.Fits(1, 4)) out = r.I32(); else r.Skip(r.Remaining()); };
    auto i16 = [&r](std::int32_t& out) { if (r.Fits(1, 2)) out = r.I16(); else r.Skip(r.Remaining()); };
    TriggerBox box;
    i16(box.Type);
    if (box.Type != type) {
      // The repeated type is what the record is; a mismatch is a damaged record.
      WorldLog("LoadTriggerFile: %s: record type %d repeated as %d, dropped", name, type, box.Type);
      continue;
    }
    f32(box.Origin.x);
    f32(box.Origin.y);
    f32(box.Origin.z);
    f32(box.Extents.x);
    f32(box.Extents.y);
    f32(box.Extents.z);
    i32(box.Link);
    i16(box.Key);
    for (auto& row : box.Axes.m)
      for (float& v : row) f32(v);
    if (HasValue(type)) u32(box.Value);
    if (HasWords(type)) {
      for (std::uint32_t& w : box.Words) u32(w);
      i16(box.ShortValue);
    }
    AppendTriggerBox(box);
  }
  // Stored extents are a tenth of the units: 2.5 in the file becomes 25. The list was emptied at
  // the start, so no box is scaled twice.
  for (TriggerBoxNode* n = TriggerBoxList.Head; n; n = n->Next) n->Box.Extents *= 10.0f;
}

void LoadTriggerFile(const char* scenarioName) {
  // Emptied before the name check, so a refused name or unreadable file does not leave the
  // previous scenario's boxes active.
  FreeTriggerBoxes();
  // The name becomes part of a path: it must stay one file name in "RaceDat".
  if (!IsSafeContentName(scenarioName) || std::strlen(scenarioName) > 100) {
    WorldLog("LoadTriggerFile: scenario name refused");
    return;
  }
  char path[160];
  std::snprintf(path, sizeof path, "RaceDat\\%s.trl", scenarioName);
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path, bytes)) return;
  ParseTriggerFile(bytes.data(), bytes.size(), path);
}

bool PointInTriggerBox(const TriggerBox& box, float x, float y, float z) {
  const Triple d = Triple(x, y, z) - box.Origin;
  for (int i = 0; i < 3; ++i) {
    const float along = d.Dot(box.Axes.Column(i));
    // Written as a negated test so that a NaN coordinate counts as outside. With an extent of 25,
    // 0 is inside and 25 is not.
    if (!(along >= 0.0f && along < box.Extents[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

bool IsAlongTriggerBoxAxis(const TriggerBox& box, float dx, float dy, float dz) {
  return Triple(dx, dy, dz).Dot(box.Axes.Column(2)) > 0.0f;
}

// With a null cursor, as after a load, this returns null at once; Cursor has to be set to Head to
// search the whole list.
const TriggerBox* FindNextTriggerBox(float x, float y, float z, int key) {
  for (TriggerBoxNode* n = TriggerBoxList.Cursor; n; n = n->Next) {
    if (KeyMatches(n->Box, key) && PointInTriggerBox(n->Box, x, y, z)) {
      TriggerBoxList.Cursor = n->Next;
      return &n->Box;
    }
  }
  TriggerBoxList.Cursor = nullptr;
  return nullptr;
}

const TriggerBox* NextTriggerBox() {
  TriggerBoxNode* from = TriggerBoxList.Cursor ? TriggerBoxList.Cursor : TriggerBoxList.Head;
  TriggerBoxList.Cursor = from ? from->Next : nullptr;
  return TriggerBoxList.Cursor ? &TriggerBoxList.Cursor->Box : nullptr;
}

// Searches from the head whatever the cursor says. A hit moves the cursor past the box, a miss
// leaves it alone. A result of 0 can also be a box's stored value.
std::uint32_t TriggerBoxValueAt(float x, float y, float z, int key) {
  for (TriggerBoxNode* n = TriggerBoxList.Head; n; n = n->Next) {
    if (n->Box.Type == kTriggerLaneMask && KeyMatches(n->Box, key) && PointInTriggerBox(n->Box, x, y, z)) {
      TriggerBoxList.Cursor = n->Next;
      return n->Box.Value;
    }
  }
  return 0;
}

std::vector<std::uint8_t> EncodeTriggerFile(const std::vector<TriggerBox>& boxes) {
  ByteWriter w;
  w.U32(kTriggerMagic);
  w.U32(kTriggerVersion);
  w.U32(0);
  for (const TriggerBox& b : boxes) {
    w.I16(static_cast<std::int16_t>(b.Type));
    // A type without payload is written as its bare type word, which is all the parser consumes
    // for it.
    if (TriggerPayloadSize(b.Type) == 0) continue;
    w.I16(static_cast<std::int16_t>(b.Type));
    for (int i = 0; i < 3; ++i) w.F32(b.Origin[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i) w.F32(b.Extents[static_cast<std::size_t>(i)] * 0.1f);
    w.I32(b.Link);
    w.I16(static_cast<std::int16_t>(b.Key));
    for (const auto& row : b.Axes.m)
      for (float v : row) w.F32(v);
    if (HasValue(b.Type)) w.U32(b.Value);
    if (HasWords(b.Type)) {
      for (std::uint32_t v : b.Words) w.U32(v);
      w.I16(static_cast<std::int16_t>(b.ShortValue));
    }
  }
  // A member is not moved implicitly on return; without std::move the whole buffer would be
  // copied.
  return std::move(w.Bytes_);
}

// The columns are unit length and perpendicular, so PointInTriggerBox measures in units. At
// heading pi/2 the forward axis is (1, 0, 0) and the side axis (0, 0, -1): a size of (4, 3, 10)
// reaches 10 along +x and 4 towards -z from the corner.
TriggerBox MakeTriggerBox(int type, const Triple& corner, const Triple& size, float heading, int key) {
  TriggerBox b;
  b.Type = type;
  b.Origin = corner;
  b.Extents = size;
  b.Key = key;
  const float c = std::cos(heading), s = std::sin(heading);
  // Columns: the box's side axis, up, and its forward axis.
  b.Axes.SetColumn(0, Triple(c, 0, -s));
  b.Axes.SetColumn(1, Triple(0, 1, 0));
  b.Axes.SetColumn(2, Triple(s, 0, c));
  return b;
}
