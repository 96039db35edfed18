#include "system/GameRandom.h"

#include "platform/Time.h"

#include <atomic>

namespace {
// The music thread draws while the main thread's scripts draw: each draw
// takes one step of the state with a compare-and-swap, so no step is lost or
// handed out twice. Relaxed order: nothing else is published through it.
std::atomic<std::uint32_t> GameRandomState{0};
constexpr std::uint32_t kMultiplier = 52137u;

std::uint32_t SeededState() {
  std::uint32_t state = 7;
  const int skip = static_cast<int>(timeGetTime() & 63u) - 1;
  for (int i = 0; i < skip; ++i) state *= kMultiplier;
  return state;
}
}  // namespace

int RandomStep(std::uint32_t& state) {
  state *= kMultiplier;
  return static_cast<int>((state >> 8) & 0x7fffu);
}

int GameRandom() {
  std::uint32_t current = GameRandomState.load(std::memory_order_relaxed);
  for (;;) {
    std::uint32_t next = current == 0 ? SeededState() : current;
    const int result = RandomStep(next);
    if (GameRandomState.compare_exchange_weak(current, next, std::memory_order_relaxed)) return result;
  }
}

std::uint32_t GetGameRandomState() { return GameRandomState.load(std::memory_order_relaxed); }
void SetGameRandomState(std::uint32_t state) { GameRandomState.store(state, std::memory_order_relaxed); }
