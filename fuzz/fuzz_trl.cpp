// The trigger-box file (".trl") reader and the point queries over what it read.
#include "world/TriggerBoxes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseTriggerFile(data, size, "fuzz.trl");
  int count = 0;
  for (TriggerBoxNode* n = TriggerBoxList.Head; n; n = n->Next) {
    if (n->Box.Type < 0 || n->Box.Type > 23) __builtin_trap();
    ++count;
  }
  if (count != TriggerBoxList.Count) __builtin_trap();
  TriggerBoxList.Cursor = TriggerBoxList.Head;
  while (FindNextTriggerBox(1, 2, 3, 0)) {
  }
  (void)TriggerBoxValueAt(1, 2, 3, 1);
  FreeTriggerBoxes();
  return 0;
}
