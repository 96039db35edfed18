// STAND-IN until the race's effects exist: the pool takes nothing.
#include "race/FlarePool.h"

void QueueFlare(int, int, float, float, float, float, float, float, float, std::uint32_t) {}
