// Scans of rim sets and vinyl textures over a temporary game folder, and the
// car list reset.
#include "race/ContentScans.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "race/RaceSession.h"
#include "support/TempDir.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SampleCars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four wheel positions, each with a .mox and a .mtl file. The folder name is repeated in front of
// the suffix, as in 3DFelgen/Alu/Alu_r_vl.mox.
const char* const kRimFiles[] = {"_r_vl.mox", "_r_vr.mox", "_r_hl.mox", "_r_hr.mox",
                                 "_r_vl.mtl", "_r_vr.mtl", "_r_hl.mtl", "_r_hr.mtl"};

// A rim set below 3DFelgen; `skip` names one suffix left out, `description`
// null writes no description file.
void WriteRim(const testsupport::TempDir& dir, const std::string& name, const char* description,
              const char* skip = nullptr) {
  // A single byte of content will do, since the scan lists these sets by the presence of the
  // files.
  for (const char* suffix : kRimFiles)
    if (!skip || std::string(skip) != suffix) dir.Write("3DFelgen/" + name + "/" + name + suffix, "x");
  if (description) dir.Write("3DFelgen/" + name + "/" + name + ".txt", description);
}

// Starts at cell 1 because cell 0 is not a data row: a column of three cells gives two texts.
std::vector<std::string> ColumnTexts(const VGK::CQ_NDDataSet& ds, int table, int column) {
  const VGK::CNDColumn& c = VGK::FindColumn(VGK::FindTable(ds, table), column);
  std::vector<std::string> out;
  for (std::size_t r = 1; r < c.Cells.size(); ++r) out.emplace_back(VGK::VariantToText(c.Cells[r]));
  return out;
}

std::string LabelOf(const VGK::CQ_NDDataSet& ds, int table, int column) {
  return VGK::FindColumn(VGK::FindTable(ds, table), column).Label;
}

// Table 30 with the cars' folder names (column 2) and add-on ids (column 79).
void CarList(VGK::CQ_NDDataSet& ds, const std::vector<std::pair<std::string, std::string>>& cars) {
  // Car i goes into row i + 1, which is why the columns get one cell more than there are cars. An
  // empty list still makes both columns, with cell 0 alone.
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, kFrontEndTableVehicle3D);
  t.TableId = kFrontEndTableVehicle3D;
  VGK::CNDColumn names, ids;
  names.Cells.resize(cars.size() + 1);
  ids.Cells.resize(cars.size() + 1);
  for (std::size_t i = 0; i < cars.size(); ++i) {
    VGK::SetVariantString(names.Cells[i + 1], cars[i].first.c_str());
    VGK::SetVariantString(ids.Cells[i + 1], cars[i].second.c_str());
  }
  t.SetColumn(2, names);
  t.SetColumn(79, ids);
}

}  // namespace

TEST(ContentScans, RimSetsNeedAllEightFilesAndADescription) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  // The list shows the underscore as a space, "Sport 7", and keeps the description only up to the
  // comma, "Maker".
  WriteRim(dir, "Sport_7", "Maker, 17 inch\r\n");
  // The comment line and the blank line are passed over, so the maker is the first line with
  // content, "Hersteller". A description without such a line, as in "Empty" below, keeps the set
  // out of the list.
  WriteRim(dir, "Alu", "; comment\r\n\r\nHersteller\r\n");
  WriteRim(dir, "NoDesc", nullptr);
  WriteRim(dir, "Empty", "\r\n; only a comment\r\n");
  WriteRim(dir, "Gap", "Maker\r\n", "_r_hl.mtl");
  WriteRim(dir, "Gap2", "Maker\r\n", "_r_vl.mox");
  // Names from 3 to 32 characters are listed: "Alu" and the 32 q pass, while "ab" and the 33 r are
  // left out although their files are complete.
  WriteRim(dir, "ab", "Maker\r\n");                                     // 2 characters
  WriteRim(dir, std::string(33, 'r'), "Maker\r\n");                     // 33 characters
  WriteRim(dir, std::string(32, 'q'), "Lang\r\n");                      // 32 characters
  dir.Write("3DFelgen/Datei.txt", "not a folder");

  EXPECT_TRUE(IsRimSetComplete("Sport_7", "3DFelgen"));
  EXPECT_FALSE(IsRimSetComplete("Gap", "3DFelgen"));
  // A folder that does not exist counts as incomplete.
  EXPECT_FALSE(IsRimSetComplete("Fehlt", "3DFelgen"));

  VGK::CQ_NDDataSet ds;
  for (int pass = 0; pass < 2; ++pass) {  // a second run gives the same table
    ScanRims(ds);
    // The order is by character code, not by creation or by the alphabet: the capital S of "Sport
    // 7" comes before the small q.
    EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 1),
              (std::vector<std::string>{"Alu", "Sport 7", std::string(32, 'q')}));
    // The second column stays blank but has as many rows as the names.
    EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 2), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 3), (std::vector<std::string>{"Hersteller", "Maker", "Lang"}));
  }
  EXPECT_EQ(LabelOf(ds, kFrontEndTableRims, 1), "CarRims");
  EXPECT_EQ(LabelOf(ds, kFrontEndTableRims, 2), "Marker");
  EXPECT_EQ(LabelOf(ds, kFrontEndTableRims, 3), "Manufacturer");
}

