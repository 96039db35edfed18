// The instant replay during a race.
#pragma once
#include "system/Math3D.h"

// Once per simulation step after the end tests.
void UpdateInstantReplayTriggers();
// Drops an instant replay that is marked but has not started.
void CancelInstantReplay();
// The crash camera's keys for a crash replay: the crash point, the second
// point it frames (units), the two camera points between them, the crash
// time, the replay clock of the request and the crashed car's slot.
void SetCrashReplayKeys(const Triple& crash, const Triple& second, const Triple& cameraA, const Triple& cameraB,
                        float crashTime, float replayClock, int carSlot);
// The player reached the end time of an instant replay: the first time its
// closing seconds start with the race camera, the second time it ends.
void InstantReplayReachedEnd();
// Ends an instant replay now (the skip action, or the end of its closing
// seconds): the race continues from the saved state.
void EndInstantReplay();
