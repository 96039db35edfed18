// Content scans for the front end's choice lists. A folder that cannot be
// listed gives no rows; nothing is logged.
#include "race/ContentScans.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "race/RaceSession.h"
#include "system/TextTokenizer.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The column under id (created when missing), emptied to its label row and labelled.
VGK::CNDColumn& ResetColumn(VGK::CQ_NDDataSet& ds, int table, int id, const char* label) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  if (t.TableId != table) t.TableId = table;
  if (VGK::IsEmptyColumn(&VGK::FindColumn(t, id))) t.SetColumn(id, VGK::CNDColumn{});
  VGK::CNDColumn& c = VGK::FindColumn(t, id);
  VGK::SetRowCount(c, 1);
  VGK::SetColumnLabel(c, label);
  return c;
}

VGK::CNDColumn& ColumnOf(VGK::CQ_NDDataSet& ds, int table, int id) {
  return VGK::FindColumn(VGK::TableMapAt(ds, table), id);
}

void AppendText(VGK::CNDColumn& c, const char* text) {
  if (VGK::IsEmptyColumn(&c)) return;
  c.Cells.emplace_back();
  VGK::SetVariantString(c.Cells.back(), text);
}

// '_' shown as ' ' in the text cells of rows 1 to the last.
void ShowBlanks(VGK::CNDColumn& c) {
  for (std::size_t r = 1; r < c.Cells.size(); ++r) {
    std::string text = VGK::VariantToText(c.Cells[r]);
    if (text.find('_') == std::string::npos) continue;
    for (char& ch : text)
      if (ch == '_') ch = ' ';
    VGK::SetVariantString(c.Cells[r], text.c_str());
  }
}

// The cell (column, row), its column created and lengthened when short.
VGK::CNDVariant& CellMadeIfMissing(VGK::CQ_NDDataSet& ds, int table, int id, int row) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  if (VGK::IsEmptyColumn(&VGK::FindColumn(t, id))) t.SetColumn(id, VGK::CNDColumn{});
  VGK::CNDColumn& c = VGK::FindColumn(t, id);
  if (VGK::IsEmptyColumn(&c)) return VGK::EmptyVariant();
  if (c.Cells.size() <= static_cast<std::size_t>(row)) c.Cells.resize(static_cast<std::size_t>(row) + 1);
  return c.Cells[static_cast<std::size_t>(row)];
}

bool EndsWithNoCase(const std::string& name, const char* ending) {
  const std::size_t n = std::strlen(ending);
  return name.size() >= n && plat::EqualsNoCase(std::string_view(name).substr(name.size() - n), ending);
}

}  // namespace

bool IsRimSetComplete(const char* name, const char* folder) {
  if (!name || !folder) return false;
  static const char* const kSuffixes[] = {"_r_vl.mox", "_r_vr.mox", "_r_hl.mox", "_r_hr.mox",
                                          "_r_vl.mtl", "_r_vr.mtl", "_r_hl.mtl", "_r_hr.mtl"};
  int found = 0;
  for (const char* suffix : kSuffixes) {
    char path[300];
    const int n = std::snprintf(path, sizeof path, "%s\\%s\\%s%s", folder, name, name, suffix);
    if (n > 0 && n < static_cast<int>(sizeof path) && plat::IsRegularFile(path)) ++found;
  }
  return found == 8;
}

void ScanCars(VGK::CQ_NDDataSet& dataSet) {
  ResetColumn(dataSet, kFrontEndTableCars, 1, "Path");
  ResetColumn(dataSet, kFrontEndTableCars, 2, "Name");
  ResetColumn(dataSet, kFrontEndTableCars, 3, "Marker");
}

void ScanRims(VGK::CQ_NDDataSet& dataSet) {
  ResetColumn(dataSet, kFrontEndTableRims, 1, "CarRims");
  ResetColumn(dataSet, kFrontEndTableRims, 2, "Marker");
  ResetColumn(dataSet, kFrontEndTableRims, 3, "Manufacturer");
  const char* folder = "3DFelgen";
  // The descriptions are read through the one content file reader, which a
  // car viewer's load may be using on its own thread: wait for that load to
  // end. No new load starts meanwhile, since loads start on this thread.
  while (RaceSession.Loading.load()) Sleep(10);
  for (const std::string& name : plat::ListDirectory(folder)) {
    if (name.size() < 3 || name.size() > 32) continue;
    if (!plat::IsDirectory(std::string(folder) + "\\" + name)) continue;
    if (!IsRimSetComplete(name.c_str(), folder)) continue;
    TextTokenizer text;
    const std::string description = std::string(folder) + "\\" + name + "\\" + name + ".txt";
    if (!LoadTextFile(text, description.c_str()) || !NextTextLine(text) || !NextTextField(text)) continue;
    AppendText(ColumnOf(dataSet, kFrontEndTableRims, 1), name.c_str());
    AppendText(ColumnOf(dataSet, kFrontEndTableRims, 2), "");
    AppendText(ColumnOf(dataSet, kFrontEndTableRims, 3), text.FieldBuffer);
  }
  ShowBlanks(ColumnOf(dataSet, kFrontEndTableRims, 1));
}

void ScanVinyls(VGK::CQ_NDDataSet& dataSet) {
  const int cars = VGK::GetRowCount(ColumnOf(dataSet, kFrontEndTableVehicle3D, 2)) - 1;
  if (cars <= 0) return;
  for (int c = 1; c <= cars; ++c) {
    const std::string car = VGK::GetCellText(dataSet, kFrontEndTableVehicle3D, c, 2);
    const std::string addOn = VGK::GetCellText(dataSet, kFrontEndTableVehicle3D, c, 79);
    const bool isAddOn = ParseHex64(addOn.c_str()) != 0;
    ResetColumn(dataSet, kFrontEndTableVinylSlots, c, car.c_str());
    ResetColumn(dataSet, kFrontEndTableVinyls, c, car.c_str());
    int count = 0;
    // The folder name comes from a data cell: it must stay one folder name.
    if (IsSafeContentName(car.c_str()) && car.size() < 200) {
      const std::string folder = (isAddOn ? "AddOns\\Autos\\" : "Autos\\") + car + "\\Textures\\Vinyls";
      for (const std::string& name : plat::ListDirectory(folder)) {
        if (name.size() < 5 || name.size() > 31 || !EndsWithNoCase(name, ".ptx")) continue;
        if (plat::IsDirectory(folder + "\\" + name)) continue;
        AppendText(ColumnOf(dataSet, kFrontEndTableVinylSlots, c), name.substr(0, name.size() - 4).c_str());
        AppendText(ColumnOf(dataSet, kFrontEndTableVinyls, c), "");
        ++count;
      }
    }
    VGK::SetVariantInt(CellMadeIfMissing(dataSet, kFrontEndTableVehicle3D, 77, c), count);
  }
  for (int c = 1; c <= cars; ++c) ShowBlanks(ColumnOf(dataSet, kFrontEndTableVinylSlots, c));
}
