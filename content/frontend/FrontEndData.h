// The sample front end's data set (see FrontEndMenu.cpp for the cells the
// pages use).
#pragma once

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <string>

namespace content {

// The sample game's missions, rows 1.. of table 50: the name of the briefing
// the race plays at the start ("Sounds\\<Sample>_d.wav" and "_e.wav") and
// what it says, in UTF-8 for the speech synthesiser.
struct SampleMission {
  const char* Sample;
  const char* German;
  const char* English;
};
constexpr int kSampleMissionCount = 1;
const SampleMission* SampleMissions();

// The sample data set of the game with the menu's tables and texts.
void BuildFrontEndDataSet(VGK::CQ_NDDataSet& dataSet);
// Builds it and saves it as a chunk file at path.
bool WriteFrontEndDataSet(const std::string& path);

}  // namespace content
