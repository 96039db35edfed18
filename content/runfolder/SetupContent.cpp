/*
 * Writes the setup tool's texts as a profile file with one section for each language. Both
 * sections come from the same table, so a key added there appears in German and in English.
 */
#include "runfolder/Content.h"

#include "platform/Profile.h"

#include <filesystem>

namespace content {

namespace {

// One text of the setup tool: its key, then German and English (Windows-1252 bytes).
struct SetupText {
  const char* key;
  const char* deutsch;
  const char* english;
};

// The umlauts and the sharp s are written as single Windows-1252 bytes, whatever the encoding of
// the source. A hex escape takes in every hex digit that follows it, so "\xDF" is closed before
// the "e" of "Fenstergröße"; in one literal the two would be read as \xDFe, which does not fit a
// char.
const SetupText kSetupTexts[] = {
    {"IDC_STATIC1", "Aufl\xF6sung:", "Resolution:"},
    {"IDC_STATIC2", "Fenstergr\xF6\xDF" "e:", "Windowed size:"},
    {"IDC_STATIC3", "Texturaufl\xF6sung:", "Texture Resolution:"},
    {"IDC_STATIC5", "Umgebungskarte:", "Envmap Refresh Rate:"},
    {"IDC_STATIC6", "Sichtweite:", "Viewing Distance:"},
    {"IDC_STATIC7", "Grasdetails:", "Grass Details:"},
    {"IDC_STATIC8", "3D-Autoschatten:", "3D Car Shadow:"},
    {"IDC_FULLSCREEN1", "Vollbild", "Fullscreen"},
    {"IDC_WIDESCREEN1", "Breitbild (16:9)", "Widescreen (16:9)"},
    {"IDC_ANTIALIAS1", "Kantengl\xE4ttung", "Antialias"},
    {"IDC_SQUAREPIX1", "Quadratische Pixel", "Square pixels"},
    {"IDC_PLAYVIDEOS1", "Videos zeigen", "Play videos"},
    {"IDC_CENTERW1", "Fenster zentrieren", "Center window"},
    {"IDC_WIDEWINDOW1", "Breites Fenster (16:9)", "WideWindow (16:9)"},
    {"IDC_PROFI1", "Erweitert", "Advanced"},
    {"IDC_DOSOUND1", "Ton an", "Enable sound"},
    {"IDC_DOQUADRO1", "4-Kanal-Raumklang", "4 channels surround sound"},
    {"IDC_DOMUSIC1", "Musik an", "Enable music"},
    {"IDC_RESET1", "Standardwerte", "Defaults"},
    {"IDC_PLAY1", "Spielen !", "Play !"},
    {"IDCANCEL", "Abbrechen", "Cancel"},
    {"IDOK", "OK", "OK"},
    {"TexResLow", "Niedrig", "Low"},
    {"TexResMed", "Mittel", "Medium"},
    {"TexResHigh", "Hoch", "High"},
    {"EnvMap0", "Aus", "Off"},
    {"EnvMap1", "Selten", "Rarely"},
    {"EnvMap2", "Oft", "Often"},
    {"EnvMap3", "Jedes Bild", "Every frame"},
    {"ViewDistVLow", "Sehr kurz", "Very short"},
    {"ViewDistLow", "Kurz", "Short"},
    {"ViewDistMed", "Mittel", "Medium"},
    {"ViewDistHigh", "Weit", "Far"},
    {"GrassOff", "Aus", "Off"},
    {"GrassLow", "Wenig", "Low"},
    {"GrassMed", "Mittel", "Medium"},
    {"CarShadow3DOff", "Aus", "Off"},
    {"CarShadow3DPlayer", "Nur Spieler", "Player only"},
    {"CarShadow3DKI", "Alle Autos", "All cars"},
    {"ProfiMsgT", "Erweiterte Einstellungen", "Advanced settings"},
    {"ProfiMsg", "Diese Einstellungen sind f\xFCr Kenner.@Falsche Werte k\xF6nnen das Spiel am Start hindern.",
     "These settings are for experts.@Wrong values may keep the game from starting."},
    {"WriteErrorMsg", "Config.ini konnte nicht geschrieben werden; das Spiel wird nicht gestartet.",
     "Config.ini could not be written; the game is not started."},
    {"StartErrorMsg", "Das Spiel konnte nicht gestartet werden.", "The game program could not be started."},
};

}  // namespace

bool WriteSetupContent(const std::string& folder) {
  // No "Language" key: the user's own language picks German or English.
  const std::string file = folder + "/SetUp_Vozo.ini";
  std::error_code ec;
  // Profile writes change single keys of an existing file, so a leftover file would keep keys that
  // have since gone from the table. A missing file is no error here, and ec is not looked at.
  std::filesystem::remove(file, ec);
  bool ok = true;
  // The section's first letter picks the column: 'D' takes the German text, anything else the
  // English. The &= has no short cut, so the remaining keys are still written after one has
  // failed.
  for (const char* section : {"Deutsch", "English"})
    for (const SetupText& t : kSetupTexts)
      ok &= WritePrivateProfileStringA(section, t.key, section[0] == 'D' ? t.deutsch : t.english, file.c_str()) != 0;
  return ok;
}

}  // namespace content
