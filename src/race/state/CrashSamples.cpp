/*
 * Holds the crash sample slots and the path of the sound file for each.
 */
#include "race/state/CrashSamples.h"

CrashSampleSlots CrashSamples;

// Position decides the slot: indices 2 to 4 fill CarCarLow, 5 to 7 CarCarHigh, 10 to 12 Explosion,
// and 14 Waypoint.
const char* const kCrashSampleFiles[kCrashSampleFileCount] = {
    "Sounds\\ko_stein_l.wav",    "Sounds\\ko_stein_h.wav",    "Sounds\\ko_carcar_1_l.wav",
    "Sounds\\ko_carcar_2_l.wav", "Sounds\\ko_carcar_3_l.wav", "Sounds\\ko_carcar_1_h.wav",
    "Sounds\\ko_carcar_2_h.wav", "Sounds\\ko_carcar_3_h.wav", "Sounds\\ko_carterr_1_l.wav",
    "Sounds\\ko_carterr_1_h.wav", "Sounds\\expl_1.wav",       "Sounds\\expl_2.wav",
    "Sounds\\expl_3.wav",        "Sounds\\expl_w.wav",        "Sounds\\waypoint.wav",
};
