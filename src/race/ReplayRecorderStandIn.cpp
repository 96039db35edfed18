// The replay recorder while no recorder exists: nothing is recorded.
#include "race/ReplayRecorder.h"

void RecordParticle(const Particle&) {}
void RecordSkidSegment(const SkidSegment&, float) {}
