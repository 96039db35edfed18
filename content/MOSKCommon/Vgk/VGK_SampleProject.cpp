/*
 * Supplies a small menu project as source text, turns that text into the project file, and draws
 * the font, logo and tile pictures it names. The project goes from text through the reader into
 * objects in memory, then through the project's own writer to disk; the pictures are computed
 * pixel by pixel and encoded as TGA. The two writing functions share no variables. What ties them
 * together is the source text: its paths below Fonts and Bilder must match the file names the
 * picture code uses. Both report failure by returning false.
 */
#include "MOSKCommon/Vgk/VGK_SampleProject.h"

#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"

#include "graphics/StdStuffContent.h"
#include "graphics/TgaFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace VGK {

// The literal has static storage, so callers never free it. Objects refer to each other by name,
// even ahead of their definition: HauptmenueStart names StartKnopf before that box appears. A
// renamed object therefore has to change in its block, in the calls that use it and in the
// Hierarchie or RessourceHierarchie list. In Hierarchie the leading colons give the depth:
// ::SchauReglerKnopf sits under :SchauRegler, which sits under ElementeSchau.
const char* SampleProjectSource() {
  // Triples such as 64:1:13 address a data set cell as table:column:row. With the tables of
  // BuildSampleDataSet the slider's UID is the effects volume, 80, and 5:2:1 is the driver name
  // "Spieler"; 200:1:0 has to agree with kSampleTextTable and kSampleTextColumn. The second triple
  // of MapEvent, (2,1,2), is the EventID both buttons use. The escape \xfc ends at the backslash
  // after it; a hex digit in that place would be read as part of the escape.
  return "// Beispielprojekt des Frontends\n"
         "Project Runtime\n"
         "{\n"
         "  Script SeiteWechseln()\n"
         "  {\n"
         "    ChangeDialog( Hauptmenue );\n"
         "  }\n"
         "  Event EngineSeite\n"
         "  {\n"
         "    Launch( SeiteWechseln );\n"
         "    EventID(1,32,0);\n"
         "  }\n"
         "  Dialog Hauptmenue\n"
         "  {\n"
         "    Script HauptmenueStart()\n"
         "    {\n"
         "      SetzeFokus( StartKnopf, 0 );\n"
         "      SetzeFokus( StartKnopf, 1 );\n"
         "    }\n"
         "    Event HauptmenueInit\n"
         "    {\n"
         "      Launch( HauptmenueStart );\n"
         "      EventID(1,17,0);\n"
         "    }\n"
         "    Farbe( 0, 0, 64 );\n"
         "  }\n"
         "  Text Titel\n"
         "  {\n"
         "    Position( 240, 40, 0 );\n"
         "    Groesse( 320, 40, 0 );\n"
         "    String( \"Hauptmen\xfc\" );\n"
         "    Font( Standard );\n"
         "    HAlign( 1 );\n"
         "  }\n"
         "  Box StartKnopf\n"
         "  {\n"
         "    Script RennenStarten()\n"
         "    {\n"
         "      ExecEngine( \"LoadEngine\" );\n"
         "    }\n"
         "    Event StartGedrueckt\n"
         "    {\n"
         "      Launch( RennenStarten );\n"
         "      EventID(2,1,2);\n"
         "    }\n"
         "    Position( 300, 200, 0 );\n"
         "    Groesse( 200, 40, 0 );\n"
         "    Farbe( 40, 40, 160 );\n"
         "    Filled( true );\n"
         "    Tabstop( true );\n"
         "  }\n"
         "  Box EndeKnopf\n"
         "  {\n"
         "    Script Beenden()\n"
         "    {\n"
         "      Exit();\n"
         "    }\n"
         "    Event EndeGedrueckt\n"
         "    {\n"
         "      Launch( Beenden );\n"
         "      EventID(2,1,2);\n"
         "    }\n"
         "    Position( 300, 260, 0 );\n"
         "    Groesse( 200, 40, 0 );\n"
         "    Farbe( 40, 40, 160 );\n"
         "    Filled( true );\n"
         "    Tabstop( true );\n"
         "  }\n"
         "  Image Logo\n"
         "  {\n"
         "    Position( 20, 400, 0 );\n"
         "    Groesse( 128, 64, 0 );\n"
         "    Bitmap( LogoBild );\n"
         "  }\n"
         "  Dialog ElementeSchau\n"
         "  {\n"
         "    Farbe( 16, 24, 40 );\n"
         "  }\n"
         "  Line SchauLinie\n"
         "  {\n"
         "    Position( 124, 20, 0 );\n"
         "    EndPosition( 724, 20, 0 );\n"
         "    Farbe( 255, 220, 0 );\n"
         "  }\n"
         "  Box SchauVerlauf\n"
         "  {\n"
         "    Position( 124, 40, 0 );\n"
         "    Groesse( 200, 100, 0 );\n"
         "    Farbe( 220, 30, 30 );\n"
         "    ZweiteFarbe( 30, 30, 220 );\n"
         "    Verlauf( true );\n"
         "    VerlaufsRichtung( 0 );\n"
         "    Schatten( true );\n"
         "    SchattenOffset( 8, 8, 0 );\n"
         "    Filled( true );\n"
         "  }\n"
         "  Text SchauText\n"
         "  {\n"
         "    Position( 354, 40, 0 );\n"
         "    Groesse( 360, 110, 0 );\n"
         "    String( \"Ein langer Text bricht um {{SchauMarke}} und zeigt ein Element in der Zeile\" );\n"
         "    Font( Standard );\n"
         "    WordWrap( true );\n"
         "    Schatten( true );\n"
         "    SchattenOffset( 2, 2, 0 );\n"
         "  }\n"
         "  Box SchauMarke\n"
         "  {\n"
         "    Groesse( 16, 16, 0 );\n"
         "    Farbe( 40, 220, 40 );\n"
         "    Filled( true );\n"
         "  }\n"
         "  Image SchauBild\n"
         "  {\n"
         "    Position( 124, 170, 0 );\n"
         "    Groesse( 256, 128, 0 );\n"
         "    Bitmap( LogoBild );\n"
         "  }\n"
         "  Image SchauKacheln\n"
         "  {\n"
         "    Position( 404, 170, 0 );\n"
         "    Groesse( 150, 80, 0 );\n"
         "    Bitmap( Kachel );\n"
         "    BitmapSkalieren( false );\n"
         "  }\n"
         "  Slider SchauRegler\n"
         "  {\n"
         "    Position( 124, 330, 0 );\n"
         "    Groesse( 256, 24, 0 );\n"
         "    Farbe( 80, 80, 80 );\n"
         "    Filled( true );\n"
         "    UID( 64:1:13 );\n"
         "    MinValue( 0 );\n"
         "    ButtonID( SchauReglerKnopf );\n"
         "  }\n"
         "  Box SchauReglerKnopf\n"
         "  {\n"
         "    Position( 124, 330, 0 );\n"
         "    Groesse( 24, 24, 0 );\n"
         "    Farbe( 255, 160, 0 );\n"
         "    Filled( true );\n"
         "  }\n"
         "  Box SchauEingabeRahmen\n"
         "  {\n"
         "    Position( 122, 378, 0 );\n"
         "    Groesse( 260, 28, 0 );\n"
         "  }\n"
         "  Text SchauEingabe\n"
         "  {\n"
         "    Position( 128, 382, 0 );\n"
         "    Groesse( 250, 24, 0 );\n"
         "    Font( Standard );\n"
         "    UID( 5:2:1 );\n"
         "  }\n"
         "  VideoBox SchauVideo\n"
         "  {\n"
         "    Position( 574, 170, 0 );\n"
         "    Groesse( 160, 120, 0 );\n"
         "    Video( Film );\n"
         "  }\n"
         "  Font Standard\n"
         "  {\n"
         "    Pfad( \"Fonts\\\\standard.fnt\" );\n"
         "    BuchstabenSkalierung( 100, 100, 100 );\n"
         "  }\n"
         "  Bitmap Kachel\n"
         "  {\n"
         "    Pfad( \"Bilder\\\\kachel.tga\" );\n"
         "  }\n"
         "  Video Film\n"
         "  {\n"
         "    Pfad( \"Videos\\\\film.avi\" );\n"
         "  }\n"
         "  Bitmap LogoBild\n"
         "  {\n"
         "    Pfad( \"Bilder\\\\logo.tga\" );\n"
         "  }\n"
         "  Sound Klick\n"
         "  {\n"
         "    Pfad( \"Sounds\\\\klick.wav\" );\n"
         "  }\n"
         "  Hierarchie\n"
         "  {\n"
         "    Hauptmenue\n"
         "    :Titel\n"
         "    :StartKnopf\n"
         "    :EndeKnopf\n"
         "    :Logo\n"
         "    ElementeSchau\n"
         "    :SchauLinie\n"
         "    :SchauVerlauf\n"
         "    :SchauText\n"
         "    :SchauBild\n"
         "    :SchauKacheln\n"
         "    :SchauRegler\n"
         "    ::SchauReglerKnopf\n"
         "    :SchauEingabeRahmen\n"
         "    :SchauEingabe\n"
         "    :SchauVideo\n"
         "    SchauMarke\n"
         "  }\n"
         "  RessourceHierarchie\n"
         "  {\n"
         "    Standard\n"
         "    LogoBild\n"
         "    Kachel\n"
         "    Film\n"
         "    Klick\n"
         "  }\n"
         "  StartDialog( Hauptmenue );\n"
         "  RessourcenPfad( \"Daten\" );\n"
         "  DatensetPfad( \"runtime.nds\" );\n"
         "  stdTable( 200:1:0 );\n"
         "  EnableMouse( true );\n"
         "  // Eingabetaste (Taste 1 der Tastatur) wirkt wie Knopf 1 des Pads\n"
         "  MapEvent((4,1,2),(2,1,2));\n"
         "}\n";
}

