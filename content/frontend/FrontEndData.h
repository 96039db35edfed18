// The sample front end's data set (see FrontEndMenu.cpp for the cells the
// pages use).
#pragma once

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <string>

namespace content {

// The sample data set of the game with the menu's tables and texts.
void BuildFrontEndDataSet(VGK::CQ_NDDataSet& dataSet);
// Builds it and saves it as a chunk file at path.
bool WriteFrontEndDataSet(const std::string& path);

}  // namespace content
