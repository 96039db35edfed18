// A small data set with the tables the game reads (engine link, racers,
// options, soundtrack, texts), for the sample content and for tests.
#pragma once

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <string>

namespace VGK {

// The table of the standard texts in the sample (StandardUID table:column).
inline constexpr int kSampleTextTable = 200;
inline constexpr int kSampleTextColumn = 1;

// Fills the data set (reset first) with the sample tables.
void BuildSampleDataSet(CQ_NDDataSet& dataSet);
// The car tables of the sample (models, bodies, engines, gearboxes, tyres,
// the vinyl and rim catalogues) for the sample cars.
void BuildSampleCarTables(CQ_NDDataSet& dataSet);
// Builds the sample and saves it as a chunk file at path.
bool WriteSampleDataSet(const std::string& path);

}  // namespace VGK
