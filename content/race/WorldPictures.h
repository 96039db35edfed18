// The sample world filmed by the race's own drawing code: the intro film, a
// camera chasing the head of a race of computer drivers on the circuit, and
// the main menu's background picture, one view of the same race.
#pragma once
#include <string>

namespace content {

// The intro film's pictures. The front end plays "FrontEnd\Daten\Videos\film.avi"
// over the whole window when it starts; the engine's full-screen video
// "Videos\Intro.wmv" shows the same film.
constexpr int kIntroFilmWidth = 320;
constexpr int kIntroFilmHeight = 240;
constexpr int kIntroFilmFps = 25;
constexpr int kIntroFilmFrames = 10 * kIntroFilmFps;
inline constexpr const char* kIntroFilmFile = "FrontEnd/Daten/Videos/film.avi";
inline constexpr const char* kIntroVideoFile = "Videos/Intro.wmv";

// The main menu's background, "FrontEnd\Daten\Bilder\hintergrund.tga", at the
// size of the menu's page.
constexpr int kMenuBackgroundWidth = 800;
constexpr int kMenuBackgroundHeight = 600;
inline constexpr const char* kMenuBackgroundFile = "FrontEnd/Daten/Bilder/hintergrund.tga";

// Films the sample circuit in the run folder (whose scenario, cars and front
// end must be written already) and writes the intro film, the engine's
// intro video and the menu background over their stand-ins. Two runs write
// the same bytes. False (with a log line) when the race does not load, no
// device can be made or a file cannot be written.
bool WriteWorldPictures(const std::string& folder);

// The stand-in of the menu background for runs that leave the filming out:
// a plain dark gradient of the background's size.
bool WriteMenuBackgroundStandIn(const std::string& folder);

}  // namespace content
