// Putting cars and placed models on the screen: the world matrices of a
// model's node tree, also for bent damage parts.
#pragma once
#include "platform/D3D9Types.h"
#include "system/Math3D.h"

#include <cstdint>

struct MoxModel;

// One per model node, kept in a car's damage part set: the angles by which a
// bent part is turned about its own origin, and flag bits (bit 0 hides the node).
struct NodeState {
  float Angles[3] = {0.0f, 0.0f, 0.0f};
  std::uint32_t Flags = 0;
  // A suspension part's extra value: a strut's length scale (flag
  // kNodeStateStretched) or a steering knuckle's steering angle (flag
  // kNodeStateSteered, radians about its own second axis).
  float Scale = 0.0f;
};
constexpr std::uint32_t kNodeStateHidden = 1u;
constexpr std::uint32_t kNodeStateStretched = 2u;
constexpr std::uint32_t kNodeStateSteered = 4u;

// Writes the world matrix and world translation of the node and of every node
// below it (first child, then the next-sibling chain): world = local x parent,
// in row-vector order. With states, a node whose kind is not 0 and whose
// offsets are not all 0 is first turned by the offsets. A node index outside
// the model does nothing; a node reached twice is not walked again, so a
// damaged tree ends the walk instead of looping.
void UpdateNodeMatrices(MoxModel* model, const D3DMATRIX& parent, int node, const NodeState* states);
// The placement matrix (MakeWorldMatrix) and UpdateNodeMatrices from node 0;
// nothing for a negative index or an empty model slot.
void UpdatePlacedModelNodes(int modelIndex, float x, float y, float z, float scale, const Matrix3& orientation,
                            const NodeState* states);

struct CarRecord;
struct TyreSize;
// The size a rim model is fitted to (width, rim radius, tyre radius; units)
// for the front or rear axle of the car, from its tyre values.
void ComputeRimSize(const CarRecord& car, bool front, TyreSize& out);

// ---------------------------------------------------------------- cars

// Queues one car (body, four rims, driver and head) into the draw list of
// the current camera. Sets the car's drawn-this-frame flag when the body was
// queued, and its visible word (0 passed the distance and frustum tests).
void DrawCar(CarRecord& car);
// Fades every active car's shade towards the scenario's shadow at its centre.
void UpdateCarShade();
// The inside view of the camera's car: cockpit model, front wheels of open
// cars, arms, then the two instruments. Draws at once.
void DrawCockpit(CarRecord& car);
void DrawInstrumentNeedle(CarRecord& car, int instrument);
void DrawInstrumentDigits(CarRecord& car, int instrument);
void DrawInstrumentBar(CarRecord& car, int instrument);

// The first child of the node (first-child, then next-sibling chain) whose
// name begins with the letter; -1 when none.
int FindChildNodeByLetter(int node, char letter, const MoxModel* model);

// Where rim k stands when no wheel nodes place it (replays, the cockpit's
// front wheels, the projected shadow): from the spin, steering and arm
// angles, the compression and the axle's mount.
void RimPlacementFromMounts(const CarRecord& car, int k, Matrix3& orientation, Triple& position);

// Small rules of the drawing, public for their tests.
// The farthest a car is drawn at the view-distance level.
float CarDrawDistance(int viewDistLevel);
// Whether a blinking car is hidden at this blink time (0.2 s of every 0.5 s).
bool CarBlinkHidden(float blinkTime);
// The value an instrument shows: the speed (m/s) for 0, the engine speed for 1.
float InstrumentValue(const CarRecord& car, int instrument);
// The needle angle in radians; an instrument whose divisor is 0 rests at its offset.
float InstrumentNeedleAngle(const CarRecord& car, int instrument, float value);
// The three digits of the speed display (km/h, or mph with miles).
void SpeedDisplayDigits(float speed, bool miles, int digits[3]);
// The number of segments of a bar gauge filled to f (0 when f <= 0).
int InstrumentBarSegments(float f);
