// The instant replay during a race.
#pragma once

// Once per simulation step after the end tests.
void UpdateInstantReplayTriggers();
