// The street file (".str") reader, then the slot builder and the queries over
// what it read.
#include "world/StreetNetwork.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ParseStreetFile(data, size, "fuzz.str")) {
    // The slots are built from the parsed streets, so this comes before the slot checks and
    // queries.
    BuildSpawnSlots(4, 4, 1);
    for (std::size_t i = 0; i < StreetNetwork.Slots.size(); ++i) {
      const SpawnSlot& s = StreetNetwork.Slots[i];
      if (s.HalfCellX < 1 || s.HalfCellX > 30 || s.HalfCellZ < 1 || s.HalfCellZ > 30) __builtin_trap();
      (void)HasFreeLane(static_cast<int>(i));
    }
    // Stopping after 64 segments bounds the time a large file can take.
    for (std::size_t i = 0; i < StreetNetwork.Segments.size() && i < 64; ++i) {
      const int seg = static_cast<int>(i);
      (void)NearestLaneAt(seg, 0.5f, 10.0f);
      const int next = ChooseNextSegment(seg);
      // Only the upper bound is checked, so a negative result passes.
      if (next >= static_cast<int>(StreetNetwork.Segments.size())) __builtin_trap();
      CloseSegmentChain(seg);
    }
    (void)NearestSpawnSlot(0, 0, 0);
  }
  // The network is global, so it is freed after a refused file as well.
  FreeStreets();
  return 0;
}