namespace {

// 0xAARRGGBB pixels, top row first, written as a 32-bit TGA with alpha.
bool WritePicture(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                  const std::vector<std::uint32_t>& pixels) {
  std::error_code ec;
  // With ec passed in, a file system error does not throw, and a folder that already exists is no
  // error. The result the caller sees is that of the file write.
  std::filesystem::create_directories(path.parent_path(), ec);
  // The encoder gets a bare pointer beside w and h, so pixels must hold w * h values.
  return WriteWholeFile(path.string(), EncodeTga32(w, h, pixels.data(), 8));
}

}  // namespace

bool WriteSampleProjectPictures(const std::string& resourceFolder) {
  namespace fs = std::filesystem;
  const fs::path base(resourceFolder);
  // The font: one band of 16 x 20 pixels per character from 32 to 127, the
  // sample block font drawn three times as large in white on transparent.
  constexpr std::uint32_t kBandW = 16, kBandH = 20;
  // Background and ink are both white and differ in alpha alone. The 96 bands make 1920 rows; the
  // first, for the space, stays blank because the loop starts at 33.
  std::vector<std::uint32_t> font(kBandW * kBandH * 96, 0x00FFFFFFu);
  for (int ch = 33; ch < 128; ++ch) {
    const std::uint32_t top = static_cast<std::uint32_t>(ch - 32) * kBandH;
    // A glyph is 3 x 5 cells of 3 x 3 pixels. With the margins of 1 and 2 it covers columns 1 to 9
    // and rows 2 to 16 of its band, so it never reaches the next one. For 'A' (65) top is 660, and
    // the cell at col 2, row 4 fills columns 7 to 9 of rows 674 to 676.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        if (!SampleGlyphInk(static_cast<unsigned char>(ch), col, row)) continue;
        for (int dy = 0; dy < 3; ++dy)
          for (int dx = 0; dx < 3; ++dx)
            font[(top + 2 + row * 3 + dy) * kBandW + 1 + col * 3 + dx] = 0xFFFFFFFFu;
      }
  }
  // The font is TGA data too, in spite of its file ending.
  bool ok = WritePicture(base / "Fonts" / "standard.fnt", kBandW, kBandH * 96, font);
  // The logo: a warm gradient with a light frame.
  constexpr std::uint32_t kLogoW = 128, kLogoH = 64;
  std::vector<std::uint32_t> logo(kLogoW * kLogoH);
  for (std::uint32_t y = 0; y < kLogoH; ++y)
    for (std::uint32_t x = 0; x < kLogoW; ++x) {
      const bool frame = x < 3 || y < 3 || x >= kLogoW - 3 || y >= kLogoH - 3;
      // Each channel must stay below 256 or it would spill into its neighbour: red ends at 242,
      // green at 186. The pixel at x 60, y 30 gets 220, 120, 40, which is 0xFFDC7828.
      logo[y * kLogoW + x] = frame ? 0xFFF0F0F0u : 0xFF000000u | ((200u + x / 3) << 16) | ((60u + y * 2) << 8) | 40u;
    }
  // The call stands before "&& ok" so that it runs even when an earlier picture failed; the other
  // way round, one failure would skip the rest.
  ok = WritePicture(base / "Bilder" / "logo.tga", kLogoW, kLogoH, logo) && ok;
  // The tile: a 32 x 32 checker of two blues.
  std::vector<std::uint32_t> tile(32 * 32);
  // Squares are 8 pixels wide: (0,0) gives 0 and is light, (8,0) gives 1 and is dark, (8,8) gives
  // 2 and is light again. Four squares per side, an even number, let the pattern continue without
  // a seam when tiled.
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) tile[y * 32 + x] = ((x / 8 + y / 8) % 2) ? 0xFF2060C0u : 0xFF90C0F0u;
  ok = WritePicture(base / "Bilder" / "kachel.tga", 32, 32, tile) && ok;
  return ok;
}

// The folder of path must exist already, since opening a stream creates none. With the layout
// named in the header, WriteSampleProjectPictures creates it on the way to its own folder.
bool WriteSampleProject(const std::string& path) {
  RegisterFrontEndClasses();
  CQ_Project project;
  // A failed read or a project without objects returns before the output is opened, so a file
  // already at path keeps its content.
  if (!project.ReadFromText(SampleProjectSource()) || project.Objects.empty()) return false;
  std::ostringstream text;
  project.WriteToStream(text);
  // Binary mode keeps line ends as the writer made them; text mode on Windows would turn each \n
  // into two bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // str() returns a new string on each call, so one named copy supplies both the pointer and the
  // size.
  const std::string s = text.str();
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return static_cast<bool>(out);
}

}  // namespace VGK
