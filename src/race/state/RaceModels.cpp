/*
 * Holds the shared model indices, with -1 marking a model not loaded.
 */
#include "race/state/RaceModels.h"

RaceStandardModels RaceModels;
