/*
 * Defines the shared model slots that loading fills and unloading resets.
 */
#include "race/RaceModels.h"

RaceStandardModels RaceModels;
