// The instant replay the race shows after a spectacular moment.
#pragma once

// Drops an instant replay that is marked but has not started.
void CancelInstantReplay();
