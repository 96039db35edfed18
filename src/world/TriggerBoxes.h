// Trigger boxes: oriented boxes of a scenario's race data ("RaceDat\<name>.trl",
// bytes "GIRT") that mark places with a meaning for the race rules, the
// traffic and the street loader. One global list with one iteration cursor.
#pragma once
#include "system/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t kTriggerMagic = 0x54524947;  // the bytes "GIRT"
constexpr std::uint32_t kTriggerVersion = 0x00010001;
constexpr int kTriggerTypeCount = 24;
constexpr int kTriggerLaneMask = 18;  // its value: the lane mask the street loader reads

struct TriggerBox {
  Triple Origin;     // a corner, units
  Triple Extents;    // units; the box spans [0, extent) along each axis
  Matrix3 Axes;      // row-major as stored; the box's axes are the columns
  std::int32_t Link = -1;
  std::int32_t Key = -1;   // -1: any key
  std::int32_t Type = -1;  // 0..23
  std::uint32_t Value = 0;         // types 4, 8, 13, 18, 21 (int or float by the user)
  std::uint32_t Words[4] = {};     // types 5 and 11
  std::int32_t ShortValue = 0;     // types 5 and 11, sign-extended
};

struct TriggerBoxNode {
  TriggerBox Box;
  TriggerBoxNode* Prev = nullptr;
  TriggerBoxNode* Next = nullptr;
};

struct TriggerBoxListRecord {
  std::int32_t Count = 0;
  TriggerBoxNode* Head = nullptr;
  TriggerBoxNode* Tail = nullptr;
  TriggerBoxNode* Cursor = nullptr;
};
extern TriggerBoxListRecord TriggerBoxList;

// Payload size of a record type (0 for types outside 0..23, which have none).
std::size_t TriggerPayloadSize(int type);

void InitTriggerBoxList();
// Empties the list and reads "RaceDat\<scenario>.trl"; a missing or damaged
// file leaves the list empty (or with the records before the damage).
void LoadTriggerFile(const char* scenarioName);
// The same from the bytes of a file; name only labels the log lines.
void ParseTriggerFile(const std::uint8_t* data, std::size_t size, const char* name);
void FreeTriggerBoxes();
void AppendTriggerBox(const TriggerBox& box);

bool PointInTriggerBox(const TriggerBox& box, float x, float y, float z);
bool IsAlongTriggerBoxAxis(const TriggerBox& box, float dx, float dy, float dz);
// From the cursor on: the first box holding the point whose key is -1 or
// equals key (as 16-bit values); the cursor moves past it. Null at the end.
const TriggerBox* FindNextTriggerBox(float x, float y, float z, int key);
// Drawing iteration: starts at the head when the cursor is null, moves one
// node on and returns that node's box (null at the end).
const TriggerBox* NextTriggerBox();
// The value of the first type-18 box holding the point for the key; 0 when none.
std::uint32_t TriggerBoxValueAt(float x, float y, float z, int key);

// Writing, for the content builder and the tests: extents are given in units
// and stored in tenths, as the format wants.
std::vector<std::uint8_t> EncodeTriggerFile(const std::vector<TriggerBox>& boxes);
// A box of the given type spanning size (units) from the corner along the
// axes of a heading about the vertical axis (radians; 0 faces +z).
TriggerBox MakeTriggerBox(int type, const Triple& corner, const Triple& size, float heading, int key = -1);
