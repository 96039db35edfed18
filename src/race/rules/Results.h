// The race's outcome for the front end: the result texts per racer in
// table 7, the score counters' columns, the mission goals in table 3, and
// the live check of the mission goals during the race.
//
//   FinalStandings(); WriteRaceResults(); WriteScoreCounters();   // "RaceResults"
//   UpdateMissionGoals();                                         // every simulation step
#pragma once
#include <string>

// "m:ss.hh" of a result time in seconds.
std::string FormatResultTime(float seconds);

// A race the player quit gives no knock-out marking, and its unfinished cars
// show no time.
void WriteRaceResults(bool quit = false);
// The numeric score counters of every racer into table 7 (row = racer + 1).
void WriteScoreCounters();
void UpdateMissionGoals();
// True once the player's mission clock has run out, counted as the time goal
// counts it, in a race whose own rules give the clock no end (the gate races
// put the car out instead): the race ends then as by its time limit.
bool MissionTimeRanOut();
// The final evaluation of mission goal k (0..12) for the player.
bool MissionGoalMet(int k);
