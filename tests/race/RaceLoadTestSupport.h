// "LoadEngine" as the front end sends it, for tests whose set-up is already in
// place: the command builds the set-up from the data set (none or another in
// the tests) and keeps the copy the race start copies back, so the test puts
// both back before the loader starts. The loader body is held back until then
// (the game's main thread never writes the set-up while a load runs).
#pragma once
#include "platform/Thread.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"

namespace racetest {

inline void LoadEngineWithSetUp() {
  const RaceSetupRecord setup = RaceSetup;
  const auto start = RaceSessionCalls.StartLoader;
  static void (*heldBody)(void*) = nullptr;
  static void* heldArgument = nullptr;
  static int heldPriority = 0;
  heldBody = nullptr;
  RaceSessionCalls.StartLoader = [](void (*body)(void*), void* argument, int priority) {
    heldBody = body;
    heldArgument = argument;
    heldPriority = priority;
    return plat::StartThread([] {});
  };
  ExecEngine("LoadEngine");
  RaceSessionCalls.StartLoader = start;
  RaceSetup = setup;
  RaceSetupCopy = setup;
  if (heldBody) RaceSession.LoaderThread = start(heldBody, heldArgument, heldPriority);
}

}  // namespace racetest
