#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"

#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "race/RaceTextContent.h"

namespace VGK {

namespace {

CQ_NDTabelle& AddTable(CQ_NDDataSet& dataSet, int id, const char* name) {
  CQ_NDTabelle& table = TableMapAt(dataSet, id);
  table.TableId = id;
  table.SetName(name);
  table.SetParent(&dataSet);
  return table;
}

// A column of `rows` cells (row 0 included), all int 0 or all "".
CNDColumn& AddColumn(CQ_NDTabelle& table, int id, const char* label, int rows, bool text) {
  CNDColumn& column = ColumnMapAt(table, id);
  column.Id = id;
  column.Label = label;
  column.UserDefined = 1;
  column.Cells.assign(static_cast<std::size_t>(rows), CNDVariant());
  if (text)
    for (CNDVariant& cell : column.Cells) SetVariantString(cell, "");
  return column;
}

void SetInt(CNDColumn& column, int row, int value) { SetVariantInt(GetColumnCell(row, column), value); }
void SetFloat(CNDColumn& column, int row, float value) { SetVariantFloat(GetColumnCell(row, column), value); }
void SetText(CNDColumn& column, int row, const char* value) { SetVariantString(GetColumnCell(row, column), value); }

void BuildTexts(CQ_NDDataSet& dataSet) {
  // Localised texts by text id; some refer to others.
  static const char* const kTexts[] = {
      "",
      "Weiter",
      ("Zur\xfc" "ck"),  // split: "\xfcck" would read as one hex escape
      "Optionen",
      "Rennen starten",
      "Lautst\xe4rke",
      "Effekte",
      "Musik",
      "Umgebung",
      "[5]: [6]",
      "[5]: [7]",
      "[5]: [8]",
      "Runden",
      "Gegner",
      "Strecke",
      "Soundtrack",
      "Zeit f\xfcr [12]",
      "Bitte warten ...",
  };
  CQ_NDTabelle& t = AddTable(dataSet, kSampleTextTable, "Texte");
  const int count = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
  CNDColumn& text = AddColumn(t, kSampleTextColumn, "Text", content::RaceTextRows(), true);
  for (int i = 0; i < count; ++i) SetText(text, i, kTexts[i]);
  // And the race's texts, in German.
  for (const content::RaceText& r : content::RaceTexts()) SetText(text, r.Id, r.German);
  dataSet.SetStandardUID(CellAddress{kSampleTextTable, kSampleTextColumn, 0});
}

void BuildGeneral(CQ_NDDataSet& dataSet) {
  CQ_NDTabelle& t = AddTable(dataSet, 1, "Allgemein");
  CNDColumn& values = AddColumn(t, 1, "Wert", 41, false);
  SetInt(values, 40, 1);  // traffic damping
}

void BuildEngineLink(CQ_NDDataSet& dataSet) {
  CQ_NDTabelle& t = AddTable(dataSet, 3, "EngineLink");
  CNDColumn& values = AddColumn(t, 1, "Wert", 30, false);
  CNDColumn& words = AddColumn(t, 2, "Text", 5, true);
  CNDColumn& mission = AddColumn(t, 4, "Mission", 8, false);
  (void)mission;
  SetInt(values, 3, 1);     // track number
  SetInt(values, 4, 3);     // laps
  SetInt(values, 5, 4);     // racers
  SetInt(values, 19, 0);    // time limit, tenths of a second (none)
  SetInt(values, 20, 1);    // race type number
  SetInt(values, 21, 50);   // traffic
  SetInt(values, 22, 1);    // race damage
  SetInt(values, 24, 0);    // boost amount
  SetInt(values, 26, 0);    // scenario variant
  SetText(words, 1, "");    // the page the race hands back
  SetText(words, 3, "Stadt");
  SetText(words, 4, "SingleRace");
}

void BuildDrivers(CQ_NDDataSet& dataSet) {
  static const char* const kNames[] = {"", "Spieler", "Kralle", "Blitz", "Schrotti"};
  CQ_NDTabelle& t = AddTable(dataSet, 5, "Fahrer");
  CNDColumn& id = AddColumn(t, 1, "ID", 5, false);
  CNDColumn& name = AddColumn(t, 2, "Name", 5, true);
  for (int r = 1; r < 5; ++r) {
    SetInt(id, r, r);
    SetText(name, r, kNames[r]);
  }
}

void BuildRacers(CQ_NDDataSet& dataSet) {
  static const char* const kPlates[] = {"", "M 42", "KR 11", "BL 7", "SR 99"};
  CQ_NDTabelle& t = AddTable(dataSet, 7, "Rennteilnehmer");
  const int rows = 5;  // row 0 and four racers
  CNDColumn& id = AddColumn(t, 1, "ID", rows, false);
  CNDColumn& start = AddColumn(t, 2, "Startposition", rows, false);
  CNDColumn& place = AddColumn(t, 3, "Platz", rows, false);
  CNDColumn& car = AddColumn(t, 6, "Auto", rows, false);
  CNDColumn& colour = AddColumn(t, 18, "Farbe", rows, false);
  CNDColumn& driver = AddColumn(t, 20, "Fahrer", rows, false);
  CNDColumn& plateStyle = AddColumn(t, 22, "Schildstil", rows, false);
  CNDColumn& plate = AddColumn(t, 23, "Kennzeichen", rows, true);
  CNDColumn& vinyl = AddColumn(t, 25, "Vinyl", rows, true);
  CNDColumn& rims = AddColumn(t, 36, "Felgen", rows, true);
  // What the race writes back: the result texts and the score counters.
  static const struct {
    int id;
    const char* label;
    bool text;
  } kResults[] = {
      {8, "KiloMeterGefahren", false}, {9, "FuehrungsPunkte", false}, {10, "DriftPoints", false},
      {11, "MissGeschickPunkte", false}, {12, "UeberholPunkte", false}, {13, "Zeit", true},
      {14, "Abstand", true}, {15, "BesteRunde", true}, {16, "AntiFairnessPunkte", false},
      {17, "MogelPunkte", false}, {24, "BesteRundeZehntel", false}, {26, "SchadensPunkte", false},
      {27, "Topspeed", false}, {28, "Durchschnitt", false}, {29, "2WheelPunkte", false},
      {30, "2WheelZeit", false}, {31, "JumpCount", false}, {32, "JumpMeter", false},
      {33, "ComboCount", false}, {34, "ComboPunkte", false}, {35, "DriftCount", false},
  };
  for (const auto& c : kResults) AddColumn(t, c.id, c.label, rows, c.text);
  for (int r = 1; r < rows; ++r) {
    SetInt(id, r, r);
    SetInt(start, r, r);
    SetInt(place, r, 0);
    SetInt(car, r, r);
    SetInt(colour, r, r);
    SetInt(driver, r, r - 1);
    SetInt(plateStyle, r, 1);
    SetText(plate, r, kPlates[r]);
    SetText(vinyl, r, "");
    SetText(rims, r, "Standard");
  }
}

void BuildOptions(CQ_NDDataSet& dataSet) {
  CQ_NDTabelle& t = AddTable(dataSet, 64, "Optionen");
  CNDColumn& option = AddColumn(t, 1, "Option", 28, false);
  CNDColumn& second = AddColumn(t, 2, "Wert2", 5, false);
  CNDColumn& rumble = AddColumn(t, 3, "Vibration", 5, false);
  CNDColumn& reverse = AddColumn(t, 4, "Rueckwaerts", 5, false);
  CNDColumn& view = AddColumn(t, 6, "Ansicht", 5, false);
  SetInt(option, 1, 1);    // active controller port
  SetInt(option, 2, 1);    // miles per hour: off
  SetInt(option, 4, 90);   // opponent level
  SetInt(option, 5, 1);    // rear-view mirror: off
  SetInt(option, 9, 2);    // racing line
  SetInt(option, 10, 1);   // view of the single player
  SetInt(option, 11, 1);   // automatic gears on (2 is the manual gearbox)
  SetInt(option, 12, 2);   // mini map
  SetInt(option, 13, 80);  // effects volume, percent
  SetInt(option, 14, 70);  // music volume
  SetInt(option, 15, 80);  // ambient volume
  SetInt(option, 17, 2);   // the training race's guide along the racing line: on
  SetInt(option, 22, 2);   // damage
  SetInt(option, 25, 2);   // automatic instant replays (crashes, jumps, drifts): on
  SetInt(option, 26, 2);   // opponent pointer
  SetInt(second, 1, 50);   // arcade level
  SetInt(second, 4, -1);   // mission option
  for (int pad = 1; pad <= 4; ++pad) {
    SetInt(rumble, pad, 2);
    SetInt(reverse, pad, 2);
    SetInt(view, pad, 1);
  }
  SetFloat(second, 2, 1.0f);  // a float cell, as the option bridge keeps some
}

void BuildSoundtrack(CQ_NDDataSet& dataSet) {
  // The scan rebuilds it from "MyMusic"; the file holds the header row only.
  CQ_NDTabelle& t = AddTable(dataSet, 84, "Soundtrack");
  AddColumn(t, 1, "album", 1, true);
  AddColumn(t, 2, "titel", 1, true);
  AddColumn(t, 3, "PlayTime", 1, true);
  AddColumn(t, 4, "id", 1, false);
  AddColumn(t, 6, "File", 1, true);
}

}  // namespace

void BuildSampleDataSet(CQ_NDDataSet& dataSet) {
  dataSet.Reset();
  BuildGeneral(dataSet);
  BuildEngineLink(dataSet);
  BuildDrivers(dataSet);
  BuildRacers(dataSet);
  BuildOptions(dataSet);
  BuildSoundtrack(dataSet);
  BuildTexts(dataSet);
  BuildSampleCarTables(dataSet);
}

bool WriteSampleDataSet(const std::string& path) {
  CQ_NDDataSet dataSet;
  dataSet.SetName("Datenset");
  BuildSampleDataSet(dataSet);
  return SaveDatasetFile(dataSet, path);
}

}  // namespace VGK
