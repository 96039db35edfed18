// STAND-IN until the drivetrain is built: the traffic's engine curve, which
// the traffic cannot drive without.
#include "vehicles/DriveForces.h"

#include <cmath>

float EngineTorqueAtRpm(const float (&curve)[kTrafficTorquePoints], float engineDrag, float rpm, float throttle) {
  if (!(rpm >= 0.0f)) return 0.0f;
  const float x = rpm * 0.001f;
  float torque = 0.0f;
  if (x < static_cast<float>(kTrafficTorquePoints - 1)) {
    const int i = static_cast<int>(std::floor(x));
    torque = curve[i] + (curve[i + 1] - curve[i]) * (x - static_cast<float>(i));
  }
  return torque * throttle - rpm * 0.10471204f * engineDrag;
}