// While a car viewer's load holds the content file reader the scan waits,
// and reads the descriptions once the load has ended.
TEST(ContentScans, RimScanWaitsForACarViewerLoad) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  WriteRim(dir, "Sport", "Maker\r\n");
  VGK::CQ_NDDataSet ds;
  std::atomic<bool> done{false};
  // Set before the thread starts, so the scan cannot slip past before it sees the load.
  RaceSession.Loading = 1;
  std::thread scan([&] {
    ScanRims(ds);
    done = true;
  });
  // Gives a scan that does not wait enough time to finish and set done.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Has to be an EXPECT: an ASSERT would return with the thread still joinable, and destroying
  // such a std::thread ends the program.
  EXPECT_FALSE(done.load()) << "scanned while the viewer's load ran";
  // Must come before the join, because the scan waits for this flag and the join would otherwise
  // never return. After the join the data set can be read without the thread writing to it.
  RaceSession.Loading = 0;
  scan.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 3), (std::vector<std::string>{"Maker"}));
}

TEST(ContentScans, WithoutARimFolderTheListIsEmptyButLabelled) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  VGK::CQ_NDDataSet ds;
  ScanRims(ds);
  EXPECT_TRUE(ColumnTexts(ds, kFrontEndTableRims, 1).empty());
  EXPECT_EQ(LabelOf(ds, kFrontEndTableRims, 3), "Manufacturer");
}

TEST(ContentScans, VinylsPerCarFromTheBaseOrTheAddOnFolder) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  dir.Write("Autos/Flitzer/Textures/Vinyls/Flames_Red.ptx", "x");
  // The length limit counts the extension: 5 characters pass, and 27 letters plus ".ptx" make 31,
  // still listed, while 28 plus 4 make 32 and are skipped. The bare ".ptx" has 4 and is skipped
  // too.
  dir.Write("Autos/Flitzer/Textures/Vinyls/A.ptx", "x");                            // 5 characters
  dir.Write("Autos/Flitzer/Textures/Vinyls/" + std::string(28, 'l') + ".ptx", "x");  // 32: skipped
  dir.Write("Autos/Flitzer/Textures/Vinyls/" + std::string(27, 'k') + ".ptx", "x");  // 31: listed
  dir.Write("Autos/Flitzer/Textures/Vinyls/readme.txt", "x");
  dir.Write("Autos/Flitzer/Textures/Vinyls/.ptx", "x");                             // 4 characters
  // The extension matches in capitals as well. The same car also has a file in the base folder,
  // "Falsch", which must not appear because its add-on id points the scan here.
  dir.Write("AddOns/Autos/Extra/Textures/Vinyls/Streifen.PTX", "x");
  dir.Write("Autos/Extra/Textures/Vinyls/Falsch.ptx", "x");
  dir.Write("Autos/Zero/Textures/Vinyls/Basis.ptx", "x");
  dir.Write("Autos/Geheim/Textures/Vinyls/x.ptx", "x");

  VGK::CQ_NDDataSet ds;
  // The id "0x1A" selects the add-on folder, whereas "zz0" leaves the car in the base folder. The
  // last two names contain path parts and must give empty lists, even though Autos/Geheim holds a
  // vinyl.
  CarList(ds, {{"Flitzer", ""}, {"Extra", "0x1A"}, {"Zero", "zz0"}, {"Leer", ""}, {"..", ""}, {"a\\..\\Geheim", ""}});
  for (int pass = 0; pass < 2; ++pass) {
    ScanVinyls(ds);
    struct Expect {
      std::vector<std::string> names;
      const char* label;
    };
    const Expect expected[] = {
        {{"A", "Flames Red", std::string(27, 'k')}, "Flitzer"},
        {{"Streifen"}, "Extra"},
        {{"Basis"}, "Zero"},
        {{}, "Leer"},
        {{}, ".."},
        {{}, "a\\..\\Geheim"},
    };
    // Car c of the list owns column c in both vinyl tables, labelled with its folder name even
    // when it has no vinyls.
    for (int c = 1; c <= 6; ++c) {
      const Expect& e = expected[c - 1];
      EXPECT_EQ(ColumnTexts(ds, kFrontEndTableVinylSlots, c), e.names) << "car " << c;
      EXPECT_EQ(ColumnTexts(ds, kFrontEndTableVinyls, c), std::vector<std::string>(e.names.size(), "")) << c;
      EXPECT_EQ(LabelOf(ds, kFrontEndTableVinylSlots, c), e.label);
      EXPECT_EQ(LabelOf(ds, kFrontEndTableVinyls, c), e.label);
      // The scan also writes the number of vinyls back to the car's own row, in column 77.
      EXPECT_EQ(VGK::GetCellInt(ds, kFrontEndTableVehicle3D, c, 77), static_cast<int>(e.names.size())) << c;
    }
  }
}

