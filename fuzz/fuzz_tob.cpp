// Track object files (.tob) from arbitrary bytes, sorted into the cells of
// a small level: every object kept lies in a cell that counts it.
#include "world/Scenario.h"
#include "world/TrackFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<TrackObject> objects;
  if (!ParseTrackObjectFile(data, size, objects, "fuzz.tob")) return 0;
  if (objects.size() > static_cast<std::size_t>(kMaxTrackObjects)) std::abort();
  if (EncodeTrackObjectFile(objects).size() != 16 + objects.size() * kTrackObjectRecordSize) std::abort();
  // Four by three gives the twelve cells assigned below, and the loop over c relies on that same
  // count.
  Scenario.Grid.Width = 4;
  Scenario.Grid.Height = 3;
  Scenario.Grid.Cells.assign(12, LevelCell{});
  // Five objects make 0 to 4 the valid ObjectIndex values that the check in the loop expects.
  Scenario.Objects.assign(5, LevelObject{});
  Scenario.Objects[4].Kind = 6;
  PlaceTrackObjects(std::move(objects), "fuzz.tob");
  std::size_t counted = 0;
  for (int c = 0; c < 12; ++c) {
    const LevelCell& cell = Scenario.Grid.Cells[static_cast<std::size_t>(c)];
    counted += cell.TrackObjectCount;
    for (int k = cell.FirstTrackObject; k < cell.FirstTrackObject + cell.TrackObjectCount; ++k) {
      const TrackObject& o = Tracks.Objects.at(static_cast<std::size_t>(k));
      if (LevelCellIndexAt(o.Position.x, o.Position.z) != c) std::abort();
      // The scale test is a negated >=, so a NaN, which fails every comparison, aborts as well.
      if (o.ObjectIndex >= 5 || !(o.Scale >= 0.0001f)) std::abort();
    }
  }
  // An object reached through two cells would already have failed the cell check, so equal totals
  // mean that none was left out.
  if (counted != Tracks.Objects.size()) std::abort();
  FreeTracks();
  return 0;
}
