// The replay recorder's hooks that the effects call while a race runs: every
// particle spawn and every closed skid segment is handed over for the
// recording.
#pragma once

struct Particle;
struct SkidSegment;

void RecordParticle(const Particle& particle);
// The segment as stored, with the time its wheel opened it.
void RecordSkidSegment(const SkidSegment& segment, float startTime);
