/*
 * Holds the adjustable reset countdown, which starts equal to kResetFadeLength.
 */
#include "race/state/DriverState.h"

float ResetDelay = 2.0f;
