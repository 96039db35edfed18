// The music thread as start-up and shutdown see it.
#pragma once

bool StartMusicThread();
// Stops the thread (clears its run flag, waits until its alive flag clears).
void StopMusicThread();
