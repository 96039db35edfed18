// The cheat codes typed during a race.
#pragma once

// Clears the matched flags of the first sequence and the key timer.
void ResetCheatKeys();
// Offers the typed character to one sequence (0..2, 3 the mission
// sequence); true when the sequence completed with it.
bool MatchCheatKey(int sequence, int flag, char character);
