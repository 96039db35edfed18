// The computer drivers and the per-car race routines in one include: the
// driver (AiDriver.h), its controls (AiControl.h), and the resets, walls,
// destruction, messages and sounds of the cars (CarResets.h).
#pragma once
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"
