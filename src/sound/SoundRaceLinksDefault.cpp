// What the sound system reads of the race and of the front end's data set:
// the session's replay flag and the effect volume cell. The recorder answers
// the recording links itself (race/replay/ReplaySoundLinks.cpp).
#include "sound/SoundRaceLinks.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/state/RaceSession.h"

std::uint8_t SoundLinkReplayMode() { return RaceSession.ReplayMode.load(std::memory_order_acquire); }
// Table 64, column 1, row 13; full volume while no data set is there.
int SoundLinkEffectVolumeCell() {
  VGK::CQ_NDDataSet* dataSet = GetOptionDataSet();
  return dataSet ? VGK::GetCellInt(*dataSet, 64, 13, 1) : 100;
}
