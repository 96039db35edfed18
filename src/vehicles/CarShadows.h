// The race cars' shadows: a soft flat blob under every car whose wheels touch
// the ground, and for cars near the camera the car's real silhouette seen
// from the sun, rendered into the ShadowTexture (the device's 256 x 256
// off-screen target) and projected onto the level's triangles around it.
//
// The scenario drawing calls DrawCarShadows once per viewport, after DrawCar
// has queued the cars and while the scene camera is set.
#pragma once
#include <cstdint>

struct CarRecord;
struct Camera;

// Ground triangles drawn by the projected shadows in this frame (reset by
// DrawCarShadows) and the largest count seen.
extern std::int32_t CarShadowTriangleCount;
extern std::int32_t CarShadowTriangleMax;

void DrawCarShadows();
// strength 0..1; 0 draws nothing.
void DrawCarContactShadow(CarRecord& car, float strength);
void DrawCarProjectedShadow(CarRecord& car, float strength);

// Whether car `index` casts a projected shadow in the viewport of `camera`
// (the choice DrawCarShadows makes beside the flat shadow).
bool CarCastsProjectedShadow(const CarRecord& car, int index, const Camera& camera);
