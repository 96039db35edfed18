// Background music: one worker thread decodes the tracks of the play list
// and streams them into a looping sound buffer of its own on the sound
// system's sound object. The front end drives it only through the engine
// commands at the end of this file; start-up and shutdown see Start and Stop.
//
// Threads: the run, alive and volume-changed flags and the volume are atomic
// and polled; nothing waits on a lock. StopMusicThread must run before the
// sound system releases its sound object.
#pragma once
#include <cstdint>

namespace VGK {
class CQ_NDDataSet;
}

// Starts the thread when sound and music are enabled and no thread exists.
// The thread plays from a copy of the soundtrack and forced-track tables of
// the music data set taken here, so the front end may change its tables
// while the music plays; the changes count from the next start.
bool StartMusicThread();
// Stops the thread (clears its run flag, waits until its alive flag clears).
void StopMusicThread();
// True from StartMusicThread until the thread has ended (by itself or by Stop).
bool IsMusicThreadAlive();

// The data set the music plays from: the front-end player's, set by it once
// it has one. Null (the start) plays nothing.
void SetMusicDataSet(VGK::CQ_NDDataSet* dataSet);
VGK::CQ_NDDataSet* GetMusicDataSet();

// The music factor of the game's volumes (1.0 = 100 %) that
// UpdateMusicVolume reads; the option bridge points it at its own value.
// Null returns to the built-in start value 0.6.
void SetMusicGainSource(const float* musicFactor);
// Volume = GainToVolumeDb(music factor x 0.66); a new value is handed to the
// thread, which applies it within one pass (50 ms).
void UpdateMusicVolume();
// Hands over a volume in hundredths of a decibel when it differs from the
// current one (the option bridge's volume and mute paths).
void HandOverMusicVolume(std::int32_t volume);
std::int32_t CurrentMusicVolume();

// The engine commands of the music.
// "StartPlayList": stop, rebuild the play list from the music data set, start.
void StartPlayListCommand();
// "StopMusic".
void StopMusicCommand();
// "PlayTrack": stop, force the track of front-end table 3, row 10, column 1
// (a row of the forced-track table), start.
void PlayTrackCommand();
