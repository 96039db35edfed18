// The data set of the sample front end: the sample tables of the game (engine
// link, racers, options, cars, soundtrack), extended by what the menu's pages
// read and write, with the texts in German and English.
#include "frontend/FrontEndData.h"

#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "race/RaceTextContent.h"
#include "vehicles/SampleCarData.h"

#include <string>

namespace content {

namespace {

using VGK::CNDColumn;
using VGK::CQ_NDDataSet;
using VGK::CQ_NDTabelle;

// The texts a player reads, by text id: German, English (Windows-1252).
struct MenuText {
  int id;
  const char* german;
  const char* english;
};
// "\xfc" "ck": a hex escape runs on over following hex digits, so the
// literal is split after it.
const MenuText kTexts[] = {
    {1, "Einzelrennen", "Single race"},
    {2, "Optionen", "Options"},
    {3, "Laden und Speichern", "Load and save"},
    {4, "Soundtrack", "Soundtrack"},
    {5, "Abspann", "Credits"},
    {6, "Beenden", "Exit"},
    {7, "Zur\xfc" "ck", "Back"},
    {8, "Start", "Start"},
    {9, "Hauptmen\xfc", "Main menu"},
    {10, "Strecke", "Track"},
    {11, "Auto", "Car"},
    {12, "Lackierung", "Paint"},
    {13, "Felgen", "Rims"},
    {14, "Gegner", "Opponents"},
    {15, "Runden", "Laps"},
    {16, "Wetter", "Weather"},
    {17, "Effekte", "Effects"},
    {18, "Musik", "Music"},
    {19, "Umgebung", "Ambience"},
    {20, "Sprache: Deutsch", "Language: English"},
    {21, "Meilen", "Miles"},
    {22, "Minikarte", "Mini map"},
    {23, "Automatik", "Automatic gears"},
    {24, "Schaden", "Damage"},
    {25, "Steuerung", "Controls"},
    {26, "Anschluss", "Port"},
    {27, "Ger\xe4t", "Device"},
    {28, "Aktion", "Action"},
    {29, "Belegen", "Assign"},
    {30, "Speichern", "Save"},
    {31, "Laden", "Load"},
    {32, "L\xf6schen", "Delete"},
    {33, "Name", "Name"},
    {34, "Spielstand", "Saved game"},
    {35, "Spielstand wirklich l\xf6schen?", "Really delete the saved game?"},
    {36, "Ja", "Yes"},
    {37, "Nein", "No"},
    {38, "OK", "OK"},
    {39, "Titel spielen", "Play song"},
    {40, "Anhalten", "Stop"},
    {41, "Titel", "Song"},
    {42, "Standardbelegung", "Default bindings"},
    {43, "Name \xe4ndern", "Edit name"},
    {44, "Alle spielen", "Play all"},
    {45, "Totzone", "Dead zone"},
    {46, "Spielst\xe4nde", "Saved games"},
    {47, "R\xfc" "ckspiegel", "Rear-view mirror"},
    {48, "Rennlinie", "Racing line"},
    {49, "Gegnerpfeil", "Opponent arrow"},
    {50, "Auto-Wiederholung", "Auto replays"},
    {51, "Trainingslinie", "Training guide"},
    {52, "Fehler beim Spielstand ([202:1:22]): [202:1:21]", "Saved game error ([202:1:22]): [202:1:21]"},
    {53, "Laden fehlgeschlagen: das Rennen oder die Wiederholung lie\xdf sich nicht laden. Die Datei nennt das "
         "Protokoll.",
     "Loading failed: the race or replay could not be loaded. The log names the file."},
    {54, "Taste bereits belegt.", "Key already in use."},
    {55, "Spielstand gespeichert.", "Game saved."},
    {56, "Spielstand geladen.", "Game loaded."},
    {57, "Bitte zuerst einen Namen eingeben.", "Please enter a name first."},
    {58, "Belegung gespeichert.", "Bindings saved."},
    {59, "Keine Spielst\xe4nde", "No saved games"},
    {60, "Bitte eine Taste oder einen Knopf f\xfc" "r die Aktion dr\xfc" "cken (Esc: keine).",
     "Press a key or button for the action (Esc: none)."},
    {63, "Anzahl der Titel", "Number of songs"},
    {64, "Die gespeicherten Optionen lie\xdf" "en sich nicht lesen. Es gelten die Standardoptionen; die Datei "
         "liegt unter neuem Namen daneben.",
     "The saved options could not be read. The default options apply; the file was kept under a new name."},
    {61, "Rundkurs", "Circuit"},
    {62, "Offene Strecke", "Open track"},
    {71, "Rot", "Red"},
    {72, "Blau", "Blue"},
    {73, "Gelb", "Yellow"},
    {74, "Silber", "Silver"},
    {81, "Sonne", "Sunny"},
    {82, "Wolken", "Cloudy"},
    {83, "Nebel", "Fog"},
    {84, "Regen", "Rain"},
    {91, "aus", "off"},
    {92, "an", "on"},
    {150, "Rennen wird geladen ...", "Loading the race ..."},
    {154, "Pause", "Paused"},
    {155, "Weiter", "Resume"},
    {156, "Neustart", "Restart"},
    {157, "Rennen beenden", "Quit race"},
    {158, "Ergebnis", "Results"},
    {159, "Pl.", "Pos"},
    {160, "Zeit", "Time"},
    {161, "Beste", "Best lap"},
    {162, "Abstand", "Gap"},
    {163, "Punkte", "Points"},
    {164, "Demo", "Demo"},
    {165, "Ein Controller fehlt. Bitte den Anschluss w\xe4hlen, mit dem weitergefahren wird.",
     "A controller is missing. Please choose the port to drive on with."},
    {166, "Wiederholung", "Watch replay"},
    {167, "Modus", "Mode"},
    {168, "Verkehr", "Traffic"},
    {169, "Ansicht", "View"},
    {170, "Einzelrennen", "Single race"},
    {171, "Training", "Training"},
    {172, "Checkpoint-Rennen", "Checkpoint race"},
    {173, "Wegpunkte", "Waypoints"},
    {174, "K.-o.-Rennen", "Knockout race"},
    {175, "Zerst\xf6rung", "Destruction"},
    {176, "2 Spieler (Anschluss 1, 2)", "2 players (ports 1, 2)"},
    {177, "3 Spieler (Anschluss 1-3)", "3 players (ports 1-3)"},
    {178, "4 Spieler (Anschluss 1-4)", "4 players (ports 1-4)"},
    {179, "Fahrhilfe", "Driving assist"},
    {180, "Motorhaube", "Hood"},
    {181, "Verfolger nah", "Chase near"},
    {182, "Verfolger fern", "Chase far"},
    {183, "Cockpit", "Cockpit"},
    {184, "Sto\xdfstange", "Bumper"},
    {185, "aus", "off"},
    {186, "mittel", "medium"},
    {187, "viel", "high"},
    {189, "Zeitmission 1:45", "Timed mission 1:45"},
    {230, "Mission gescheitert", "Mission failed"},
    {231, "Mission erf\xfcllt", "Mission accomplished"},
    {188, "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen ist nur einer.",
     "Split screen: one controller per player. Only one is connected."},
    {195, "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen sind [202:1:32].",
     "Split screen: one controller per player. [202:1:32] are connected."},
    {191, "Anschluss 1", "Port 1"},
    {192, "Anschluss 2", "Port 2"},
    {193, "Anschluss 3", "Port 3"},
    {194, "Anschluss 4", "Port 4"},
    // The actions of the controls page, text 400 + action number.
    {400, "Links lenken", "Steer left"},
    {401, "Rechts lenken", "Steer right"},
    {402, "Gas geben", "Accelerate"},
    {403, "Bremsen", "Brake"},
    {406, "Pausenmen\xfc", "Pause menu"},
    {407, "Handbremse", "Handbrake"},
    {408, "Ansicht wechseln", "Change view"},
    {409, "Hochschalten (halten: Boost)", "Shift up (hold: boost)"},
    {410, "Runterschalten", "Shift down"},
    {411, "Ansicht einblenden", "Show the view"},
    {412, "Zur\xfc" "ckschauen", "Look back"},
    {416, "Boost", "Boost"},
    {417, "Hupe", "Horn"},
    {418, "Licht", "Lights"},
    {419, "Warnblinker", "Hazard lights"},
    {420, "Blinker links", "Left indicator"},
    {421, "Blinker rechts", "Right indicator"},
    {422, "Blaulicht", "Beacons"},
    {423, "Sofortwiederholung", "Instant replay"},
    {424, "Radarfalle ausl\xf6sen", "Spring the speed trap"},
    {429, "Ansicht wechseln (zweite Taste)", "Change view (second key)"},
};

// The actions the controls page offers: those the race gives a meaning.
// The others (the fourth analog pair, 25 to 28, 30, 31) do nothing in a
// race, so the page passes over them; 13 to 15 have no row of their own.
const int kNamedActions[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24, 29};

// What the menu's texts show (table 201, row = the number the project uses):
// a text of table 200, or text with values of other cells in it.
struct Display {
  int row;
  const char* text;
};
const Display kDisplays[] = {
    {101, "[10]: [13:2:[20:1:18]]"},
    {102, "[11]: [23:3:[1:1:30]]"},
    {103, "[12]: [203:1:[1:1:32]]"},
    {104, "[13]: [1:1:38]"},
    {105, "[14]: [202:3:[3:1:5]]"},
    {106, "[15]: [3:1:4]"},
    {107, "[16]: [203:2:[20:3:25]]"},
    {110, "[17]: [64:1:13] %"},
    {111, "[18]: [64:1:14] %"},
    {112, "[19]: [64:1:15] %"},
    {113, "[20]"},
    // Flags stored as 1 off / 2 on read as text 91 or 92.
    {114, "[21]: [9[64:1:2]]"},
    {115, "[22]: [9[64:1:12]]"},
    // Automatic gears and damage are on at 1.
    {116, "[23]: [203:3:[64:1:11]]"},
    {117, "[24]: [203:3:[3:1:22]]"},
    {118, "[47]: [9[64:1:5]]"},
    {119, "[48]: [9[64:1:9]]"},
    {124, "[49]: [9[64:1:26]]"},
    // The automatic instant replays are on unless the cell holds 1.
    {127, "[50]: [203:14:[64:1:25]]"},
    // So is the training race's guide along the racing line.
    {128, "[51]: [203:14:[64:1:17]]"},
    {120, "[26]: [64:1:1]"},
    {121, "[27]: [101:1:1]"},
    // The action by its name (203:13, row = action + 2), then its binding.
    {122, "[203:13:[3:1:14]]: [101:1:[3:1:14]]"},
    {123, "[45]: [101:2:15]"},
    {131, "[34]: [202:1:5]"},
    {132, "[46]: [202:1:8]"},
    {140, "[41]: [84:1:[3:1:10]] - [84:2:[3:1:10]]"},
    {141, "[63]: [202:1:9]"},
    {108, "[167]: [203:5:[202:1:24]]"},
    {109, "[168]: [203:3:[202:1:28]]"},
    {151, "[13:2:[20:1:18]]"},
    {152, "[169]: [203:6:[64:1:10]]"},
    {153, "[179]: [203:7:[202:1:30]]"},
    {125, "[202:1:33]"},
    // The mission's outcome on the results page (table 3, 3:1: 0 failed, 1 met).
    {126, "[23[3:3:1]]"},
};

// The race modes of the single-race page: shown name (a text), the word for
// 3:2:4, the race type for 3:1:20 (read by the modes that take it from
// there), the mission's row of table 50 (0: no mission). The split modes are
// rows 7 to 9 (the page's scripts pass over those it cannot seat).
struct RaceMode {
  int text;
  const char* word;
  int raceType;
  int mission;
};
const RaceMode kRaceModes[] = {
    {170, "SingleRace", 1, 0}, {171, "Training", 1, 0},  {172, "TrackCheckPoint", 1, 0}, {173, "WayPoints", 4, 0},
    {174, "KORace", 1, 0},     {175, "Destroy", 1, 0},   {176, "SplitRace", 1, 0},       {177, "SplitRace", 1, 0},
    {178, "SplitRace", 1, 0},  {189, "Mission", 1, 1},
};

// The missions (rows of table 50 from 1). The race reads the goals, the
// briefing's sample and the start; the page reads the track and the laps,
// which it sets when the mission is chosen.
struct MissionRow {
  int track;        // row of table 13
  int laps;
  int placeGoal;    // column 20: the place to reach at least (0: none)
  int timeGoal;     // column 25: tenths of a second for the race
};
const MissionRow kMissionRows[] = {
    {1, 1, 3, 1050},  // the circuit once in 1:45, among the first three
};
static_assert(sizeof kMissionRows / sizeof kMissionRows[0] == kSampleMissionCount);
constexpr int kModeCount = sizeof kRaceModes / sizeof kRaceModes[0];

// Results page, line k (place k), column c: the texts 300 + 10 k + c; the
// racer in place k is row 204:1:k of table 7.
const char* const kResultCells[] = {
    "[7:3:[204:1:K]].", "[5:2:[7:1:[204:1:K]]]", "[23:3:[7:6:[204:1:K]]]", "[7:13:[204:1:K]]",
    "[7:15:[204:1:K]]", "[7:14:[204:1:K]]",      "[204:2:K]",
};

std::string ResultCell(int column, int place) {
  std::string text = kResultCells[column];
  for (std::size_t at = text.find('K'); at != std::string::npos; at = text.find('K'))
    text.replace(at, 1, std::to_string(place));
  return text;
}

CQ_NDTabelle& Table(CQ_NDDataSet& dataSet, int id, const char* name) {
  CQ_NDTabelle& table = VGK::TableMapAt(dataSet, id);
  table.TableId = id;
  table.SetName(name);
  table.SetParent(&dataSet);
  return table;
}

// A column with rows 0..rows-1; new cells are ints 0, or empty texts.
CNDColumn& Column(CQ_NDTabelle& table, int id, const char* label, int rows, bool text) {
  CNDColumn& column = VGK::ColumnMapAt(table, id);
  column.Id = id;
  column.Label = label;
  column.UserDefined = 1;
  const std::size_t before = column.Cells.size();
  if (column.Cells.size() < static_cast<std::size_t>(rows)) column.Cells.resize(static_cast<std::size_t>(rows));
  if (text)
    for (std::size_t r = before; r < column.Cells.size(); ++r) VGK::SetVariantString(column.Cells[r], "");
  return column;
}

void Int(CNDColumn& c, int row, int v) { VGK::SetVariantInt(VGK::GetColumnCell(row, c), v); }
void Text(CNDColumn& c, int row, const std::string& v) { VGK::SetVariantString(VGK::GetColumnCell(row, c), v.c_str()); }

void BuildTexts(CQ_NDDataSet& ds) {
  VGK::EraseTable(ds, 200);
  CQ_NDTabelle& texts = Table(ds, 200, "Texte");
  int rows = 0;
  for (const MenuText& t : kTexts) rows = t.id + 1 > rows ? t.id + 1 : rows;
  const int textRows = rows > RaceTextRows() ? rows : RaceTextRows();
  CNDColumn& german = Column(texts, 1, "Deutsch", textRows, true);
  CNDColumn& english = Column(texts, 2, "English", textRows, true);
  // The race reads its display's texts from the same table. They go in
  // first: a menu text put on a race text's id then shows as a wrong race
  // text, which the race texts' check finds, instead of vanishing unseen.
  for (const RaceText& t : RaceTexts()) {
    Text(german, t.Id, t.German);
    Text(english, t.Id, t.English);
  }
  for (const MenuText& t : kTexts) {
    Text(german, t.id, t.german);
    Text(english, t.id, t.english);
  }
  ds.SetStandardUID(VGK::CellAddress{200, 1, 0});

  CQ_NDTabelle& shown = Table(ds, 201, "Anzeige");
  int shownRows = rows;
  for (const Display& d : kDisplays) shownRows = d.row + 1 > shownRows ? d.row + 1 : shownRows;
  shownRows = shownRows > 390 ? shownRows : 390;
  CNDColumn& column = Column(shown, 1, "Text", shownRows, true);
  for (const MenuText& t : kTexts) Text(column, t.id, "[" + std::to_string(t.id) + "]");
  for (const Display& d : kDisplays) Text(column, d.row, d.text);
  for (int place = 1; place <= 8; ++place)
    for (int c = 0; c < 7; ++c) Text(column, 300 + 10 * place + c, ResultCell(c, place));
}

void BuildMenuState(CQ_NDDataSet& ds) {
  CQ_NDTabelle& menu = Table(ds, 202, "Menue");
  CNDColumn& c = Column(menu, 1, "Wert", 49, false);
  Text(c, 1, "");                   // the save name
  Text(c, 2, "USpielstaende");      // the memory device: a folder of the run folder
  Int(c, 4, 1);                     // selected save
  Text(c, 5, "[110:1:[202:1:4]]");  // its name
  Int(c, 8, 0);
  Int(c, 9, 0);
  Text(c, 10, "[13:1:[20:1:18]]");  // the chosen track's scenario
  Text(c, 11, "[13:3:[20:1:18]]");  // and its number
  Int(c, 12, 1);                    // selected rim set
  Text(c, 13, "[136:1:[202:1:12]]");
  Text(c, 20, "");                  // the message dialog's text
  Text(c, 21, "");
  Int(c, 22, 0);
  // Save names become folder names: no separators, dots or drive colons.
  Text(c, 23, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_\xc4\xd6\xdc\xe4\xf6\xfc\xdf");
  Int(c, 24, 1);                      // race mode (row of 203:5)
  Text(c, 25, "[203:8:[202:1:24]]");  // its word
  Text(c, 26, "[203:9:[202:1:24]]");  // its race type
  Int(c, 27, 0);                      // the racers chosen before a split race added its players
  Int(c, 28, 1);                      // traffic on (row of 203:3)
  Text(c, 29, "[203:10:[202:1:28]]");
  Int(c, 30, 1);                      // driving assist (row of 203:7): off
  Text(c, 31, "[203:11:[202:1:30]]");
  Int(c, 32, 0);                      // players a split race can seat: the connected ports 1, 2, ...
  Text(c, 33, "");                    // the single race page's note on them
  Int(c, 34, 0);                      // options kept from the last run (0 none)
  Int(c, 35, 0);                      // the player quit the race
  Text(c, 36, "[203:12:[202:1:24]]");  // the mission of the race mode (0 none)
  Text(c, 37, "[50:2:[20:1:16]]");    // the mission's laps
  Text(c, 38, "[50:3:[20:1:16]]");    // and track
  Int(c, 39, 1);                      // the mode a split mode that cannot be seated gives way to
  Text(c, 40, "");                    // the name of the controls page's action: empty for none
  Text(c, 41, "[203:13:[3:1:14]]");
  Int(c, 42, 0);                      // 1 while the options of the last run fail to load
  Int(c, 43, 0);                      // steps left in the controls page's search for a named action
  Int(c, 44, 0);                      // the mission of the mode stepped from
  Int(c, 45, 3);                      // the laps and
  Int(c, 46, 1);                      // the track chosen before a mission brought its own
  Int(c, 47, 0);                      // the split-screen notice's waits running
  Int(c, 48, 0);                      // a split mode gave way in the last step of the mode
  CNDColumn& laps = Column(menu, 4, "Runden", 10, false);
  for (int r = 1; r <= 9; ++r) Int(laps, r, r);
  CNDColumn& numbers = Column(menu, 2, "Zahl", 9, false);
  CNDColumn& zeroBased = Column(menu, 3, "Gegner", 9, true);
  for (int r = 1; r <= 8; ++r) {
    Int(numbers, r, r);
    Text(zeroBased, r, std::to_string(r - 1));
  }

  CQ_NDTabelle& lists = Table(ds, 203, "Listen");
  CNDColumn& paint = Column(lists, 1, "Lackierung", 5, true);
  CNDColumn& weather = Column(lists, 2, "Wetter", 5, true);
  CNDColumn& inverted = Column(lists, 3, "AnAus", 3, true);
  CNDColumn& ports = Column(lists, 4, "Anschluss", 5, false);
  // The weathers in the order of the world's kinds (row - 1): clear,
  // overcast, heavy fog, rain.
  for (int r = 1; r <= 4; ++r) {
    Text(paint, r, "[" + std::to_string(70 + r) + "]");
    Text(weather, r, "[" + std::to_string(80 + r) + "]");
    Int(ports, r, r);
  }
  Text(inverted, 1, "[92]");
  Text(inverted, 2, "[91]");
  // Options saved before the page had the automatic replays' switch (or the
  // training guide's) hold 0 in its cell: on, as for the game.
  CNDColumn& onUnlessOne = Column(lists, 14, "AnAusserEins", 3, true);
  Text(onUnlessOne, 0, "[92]");
  Text(onUnlessOne, 1, "[91]");
  Text(onUnlessOne, 2, "[92]");

  CNDColumn& modes = Column(lists, 5, "Modus", kModeCount + 1, true);
  CNDColumn& missionOf = Column(lists, 12, "Mission", kModeCount + 1, false);
  CNDColumn& views = Column(lists, 6, "Ansicht", 6, true);
  CNDColumn& assist = Column(lists, 7, "Fahrhilfe", 4, true);
  CNDColumn& words = Column(lists, 8, "Moduswort", kModeCount + 1, true);
  CNDColumn& types = Column(lists, 9, "Rennart", kModeCount + 1, false);
  CNDColumn& traffic = Column(lists, 10, "Verkehr", 3, false);
  CNDColumn& arcade = Column(lists, 11, "Arcade", 4, false);
  for (int r = 1; r <= kModeCount; ++r) {
    Text(modes, r, "[" + std::to_string(kRaceModes[r - 1].text) + "]");
    Text(words, r, kRaceModes[r - 1].word);
    Int(types, r, kRaceModes[r - 1].raceType);
    Int(missionOf, r, kRaceModes[r - 1].mission);
  }
  for (int r = 1; r <= 5; ++r) Text(views, r, "[" + std::to_string(179 + r) + "]");
  for (int r = 1; r <= 3; ++r) {
    Text(assist, r, "[" + std::to_string(184 + r) + "]");
    Int(arcade, r, 25 * (r + 1));  // more help, more arcade handling: 50, 75, 100
  }
  Int(traffic, 1, 100);
  Int(traffic, 2, 0);
  // The action names by the controls page's row (action + 2; row 1 is the device).
  CNDColumn& actions = Column(lists, 13, "Aktion", 34, true);
  for (int a : kNamedActions) Text(actions, a + 2, "[" + std::to_string(400 + a) + "]");

  // The results page: the row of table 7 for each place, the points for it.
  CQ_NDTabelle& results = Table(ds, 204, "Ergebnis");
  CNDColumn& rowOf = Column(results, 1, "Zeile", 9, false);
  CNDColumn& points = Column(results, 2, "Punkte", 9, false);
  static const int kPoints[] = {10, 8, 6, 5, 4, 3, 2, 1};
  for (int r = 1; r <= 8; ++r) {
    Int(rowOf, r, -1);
    Int(points, r, kPoints[r - 1]);
  }
}

void BuildGameTables(CQ_NDDataSet& ds) {
  // 1: the car chosen in the car menu and the names for the plates.
  CQ_NDTabelle& general = Table(ds, 1, "Allgemein");
  CNDColumn& g = Column(general, 1, "Wert", 41, false);
  Int(g, 30, 1);   // car row of table 23
  Int(g, 32, 1);   // paint + 1
  Text(g, 33, "");  // vinyl
  Text(g, 38, "");  // rim set
  Int(g, 40, 1);
  Column(general, 3, "Namen", 8, true);
  Column(general, 5, "Geraetemodus", 2, false);

  // 3: the engine link; more rows than the sample's for the media and port words.
  CQ_NDTabelle& link = Table(ds, 3, "EngineLink");
  CNDColumn& values = Column(link, 1, "Wert", 30, false);
  Column(link, 2, "Text", 5, true);
  // What "RaceResults" writes back of a mission: whether each goal was met
  // (column 3, row 1 the mission as a whole) and the values behind them
  // (column 4), rows up to 15.
  Column(link, 3, "Ziele", 16, false);
  Column(link, 4, "Mission", 16, false);
  Column(link, 5, "Version", 8, false);
  Int(values, 4, 3);   // laps
  Int(values, 5, 4);   // racers
  Int(values, 10, 1);  // song of "PlayTrack"
  Int(values, 11, 1);  // row of table 99 for "PlayVideo" and "ShowScroller"
  Int(values, 14, 2);  // action row of table 101 for "ConfigPort"
  Int(values, 21, 100);  // traffic in percent

  // 7: eight racers, the player first.
  static const char* const kPlates[] = {"M 42", "KR 11", "BL 7", "SR 99", "HB 12", "F 5", "XY 3", "Q 8"};
  CQ_NDTabelle& racers = Table(ds, 7, "Rennteilnehmer");
  const int rows = 9;
  CNDColumn& id = Column(racers, 1, "ID", rows, false);
  CNDColumn& start = Column(racers, 2, "Startposition", rows, false);
  Column(racers, 3, "Platz", rows, false);
  CNDColumn& car = Column(racers, 6, "Auto", rows, false);
  CNDColumn& colour = Column(racers, 18, "Farbe", rows, false);
  CNDColumn& driver = Column(racers, 20, "Fahrer", rows, false);
  CNDColumn& plateStyle = Column(racers, 22, "Schildstil", rows, false);
  CNDColumn& plate = Column(racers, 23, "Kennzeichen", rows, true);
  Column(racers, 25, "Vinyl", rows, true);
  CNDColumn& rims = Column(racers, 36, "Felgen", rows, true);
  // What "RaceResults" writes back for every racer: the times as texts, the
  // counters as numbers.
  Column(racers, 13, "Zeit", rows, true);
  Column(racers, 14, "Abstand", rows, true);
  Column(racers, 15, "BesteRunde", rows, true);
  for (int counter : {8, 9, 10, 11, 12, 16, 17, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35})
    Column(racers, counter, "Wert", rows, false);
  for (int r = 1; r < rows; ++r) {
    Int(id, r, r);
    Int(start, r, r);
    Int(car, r, (r - 1) % kSampleModelRows + 1);
    Int(colour, r, (r - 1) % 4 + 1);
    Int(driver, r, (r - 1) % 12);
    Int(plateStyle, r, 1);
    Text(plate, r, kPlates[r - 1]);
    Text(rims, r, "");
  }
  // 5: the drivers' names for the racers' IDs.
  // IDs 9 and 10 are computer drivers of a split race, whose players take 1 to 4.
  // The race reads the names as they stand in column 2, so the language
  // switch copies its column of them there: the player is called by the word
  // of the language, the others by their nicknames in both.
  static const char* const kNames[] = {"Spieler", "Kralle", "Blitz",  "Schrotti", "Funke",
                                       "Rost",    "Turbo",  "Kurve", "Kolben",   "Nocke"};
  const int nameRows = 11;
  CQ_NDTabelle& drivers = Table(ds, 5, "Fahrer");
  CNDColumn& driverId = Column(drivers, 1, "ID", nameRows, false);
  CNDColumn& names = Column(drivers, 2, "Name", nameRows, true);
  CNDColumn& germanNames = Column(drivers, 3, "Deutsch", nameRows, true);
  CNDColumn& englishNames = Column(drivers, 4, "English", nameRows, true);
  for (int r = 1; r < nameRows; ++r) {
    Int(driverId, r, r);
    Text(names, r, kNames[r - 1]);
    Text(germanNames, r, kNames[r - 1]);
    Text(englishNames, r, r == 1 ? "Player" : kNames[r - 1]);
  }

  // 11: the player's driver variant and plate for the car viewer.
  CQ_NDTabelle& driverData = Table(ds, 11, "Fahrerdaten");
  Int(Column(driverData, 1, "Variante", 5, false), 4, 0);
  Text(Column(driverData, 2, "Kennzeichen", 5, true), 4, "M 42");

  // 13: the tracks: scenario, shown name, number, kind, record (tenths of a second).
  CQ_NDTabelle& tracks = Table(ds, 13, "Strecken");
  CNDColumn& scenario = Column(tracks, 1, "Szenario", 3, true);
  CNDColumn& shownName = Column(tracks, 2, "Name", 3, true);
  CNDColumn& number = Column(tracks, 3, "Nummer", 3, false);
  CNDColumn& kind = Column(tracks, 16, "Art", 3, false);
  CNDColumn& record = Column(tracks, 17, "Rekord", 3, false);
  for (int r = 1; r <= 2; ++r) {
    Text(scenario, r, "Falkenried");
    Text(shownName, r, "[" + std::to_string(60 + r) + "]");
    Int(number, r, r);
    Int(kind, r, r == 1 ? 0 : 4);
    Int(record, r, r == 1 ? 900 : 1200);
  }
  // 20: the choices the race set-up reads (mission row, track row) and the weather.
  CQ_NDTabelle& choice = Table(ds, 20, "Auswahl");
  CNDColumn& rowsOf = Column(choice, 1, "Zeile", 19, false);
  Int(rowsOf, 18, 1);
  Int(Column(choice, 3, "Wetter", 26, false), 25, 1);

  // 50: the missions.
  CQ_NDTabelle& missions = Table(ds, 50, "Missionen");
  const int missionRows = kSampleMissionCount + 1;
  CNDColumn& missionTrack = Column(missions, 3, "Strecke", missionRows, false);
  CNDColumn& missionLaps = Column(missions, 2, "Runden", missionRows, false);
  for (int column : {12, 13, 14, 21, 22, 23, 24, 26, 27, 28, 45, 46, 47, 49, 50, 51, 53})
    Column(missions, column, "Wert", missionRows, false);
  CNDColumn& placeGoal = Column(missions, 20, "Platz", missionRows, false);
  CNDColumn& timeGoal = Column(missions, 25, "Zeit", missionRows, false);
  CNDColumn& carValue = Column(missions, 30, "Arcade", missionRows, false);
  CNDColumn& opponents = Column(missions, 48, "Gegnerstaerke", missionRows, false);
  CNDColumn& briefing = Column(missions, 52, "Ansage", missionRows, true);
  for (int r = 1; r < missionRows; ++r) {
    const MissionRow& m = kMissionRows[r - 1];
    Int(missionTrack, r, m.track);
    Int(missionLaps, r, m.laps);
    Int(placeGoal, r, m.placeGoal);
    Int(timeGoal, r, m.timeGoal);
    Int(carValue, r, -1);  // the player's own handling
    Int(opponents, r, 100);
    Text(briefing, r, SampleMissions()[r - 1].Sample);
  }

  // 64: the options, with the language in row 30.
  CQ_NDTabelle& options = Table(ds, 64, "Optionen");
  CNDColumn& option = Column(options, 1, "Option", 31, false);
  Int(option, 30, 1);
  Int(option, 10, 2);  // the chase camera, near
  Int(option, 8, 1);   // driving assist off, as the in-race menu starts
  Int(Column(options, 2, "Arcade", 5, false), 1, 50);

  // 205: the connected controller ports as "GetControllerInfo" lists them.
  CQ_NDTabelle& controllers = Table(ds, 205, "Controller");
  Column(controllers, 1, "Flag", 5, false);
  Column(controllers, 2, "Typ", 5, false);

  // 72: the two players of the split fake-PC mode.
  CQ_NDTabelle& split = Table(ds, 72, "Splitscreen");
  CNDColumn& player = Column(split, 12, "Spieler", 3, false);
  Int(player, 1, 1);
  Int(player, 2, 2);

  // 85: songs forced into the play list (none in the sample).
  CQ_NDTabelle& forced = Table(ds, 85, "Pflichttitel");
  Column(forced, 4, "id", 1, false);
  Column(forced, 5, "gespielt", 1, false);
  // 84 gets the column the play-list check writes.
  Column(Table(ds, 84, "Soundtrack"), 5, "Spielen", 1, false);

  // 99: the files of "PlayVideo" and "ShowScroller".
  CQ_NDTabelle& media = Table(ds, 99, "Medien");
  CNDColumn& file = Column(media, 1, "Datei", 3, true);
  Column(media, 2, "Zuschneiden", 3, false);
  Text(file, 1, "Videos\\intro.WMV");
  Text(file, 2, "Texte\\Credits.txt");
  // The files of each language; the language switch copies its column into
  // column 1, which the engine commands read.
  CNDColumn& german = Column(media, 3, "Deutsch", 3, true);
  CNDColumn& english = Column(media, 4, "English", 3, true);
  Text(german, 1, "Videos\\intro.WMV");
  Text(german, 2, "Texte\\Credits.txt");
  Text(english, 1, "Videos\\intro.WMV");
  Text(english, 2, "Texte\\Credits_English.txt");

  // 101: one controller port as "GetPortInfos" lists it.
  CQ_NDTabelle& port = Table(ds, 101, "Anschluss");
  Column(port, 1, "Steuerung", 34, true);
  Column(port, 2, "Wert", 34, false);

  // 110: the saved games as "ListSaveGames" lists them.
  CQ_NDTabelle& saves = Table(ds, 110, "Spielstaende");
  Column(saves, 1, "name", 1, true);
}

}  // namespace

const SampleMission* SampleMissions() {
  static const SampleMission kMissions[kSampleMissionCount] = {
      {"Mission01", "Zeitmission. Eine Runde auf dem Rundkurs in einer Minute f\xc3\xbcnfundvierzig, und komm unter den "
       "ersten Drei ins Ziel.",
       "Timed mission. One lap of the circuit in one minute forty-five, and finish among the first three."},
  };
  return kMissions;
}

void BuildFrontEndDataSet(CQ_NDDataSet& dataSet) {
  VGK::BuildSampleDataSet(dataSet);
  BuildGameTables(dataSet);
  BuildMenuState(dataSet);
  BuildTexts(dataSet);
}

bool WriteFrontEndDataSet(const std::string& path) {
  CQ_NDDataSet dataSet;
  dataSet.SetName("Datenset");
  BuildFrontEndDataSet(dataSet);
  return VGK::SaveDatasetFile(dataSet, path);
}

}  // namespace content
