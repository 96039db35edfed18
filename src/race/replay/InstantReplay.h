// The instant replay during a race.
#pragma once

// Once per simulation step after the end tests.
void UpdateInstantReplayTriggers();
// Drops an instant replay that is marked but has not started.
void CancelInstantReplay();
// The player reached the end time of an instant replay: the first time its
// closing seconds start with the race camera, the second time it ends.
void InstantReplayReachedEnd();
// Ends an instant replay now (the skip action, or the end of its closing
// seconds): the race continues from the saved state.
void EndInstantReplay();
