// The instant replay during a race.
#pragma once

// Once per simulation step after the end tests.
void UpdateInstantReplayTriggers();
// Drops an instant replay that is marked but has not started.
void CancelInstantReplay();
