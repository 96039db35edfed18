/*
 * Decides from two cars' positions and headings what kind of contact they had and which car to
 * charge. One direction class per car sorts it into side by side, front to rear or nose to nose;
 * back-to-back and mixed contacts charge nobody. A charge sets the timer kept for the other car to
 * zero and adds the strength to its running sum.
 */
#include "race/CarHits.h"

#include "vehicles/Cars.h"

#include <cmath>

namespace {

// +1 above 0.7, -1 below -0.7, else 0.
int DirectionClass(float dot) { return dot > 0.7f ? 1 : (dot < -0.7f ? -1 : 0); }

int SlotOf(const CarRecord& car) {
  return car.CarIndex >= 0 && car.CarIndex < kMaxCars ? car.CarIndex : 0;
}

// Side and head-on charges need more than this, about 30 km/h; a rear-end charge does not.
constexpr float kResponsibleSpeed = 8.3f;  // m/s

}  // namespace

void ClassifyCarHit(CarRecord& a, CarRecord& b, const Triple& vB, const Triple& vA, float s) {
  Triple d = a.Body.Position - b.Body.Position;
  const float length = d.Length();
  if (!(length >= 0.0001f)) return;
  d /= length;
  const Triple forwardA = a.Body.Matrix.Row(2);
  const Triple forwardB = b.Body.Matrix.Row(2);
  const int t = DirectionClass(d.Dot(forwardB));   // +1: a ahead of b
  const int u = DirectionClass(-d.Dot(forwardA));  // +1: b ahead of a
  const int slotA = SlotOf(a), slotB = SlotOf(b);
  auto other = [&](const CarRecord& car) { return &car == &a ? slotB : slotA; };

  if (t == 0 && u == 0) {
    // Positive when the summed sideways speed points from a towards b: b at offset 3, a at 1 and a
    // sum of +2 give 4, so a is charged.
    const float x = (b.Track.LateralOffset - a.Track.LateralOffset) *
                    (vA.Dot(a.Track.LineOrientation.Column(0)) + vB.Dot(b.Track.LineOrientation.Column(0)));
    CarRecord& responsible = x <= 0.0f ? b : a;
    if (responsible.Speed > kResponsibleSpeed) {
      const int o = other(responsible);
      responsible.HitCounters.SideTimer[o] = 0.0f;
      responsible.HitCounters.SideStrength[o] += s;
    }
    return;
  }
  if (t == 0 || u == 0) return;
  if (t != u) {
    CarRecord& behind = t == 1 ? b : a;
    CarRecord& front = t == 1 ? a : b;
    behind.HitCounters.RearTimer[other(behind)] = 0.0f;
    behind.HitCounters.RearStrength[other(behind)] += s;
    front.HitCounters.FromBehindTimer[other(front)] = 0.0f;
    front.HitCounters.FromBehindStrength[other(front)] += s;
    return;
  }
  if (t == 1) {
    const float wA = forwardA.Dot(a.Track.LineOrientation.Column(2));
    const float wB = forwardB.Dot(b.Track.LineOrientation.Column(2));
    // A head-on charge needs exactly one car heading against the track's direction, and that car
    // takes it.
    if (!(wA * wB < 0.0f)) return;
    CarRecord& responsible = wB < 0.0f ? b : a;
    if (responsible.Speed > kResponsibleSpeed) {
      const int o = other(responsible);
      responsible.HitCounters.RearTimer[o] = 0.0f;
      responsible.HitCounters.RearStrength[o] += s;
      responsible.HitCounters.HeadOnTimer[o] = 0.0f;
    }
  }
}
