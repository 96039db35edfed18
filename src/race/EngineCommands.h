// The engine commands: the one call through which the front end drives the
// game engine. Parameters and results travel through cells of the front-end
// data set, never through arguments.
//
//   ExecEngine("LoadEngine");   // the set-up from the cells, then the load on its thread
#pragma once
#include <cstdint>

// Compares the word, without regard to case, with each command word in the
// fixed order and runs the first that matches; an unknown word does nothing.
// Returns 0.
int ExecEngine(const char* command);
// The command words in their order (30).
constexpr int kEngineCommandCount = 30;
extern const char* const kEngineCommandWords[kEngineCommandCount];

// Chosen by "WetterVar": the weather kind (0-based), the flag handed to the
// streets and the scenario, and the random variant.
extern std::int32_t WeatherFlag;
extern std::int32_t WeatherVariant;
// Six weather kinds: the current one and five slots for "ZufallsWetter".
extern std::int16_t WeatherBag[6];
// The number (1 or 2) of the next demo replay "LoadReplay" loads.
extern std::int32_t DemoReplayCounter;

// Three place accumulators per car that "RaceResults" turns into
// GegLevelPunkte and FuehrungsPunkte: the time in the race (T), the weighted
// place against the field (S) and the time spent ahead of others (L).
struct PlaceAccumulator {
  float T = 0, S = 0, L = 0;
};
extern PlaceAccumulator PlaceAccumulators[8];
// One step of dt seconds for every car neither finished nor held, with the
// cars' places (RaceSetup.Racers[i].Place); nothing while fewer than 2 cars
// are in the race. The simulation step calls it after the standings.
void UpdatePlaceAccumulators(float dt);

// The results of the finished race into table 7 and the mission values into
// table 3, column 4 ("RaceResults").
void RaceResultsCommand();

// Called on each of the ten frames "UnLoadEngine" clears, after the clear and
// before the frame ends (tests look at the frame there); null: nothing.
extern void (*UnloadClearedFrameHook)(int frame);
