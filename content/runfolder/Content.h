// The parts of the sample content, one function per kind of content.
#pragma once
#include <string>

namespace content {

// Config.ini for this machine's adapter (windowed 800 x 600), SampleVolumes.ini
// and the folder layout the game expects.
bool WriteBaseContent(const std::string& folder);
// Collision shapes: a box, a wedge and a car-like hull.
bool WriteShapeContent(const std::string& folder);
// The standard textures and fonts the device loads at creation ("stdstuff").
bool WriteTextureContent(const std::string& folder);
// The race's standard models ("stdstuff" and "stdstuff\Startampel").
bool WriteModelContent(const std::string& folder);
// The front end: "FrontEnd\runtime.mnu" and the data set it names.
bool WriteFrontEndContent(const std::string& folder);
// A short album of generated songs in "MyMusic" and a short video.
bool WriteMediaContent(const std::string& folder);
// The setup tool's texts, "SetUp_Vozo.ini", in German and English.
bool WriteSetupContent(const std::string& folder);
// The sample scenario "Falkenried" with its race data.
bool WriteScenarioContent(const std::string& folder);
// The sample cars, their trailer, engine samples and number-plate fonts.
bool WriteCarContent(const std::string& folder);
// The crash and explosion samples ("Sounds\ko_*", "expl_*", "waypoint").
bool WriteCrashContent(const std::string& folder);
// The race's damage tables ("damage.txt", "damageSim.txt").
bool WriteDamageContent(const std::string& folder);
// The race's tyre, wind, gear, boost, siren, horn and tick samples and the
// radio phrases in German and English ("Sounds\radio_<n>_d.wav", "_e.wav").
bool WriteRaceSoundContent(const std::string& folder);
// The credits page of the text page, in German ("Texte\Credits.txt") and in
// English ("Texte\" + kEnglishCreditsFile).
inline constexpr const char* kEnglishCreditsFile = "Credits_English.txt";
bool WriteCreditsContent(const std::string& folder);

}  // namespace content
