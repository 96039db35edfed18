// The race's fairness rule for car-against-car contacts: who ran into whom.
#pragma once
#include "system/Math3D.h"

struct CarRecord;

// Classifies a contact between cars a and b by the direction from b to a
// against each car's forward axis and adds the strength s to the responsible
// car's counters (CarRecord::HitCounters, indexed by the other car's slot).
// vB and vA are the velocities of b and a (m/s).
void ClassifyCarHit(CarRecord& a, CarRecord& b, const Triple& vB, const Triple& vA, float s);
