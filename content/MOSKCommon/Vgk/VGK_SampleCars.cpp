// The car tables of the sample data set: car models (23), bodies (30),
// engines (39), gearboxes (40), tyres and rims (41) and the empty vinyl and
// rim catalogues (120, 136, 140), filled from the sample cars' numbers.
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"

#include "vehicles/CarShapes.h"
#include "vehicles/SampleCarData.h"

#include <functional>
#include <string>

namespace VGK {

namespace {

// Finds the table under this id through TableMapAt and gives it its id, name and parent. Callers
// fill the table through the returned reference, so it must be kept as a reference: a copy would
// take the columns and leave the data set's own table empty.
CQ_NDTabelle& Table(CQ_NDDataSet& dataSet, int id, const char* name) {
  CQ_NDTabelle& table = TableMapAt(dataSet, id);
  table.TableId = id;
  table.SetName(name);
  table.SetParent(&dataSet);
  return table;
}

using IntOf = std::function<int(int row)>;
using FloatOf = std::function<float(int row)>;
using TextOf = std::function<std::string(int row)>;

// Row 0 is a slot of its own before the data, hence rows + 1 cells: with 4 rows the cells run from
// 0 to 4 and the data fills 1 to 4. With 0 rows, cell 0 alone remains. The assign drops whatever
// the column held, so filling the same id again starts from blank cells.
CNDColumn& Column(CQ_NDTabelle& table, int id, const char* label, int rows) {
  CNDColumn& column = ColumnMapAt(table, id);
  column.Id = id;
  column.Label = label;
  column.UserDefined = 1;
  column.Cells.assign(static_cast<std::size_t>(rows + 1), CNDVariant());
  return column;
}

// Row 0 keeps the default variant here, while Floats and Texts give it a typed blank value. The
// callback gets row numbers from 1 to rows, never 0, which the lookups by row - 1 further down
// rely on.
void Ints(CQ_NDTabelle& t, int id, const char* label, int rows, const IntOf& f) {
  CNDColumn& c = Column(t, id, label, rows);
  for (int r = 1; r <= rows; ++r) SetVariantInt(GetColumnCell(r, c), f(r));
}
void Floats(CQ_NDTabelle& t, int id, const char* label, int rows, const FloatOf& f) {
  CNDColumn& c = Column(t, id, label, rows);
  SetVariantFloat(GetColumnCell(0, c), 0.0f);
  for (int r = 1; r <= rows; ++r) SetVariantFloat(GetColumnCell(r, c), f(r));
}
void Texts(CQ_NDTabelle& t, int id, const char* label, int rows, const TextOf& f) {
  CNDColumn& c = Column(t, id, label, rows);
  SetVariantString(GetColumnCell(0, c), "");
  // The text returned by f is a temporary that lives until the end of this statement, so the
  // pointer is good for the duration of the SetVariantString call and no longer.
  for (int r = 1; r <= rows; ++r) SetVariantString(GetColumnCell(r, c), f(r).c_str());
}

// Goes from a model row to its body number and from there to the car. Body numbers count from 1
// and the array from 0, so body 3 is kSampleCars[2].
const SampleCarSpec& ModelCar(int row) { return kSampleCars[SampleBodyOfModelRow(row) - 1]; }
// For tables with one row per car. Row 0 would read before the start of the array.
const SampleCarSpec& Car(int row) { return kSampleCars[row - 1]; }

void BuildModels(CQ_NDDataSet& ds) {
  CQ_NDTabelle& t = Table(ds, 23, "Automodelle");
  const int n = kSampleModelRows;
  // The model ties the other tables together by row number: this body number is also the row in
  // the gearbox table and, but for model 4, in the engine table.
  Ints(t, 2, "Karosserie", n, [](int r) { return SampleBodyOfModelRow(r); });
  Texts(t, 3, "Name", n, [](int r) { return r == 4 ? std::string("Flitzer GT") : std::string(ModelCar(r).DisplayName); });
  // Model 4 departs from its body's car in three places: its name, engine row 2 here and the
  // torque factor of 115 below.
  Ints(t, 11, "Motor", n, [](int r) { return r == 4 ? 2 : SampleBodyOfModelRow(r); });
  Ints(t, 12, "Getriebe", n, [](int r) { return SampleBodyOfModelRow(r); });
  // Each body owns two tyre rows, front then rear: body 3 gets 2 * 3 - 1 = 5 here and 6 in the
  // next column. BuildTyres turns both back into car 3, so the two formulas must change together.
  Ints(t, 13, "ReifenVorne", n, [](int r) { return 2 * SampleBodyOfModelRow(r) - 1; });
  Ints(t, 14, "ReifenHinten", n, [](int r) { return 2 * SampleBodyOfModelRow(r); });
  Texts(t, 15, "Marke1", n, [](int r) { return std::string(ModelCar(r).Make1); });
  Ints(t, 16, "D\xe4mpferh\xe4rte", n, [](int r) { return ModelCar(r).Damper; });
  Ints(t, 17, "Federh\xe4rte", n, [](int r) { return ModelCar(r).Spring; });
  Floats(t, 18, "AusfedernMaximal", n, [](int r) { return ModelCar(r).Rebound; });
  Floats(t, 19, "EinfedernMaximal", n, [](int r) { return ModelCar(r).Compression; });
  Floats(t, 20, "Grip", n, [](int r) { return ModelCar(r).Grip; });
  Floats(t, 21, "GripHintenzuVorneinProzent", n, [](int r) { return ModelCar(r).RearGrip; });
  Ints(t, 22, "Drehimpuls", n, [](int) { return 0; });
  Floats(t, 23, "Reifenschlupfvorne", n, [](int r) { return ModelCar(r).FrontSlip; });
  Floats(t, 24, "Reifenschlupfhinten", n, [](int r) { return ModelCar(r).RearSlip; });
  // The label is split because a hex escape takes in every hex digit that follows: unsplit, the c
  // after \xfc and the f after \xe4 would become part of the escape.
  Floats(t, 25, "R\xfc" "ckstellkr\xe4" "fte_der_Reifen", n, [](int r) { return ModelCar(r).Restoring; });
  Floats(t, 26, "Stabilisatoren", n, [](int r) { return ModelCar(r).AntiRoll; });
  Ints(t, 27, "GewichtvorneinProzent", n, [](int r) { return ModelCar(r).FrontWeight; });
  Floats(t, 28, "Schwerpunkt\xfc" "berRRadiusinDM", n, [](int r) { return ModelCar(r).CogHeight; });
  Ints(t, 29, "Drehmomentfalkor", n, [](int r) { return r == 4 ? 115 : ModelCar(r).TorqueFactor; });
  Ints(t, 32, "Leergewicht_KG", n, [](int r) { return ModelCar(r).EmptyWeight; });
  Ints(t, 36, "Antrieb", n, [](int r) { return ModelCar(r).Drive; });
  Floats(t, 37, "Gesamt\xfc" "bersetzungSchaltung", n, [](int r) { return ModelCar(r).OverallRatio; });
  Floats(t, 38, "LuftwiderstandEngine", n, [](int) { return 0.0f; });
  Ints(t, 39, "SchlupfReduktionVorne", n, [](int r) { return ModelCar(r).SlipReduction; });
  Ints(t, 40, "SchlupfReduktionHinten", n, [](int r) { return ModelCar(r).SlipReduction; });
  Ints(t, 41, "Sperrdiff", n, [](int r) { return ModelCar(r).DiffLock; });
  Ints(t, 42, "Wert42", n, [](int) { return 1; });
  Floats(t, 43, "ReifenYPOS", n, [](int r) { return ModelCar(r).TyreRadius; });
  Texts(t, 46, "Marke2", n, [](int r) { return std::string(ModelCar(r).Make2); });
  Ints(t, 47, "Wert47", n, [](int) { return 1; });
  Ints(t, 48, "Wert48", n, [](int) { return 1; });
  // The first character decides, so a car without a trailer needs an empty string, not a null
  // pointer. BuildBodies uses the same test for the chase camera and the heavy-vehicle flag.
  Texts(t, 51, "Anhaenger", n, [](int r) {
    const char* trailer = ModelCar(r).Trailer;
    return std::string(trailer[0] != 0 ? trailer : "<kein>");
  });
}

void BuildBodies(CQ_NDDataSet& ds) {
  CQ_NDTabelle& t = Table(ds, 30, "_3D_FZeugData");
  const int n = kSampleCarCount;
  Texts(t, 2, "Ordner", n, [](int r) { return std::string(Car(r).Folder); });
  Floats(t, 5, "Pos-Vorderreifen-Spur", n, [](int r) { return Car(r).Track; });
  Floats(t, 6, "Pos-Hinterreifen-Spur", n, [](int r) { return Car(r).Track; });
  Floats(t, 7, "Pos-Vorderreifen-Z-Achse", n, [](int r) { return Car(r).FrontAxle; });
  Floats(t, 8, "Pos-Hinterrreifen-Z-Achse", n, [](int r) { return Car(r).RearAxle; });
  for (int c = 9; c <= 11; ++c) Ints(t, c, "Wert", n, [](int) { return 0; });
  // The race doubles the chase values of a heavy vehicle (column 82): the
  // pickup's camera stands 92 units behind it, some 25 behind the trailer's
  // tail, and 40 above, from where the cab and the road ahead show over the
  // trailer's load.
  Floats(t, 15, "VerfolgerKameraHoehe", n, [](int r) {
    // Stored at half size for the towing car: 20 doubles to the 40 units named above. The other
    // cars are not doubled, so theirs is the final height.
    return Car(r).Trailer[0] != 0 ? 20.0f : Car(r).Height + 8.0f;
  });
  Floats(t, 16, "VerfolgerKameraEntfernung", n, [](int r) {
    // Halved in the same way: 46 becomes 92.
    return Car(r).Trailer[0] != 0 ? 46.0f : Car(r).Length + 25.0f;
  });
  Floats(t, 17, "InnenKameraHoehe", n, [](int r) { return Car(r).Clearance + Car(r).Height * 0.8f; });
  Floats(t, 18, "InnenKameraEntfernung", n, [](int) { return -2.0f; });
  Floats(t, 19, "CockpitKameraHoehe", n, [](int r) { return SampleCockpitEyeY(Car(r)); });
  Floats(t, 20, "CockpitKameraEntfernung", n, [](int) { return 0.0f; });
  Floats(t, 26, "CockpitKameraXpos", n, [](int) { return kSampleSeatX; });
  const char* const head[3] = {"KopfXpos", "KopfYpos", "KopfZpos"};
  for (int k = 0; k < 3; ++k)
    Floats(t, 43 + k, head[k], n, [k](int r) { return SampleNeck(Car(r), k); });
  // The cockpit's arms hang from the steering wheel's centre, its column straight along z.
  const char* const wheel[4] = {"LenkXpos", "LenkYpos", "LenkZpos", "LenkWpos"};
  // Columns 46 to 48 take the wheel centre's x, y and z; the fourth, 49, is a plain 0 and never
  // asks SampleSteeringWheel for a component 3.
  for (int k = 0; k < 4; ++k) Floats(t, 46 + k, wheel[k], n, [k](int r) { return k == 3 ? 0.0f : SampleSteeringWheel(Car(r), k); });
  Ints(t, 53, "Tacho1Modus", n, [](int r) { return SampleInstrumentStyle(r, 0); });
  Ints(t, 63, "Tacho2Modus", n, [](int r) { return SampleInstrumentStyle(r, 1); });
  // Each instrument has a mode column followed by nine values: 53 with 54 to 62, then 63 with 64
  // to 72. The nine share one label, so the id alone tells them apart.
  for (int k = 0; k < 9; ++k) {
    Floats(t, 54 + k, "Tacho1", n, [k](int r) { return SampleInstrumentValue(Car(r), r, 0, k); });
    Floats(t, 64 + k, "Tacho2", n, [k](int r) { return SampleInstrumentValue(Car(r), r, 1, k); });
  }
  // The bonnet camera a quarter of the length ahead of the centre (t = 0.5
  // of the body's half length) and 1.5 units above the bonnet there: the
  // near plane (0.9 units ahead, 0.75 below the eye at its lower edge) then
  // never cuts into the bonnet. Nearer, the bonnet under the eye was clipped
  // away and the inside of the nose showed as a dark band below its edge.
  Floats(t, 74, "MhaubenKameraHoehe", n, [](int r) {
    // SampleBodyProfile counts bodies from 0, Car from 1. The 0.5 must match the distance in the
    // next column: for a length of 40, half of the half length is 10, and 40 * 0.25 is 10 too.
    return sample_cars::LowerTopAt(Car(r), sample_cars::SampleBodyProfile(r - 1), 0.5f) + 1.5f;
  });
  Floats(t, 75, "MhaubenKameraEntfernung", n, [](int r) { return Car(r).Length * 0.25f; });
  Ints(t, 77, "Vinyls", n, [](int) { return 0; });
  Texts(t, 79, "AddOn", n, [](int) { return std::string(); });
  Ints(t, 81, "Wert81", n, [](int r) { return r == 3 ? 1 : 0; });
  // The heavy-vehicle flag: the pickup, which tows the trailer.
  Ints(t, 82, "Schwerfahrzeug", n, [](int r) { return Car(r).Trailer[0] != 0 ? 1 : 0; });
}

void BuildEngines(CQ_NDDataSet& ds) {
  CQ_NDTabelle& t = Table(ds, 39, "Motoren");
  const int n = kSampleCarCount;
  Floats(t, 2, "MaxDrehzahl", n, [](int r) { return Car(r).MaxRpm; });
  // The 21 points fill columns 3 to 23, right up to the step in column 24; one more point would be
  // overwritten by it.
  for (int i = 0; i < 21; ++i)
    Floats(t, 3 + i, "NM", n, [i](int r) { return SampleTorquePoint(Car(r), i); });
  Floats(t, 24, "NMStep", n, [](int r) { return Car(r).RpmStep; });
  Floats(t, 27, "SampleRate", n, [](int r) { return Car(r).SampleRate; });
  Texts(t, 28, "Sample", n, [](int r) { return std::string(Car(r).Folder); });
  Ints(t, 36, "Lautstaerke", n, [](int r) { return Car(r).Volume; });
  // The four sound columns, 37 to 40, carry the same id for a given car.
  Ints(t, 37, "SauggeraeuschID", n, [](int r) { return Car(r).SoundId; });
  Ints(t, 38, "LastgeraeuschID", n, [](int r) { return Car(r).SoundId; });
  Ints(t, 39, "AuspuffID", n, [](int r) { return Car(r).SoundId; });
  Ints(t, 40, "MotorID", n, [](int r) { return Car(r).SoundId; });
  Floats(t, 41, "Wert41", n, [](int r) { return static_cast<float>(r); });
}

void BuildGearboxes(CQ_NDDataSet& ds) {
  CQ_NDTabelle& t = Table(ds, 40, "Getriebe");
  const int n = kSampleCarCount;
  Ints(t, 2, "Gaenge", n, [](int r) { return Car(r).GearCount; });
  // Seven ratios are written whatever the gear count says, so Gears needs seven entries even for a
  // car with fewer gears. They end at column 9, just before reverse.
  for (int g = 0; g < 7; ++g) Floats(t, 3 + g, "Gang", n, [g](int r) { return Car(r).Gears[g]; });
  Floats(t, 10, "Rueckwaerts", n, [](int r) { return Car(r).Reverse; });
}

void BuildTyres(CQ_NDDataSet& ds) {
  CQ_NDTabelle& t = Table(ds, 41, "ReifenFelgen");
  const int n = 2 * kSampleCarCount;  // front then rear row of each car
  // Whole-number division maps the row pair back to its car: rows 1 and 2 give car 1, rows 3 and 4
  // give car 2. Front and rear tyres therefore come out alike.
  Floats(t, 2, "reifenradius", n, [](int r) { return Car((r + 1) / 2).TyreRadius; });
  Floats(t, 3, "ENGINE_ReifenBreite", n, [](int r) { return Car((r + 1) / 2).TyreWidth; });
  Floats(t, 4, "ENGINE_FELGENHOEHE", n, [](int r) { return Car((r + 1) / 2).RimRadius; });
}

void BuildCatalogues(CQ_NDDataSet& ds) {
  // Filled by the race's content scans; the sample has no vinyls or rims.
  CQ_NDTabelle& slots = Table(ds, 120, "VinylSlots");
  CQ_NDTabelle& vinyls = Table(ds, 140, "Vinyls");
  // Here a column stands for a body, its id being the body number. With 0 rows the callbacks never
  // run, and each column is left with its blank row 0. The slots reference is used after table 140
  // is fetched, so fetching a table must not move the others.
  for (int body = 1; body <= kSampleCarCount; ++body) {
    Texts(slots, body, "Vinyl", 0, [](int) { return std::string(); });
    Texts(vinyls, body, "AddOn", 0, [](int) { return std::string(); });
  }
  CQ_NDTabelle& rims = Table(ds, 136, "Felgen");
  Texts(rims, 1, "Name", 0, [](int) { return std::string(); });
  Texts(rims, 2, "AddOn", 0, [](int) { return std::string(); });
}

}  // namespace

// No builder reads a table that another one filled; the links between them come from row
// arithmetic alone. What has to agree is the numbering, not the order of these calls.
void BuildSampleCarTables(CQ_NDDataSet& dataSet) {
  BuildModels(dataSet);
  BuildBodies(dataSet);
  BuildEngines(dataSet);
  BuildGearboxes(dataSet);
  BuildTyres(dataSet);
  BuildCatalogues(dataSet);
}

}  // namespace VGK
