// STAND-IN until the weather set-up is built: the sun always shines. Weak, so
// the weather's own definition replaces it without a clash.
#include "world/Weather.h"

__attribute__((weak)) std::uint8_t Overcast = 0;
