/*
 * Builds the FrontEnd folder tree, then fills it with a sample project, its data set, its pictures
 * and a test video. It stops early only when the folders cannot be made.
 */
#include "makecontent/Content.h"

#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleProject.h"

#include "platform/media/MediaWriter.h"

#include <filesystem>

namespace content {

bool WriteFrontEndContent(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The project names its data set "runtime.nds" in its resource folder "Daten".
  fs::create_directories(fs::path(folder) / "FrontEnd" / "Daten" / "Videos", ec);
  if (ec) return false;
  bool ok = VGK::WriteSampleProject((fs::path(folder) / "FrontEnd" / "runtime.mnu").string());
  // The call stands left of && so that it runs even after an earlier failure; ok still remembers
  // that failure.
  ok = VGK::WriteSampleDataSet((fs::path(folder) / "FrontEnd" / "Daten" / "runtime.nds").string()) && ok;
  ok = VGK::WriteSampleProjectPictures((fs::path(folder) / "FrontEnd" / "Daten").string()) && ok;
  ok = plat::media::WriteTestVideo((fs::path(folder) / "FrontEnd" / "Daten" / "Videos" / "film.avi").string(), 2.0,
                                   160, 120, 25) && ok;
  return ok;
}

}  // namespace content
