/*
 * Writes three collision shapes into the folder "Colli", each built by a maker function and saved
 * by WriteCpoFile.
 */
#include "runfolder/Content.h"

#include "physics/CpoFile.h"

#include <filesystem>

namespace content {

bool WriteShapeContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(folder) / "Colli", ec);
  if (ec) return false;
  // Sizes in tenths of a metre, as the world's drawing coordinates.
  const std::string colli = (fs::path(folder) / "Colli").string();
  bool ok = WriteCpoFile((colli + "/Box.cpo").c_str(), {MakeCpoBox(Triple(20, 10, 40), Triple(0, 5, 0))});
  // A length of 40 stands for 4 m. The &= lets the later shapes be written after a failure.
  ok &= WriteCpoFile((colli + "/Wedge.cpo").c_str(), {MakeCpoWedge(30, 10, 40)});
  ok &= WriteCpoFile((colli + "/CarHull.cpo").c_str(), {MakeCpoCarHull(18, 14, 42)});
  return ok;
}

}  // namespace content