TEST(ContentScans, AnEmptyCarListLeavesTheVinylTablesAlone) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  VGK::CQ_NDDataSet ds;
  CarList(ds, {});
  VGK::CQ_NDTabelle& slots = VGK::TableMapAt(ds, kFrontEndTableVinylSlots);
  slots.TableId = kFrontEndTableVinylSlots;
  VGK::CNDColumn old;
  // Cell 0 and two data rows. The scan must leave both rows, so the check below still counts 2.
  old.Cells.resize(3);
  VGK::SetVariantString(old.Cells[1], "alt");
  slots.SetColumn(1, old);
  ScanVinyls(ds);
  EXPECT_EQ(ColumnTexts(ds, kFrontEndTableVinylSlots, 1).size(), 2u);
  // With no cars the count column is not even created.
  EXPECT_TRUE(VGK::IsEmptyColumn(&VGK::FindColumn(VGK::FindTable(ds, kFrontEndTableVehicle3D), 77)));
}

TEST(ContentScans, ScanCarsEmptiesTheCarListKeepingItsLabels) {
  VGK::CQ_NDDataSet ds;
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, kFrontEndTableCars);
  t.TableId = kFrontEndTableCars;
  VGK::CNDColumn full;
  // Four data rows that the scan has to drop, leaving cell 0 alone. Column 2 is never filled here,
  // so the scan must also supply a missing column with its label.
  full.Cells.resize(5);
  t.SetColumn(1, full);
  t.SetColumn(3, full);
  ScanCars(ds);
  const char* labels[] = {"Path", "Name", "Marker"};
  for (int c = 1; c <= 3; ++c) {
    const VGK::CNDColumn& col = VGK::FindColumn(VGK::FindTable(ds, kFrontEndTableCars), c);
    ASSERT_FALSE(VGK::IsEmptyColumn(&col)) << c;
    EXPECT_EQ(col.Cells.size(), 1u) << c;
    EXPECT_EQ(col.Label, labels[c - 1]);
  }
}

TEST(ContentScans, TheSampleCarsBringCompleteRimSetsAndVinyls) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteSampleCars(dir.Path()));
  testsupport::ScopedCwd cwd(dir.Path());
  VGK::CQ_NDDataSet ds;
  ScanRims(ds);
  EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 1), (std::vector<std::string>{"Sport 7", "Stahl"}));
  EXPECT_EQ(ColumnTexts(ds, kFrontEndTableRims, 3), (std::vector<std::string>{"Felgenwerk", "Basis"}));
  std::vector<std::pair<std::string, std::string>> cars;
  // An empty add-on id sends the scan to the base folder, where the sample cars lie.
  for (const SampleCarSpec& car : kSampleCars) cars.emplace_back(car.Folder, "");
  CarList(ds, cars);
  ScanVinyls(ds);
  for (int c = 1; c <= static_cast<int>(cars.size()); ++c)
    EXPECT_EQ(ColumnTexts(ds, kFrontEndTableVinylSlots, c), (std::vector<std::string>{"Flammen Rot", "Streifen"})) << c;
}
