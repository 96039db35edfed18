#include "race/state/RaceLinks.h"

// Stand-ins until the race installs its functions.
RaceLinksRecord RaceLinks{
    [](std::int16_t, int, float, float, float, float, float, float, float, std::uint32_t) {},
    [](float, float, float, float, float, float, float, float, float, std::uint32_t, int) {},
    [](const ParticleEmitter&) {},
    [](WheelSkidRecord&) {},
    [](bool) {},
    [] {},
    [](std::uint8_t, std::int32_t, float, float) {},
    [](CarRecord&) {},
    [](CarRecord&, CarRecord&, const Triple&, const Triple&, float) {},
    [] {},
    [] {},
    [](const char*) { return 0; },
    [](CarRecord&, float) {},
};
