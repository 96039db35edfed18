// A small front-end project for the sample content: a start dialog with a
// title, two buttons and a picture, a show dialog with one element of every
// kind, a font, bitmaps, a video and a sound, events for the dialog's start,
// the buttons and the race's page changes.
#pragma once

#include <string>

namespace VGK {

// The sample as it is read (the source the project is built from).
const char* SampleProjectSource();
// Reads the sample through the project reader (this uses the run's one
// tokenizing pass) and writes it with the project's writer to path
// ("FrontEnd\runtime.mnu" of the content folder). False when the pass was
// already used or the file cannot be written.
bool WriteSampleProject(const std::string& path);
// The pictures and the font the sample names, made by code, into the
// project's resource folder ("FrontEnd\Daten" of the content folder).
bool WriteSampleProjectPictures(const std::string& resourceFolder);

}  // namespace VGK
