/*
 * Turns one track point into the gantry's model instances. Posts and lights are set out sideways
 * from the road's centre by the point's left and right limits, which count tenths of a unit, and
 * the beam is stretched between them. Everything goes through Queue, which fixes the scale and
 * draw kind.
 */
#include "world/StartGantry.h"

#include "models/ModelDrawing.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "world/ModelDrawList.h"
#include "world/Tracks.h"

namespace {

constexpr float kBeamHeight = 45.0f;
constexpr int kGantryDrawKind = 2;

void Queue(int model, const Triple& at, const Matrix3& orientation) {
  QueueModelInstance(nullptr, model, at.x, at.y, at.z, 1.0f, orientation, 0.0f, 0.0f, nullptr, 0, kGantryDrawKind, 0);
}

}  // namespace

void QueueStartGantry(int trackPoint, bool flares) {
  if (RaceType == kRaceTypeFreeRide) return;
  if (trackPoint < 0 || static_cast<std::size_t>(trackPoint) >= Tracks.Points.size()) return;
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(trackPoint)];
  const Triple lateral = p.Orientation.Column(0);
  const Triple forward = p.Orientation.Column(2);
  const float l = p.LeftLimit, r = p.RightLimit;
  const Triple up(0, kBeamHeight, 0);

  // The forward axis is flattened to y = 0, so the posts stand upright on a slope while lights and
  // beam follow the road's tilt.
  Matrix3 posts;
  LookAtMatrix3(posts, forward.x, 0.0f, forward.z);
  Queue(RaceModels.GantryLeftPost, p.Position + lateral * (0.1f * l), posts);
  Queue(RaceModels.GantryRightPost, p.Position + lateral * (0.1f * r), posts);

  for (const float side : {l, r}) {
    const Triple at = p.Position + lateral * (0.05f * side) + up;
    Queue(RaceModels.GantryLight, at, p.Orientation);
    if (flares && RaceModels.GantryLight >= 0)
      QueueModelLightFlares(RaceModels.GantryLight, p.Orientation, at.x, at.y, at.z, 1.0f, 0);
  }

  // The beam model is 80 units long: its first axis stretched to the road's width.
  Matrix3 beam = p.Orientation;
  // 0.0125 is 1/80. Limits of -100 and 100 give a width of 20 units and a factor of 0.25.
  beam.SetColumn(0, lateral * ((r - l) * 0.1f * 0.0125f));
  const Triple middle = p.Position + lateral * (0.05f * (l + r)) + up;
  Queue(RaceModels.GantryBeam, middle, beam);
}
