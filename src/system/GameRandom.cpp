#include "system/GameRandom.h"

#include "platform/Time.h"

namespace {
// See the header for why this needs no lock.
std::uint32_t GameRandomState = 0;
constexpr std::uint32_t kMultiplier = 52137u;
}  // namespace

int RandomStep(std::uint32_t& state) {
  state *= kMultiplier;
  return static_cast<int>((state >> 8) & 0x7fffu);
}

int GameRandom() {
  if (GameRandomState == 0) {
    GameRandomState = 7;
    const int skip = static_cast<int>(timeGetTime() & 63u) - 1;
    for (int i = 0; i < skip; ++i) GameRandomState *= kMultiplier;
  }
  return RandomStep(GameRandomState);
}

std::uint32_t GetGameRandomState() { return GameRandomState; }
void SetGameRandomState(std::uint32_t state) { GameRandomState = state; }
