/*
 * Animates the flames at the cars' exhausts and draws them at light points of the car models.
 * UpdateExhaustFlames moves the flame and burst values of a car's emitters by RaceFrameTime and
 * packs those of the first emitter into LightState; DrawExhaustFlames later reads the values
 * without changing them. The boost latch drives the flame, the start of a gear shift the burst.
 */
#include "graphics/GraphicsDevice.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceSession.h"
#include "system/GameRandom.h"
#include "vehicles/CarLights.h"
#include "vehicles/Cars.h"

#include <cmath>

namespace {

float RandomFraction() { return static_cast<float>(GameRandom() & 255) * (0.125f / 255.0f); }

void UpdateEmitter(CarRecord& car, FlameEmitter& e, float dt) {
  float& flame = e.Values[kFlame];
  float& target = e.Values[kFlameTarget];
  float& burst = e.Values[kBurst];
  float& burstTarget = e.Values[kBurstTarget];
  if (!car.BoostLatch)
    target = 0.0f;
  else if (target == 0.0f)
    target = 1.0f;
  // ShiftLatch lets a shift set the burst once, on its first step, and only from half of MaxRpm
  // up: 6000 of 8000 rpm gives a target of 0.75.
  if (car.Drive.ShiftDelay > 0.0f) {
    if (!e.ShiftLatch) {
      if (car.MaxRpm > 0.0f && car.Rpm >= 0.5f * car.MaxRpm) burstTarget = car.Rpm / car.MaxRpm;
      e.ShiftLatch = 1;
    }
  } else {
    e.ShiftLatch = 0;
  }
  // The flame chases its target and picks a new one on arrival. While the boost is latched it
  // flickers between lows of 0.75 to 0.875 and highs of 0.875 to 1; without the latch the target
  // stays 0 and the flame dies within a quarter of a second.
  if (flame < target) {
    flame += 2.0f * dt;
    if (flame >= target) {
      flame = target;
      target = 0.75f + RandomFraction();
    }
  } else if (flame > target) {
    flame -= 4.0f * dt;
    if (flame <= target) {
      flame = target;
      if (target > 0.0f) target = 0.875f + RandomFraction();
    }
  }
  // A burst to 0.75 rises in about 0.09 s, then its target is cleared and it falls back twice as
  // fast.
  if (burst + burstTarget > 0.0f) {
    if (burst < burstTarget) {
      burst += 8.0f * dt;
      if (burst >= burstTarget) {
        burst = burstTarget;
        burstTarget = 0.0f;
      }
    } else {
      burst = std::fmax(0.0f, burst - 16.0f * dt);
    }
  }
}

// Rounds 0..1 to five bits, 0.5 giving 16. The clamp keeps a burst from above MaxRpm out of the
// neighbouring bits.
std::uint16_t Packed(float v) {
  const float q = std::floor(v * 31.0f + 0.5f);
  return static_cast<std::uint16_t>(q < 0.0f ? 0.0f : (q > 31.0f ? 31.0f : q));
}

}  // namespace

void UpdateExhaustFlames() {
  const float dt = RaceFrameTime;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (!car.Active) continue;
    const int count = car.FlameCount < 0 ? 0 : (car.FlameCount > kMaxFlameEmitters ? kMaxFlameEmitters : car.FlameCount);
    for (int k = 0; k < count; ++k) UpdateEmitter(car, car.Flames[k], dt);
    // Clears the last step's flame and burst bits, which the OR below would otherwise mix with the
    // new ones.
    car.LightState &= 0x003f;
    if (count > 0)
      car.LightState |= static_cast<std::uint16_t>((Packed(car.Flames[0].Values[kFlame]) << kLightFlameShift) |
                                                   (Packed(car.Flames[0].Values[kBurst]) << kLightBurstShift));
  }
}

void DrawExhaustFlames() {
  const int flameModel = RaceModels.FlameModel;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  DWORD sceneFog = 0;
  // Read before the effect drawing begins, so that the scene's fog colour can be put back at the
  // end.
  if (dev) dev->GetRenderState(D3DRS_FOGCOLOR, &sceneFog);
  if (!BeginEffectModelDrawing(flameModel)) return;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    const CarRecord& car = Cars[i];
    const MoxModel* model = ModelAt(car.CarModel);
    if (car.Finished || !car.DrawnThisFrame || !model || car.FlameCount <= 0) continue;
    const int count = car.FlameCount > kMaxFlameEmitters ? kMaxFlameEmitters : car.FlameCount;
    for (int k = 0; k < count; ++k) {
      const FlameEmitter& e = car.Flames[k];
      if (e.LightPoint < 0 || e.LightPoint >= static_cast<int>(model->LightPoints.size())) continue;
      const ModelLightPoint& lp = model->LightPoints[static_cast<std::size_t>(e.LightPoint)];
      // DentModelAtImpact hides light points knocked out of place, which puts out their flames
      // too.
      if (lp.Flags & kLightPointHidden) continue;
      const float flame = e.Values[kFlame], burst = e.Values[kBurst];
      if (flame == 0.0f && burst == 0.0f) continue;
      const Triple pos = car.Position + car.Matrix * lp.Position();
      // The light point's frame holds its axes in rows: M x frameᵀ puts them into the world.
      Matrix3 frame;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) frame.m[r][c] = lp.Values[r * 4 + c];
      const Matrix3 orientation = car.Matrix * frame.Transposed();
      if (flame > 0.0f) {
        // The second scale follows the flame value all the way, while the first stops growing at
        // the light point's Size.
        const float length = lp.Phase * flame;
        DrawEffectModelPart(flameModel, orientation, 0, pos.x, pos.y, pos.z, std::fmin(length, lp.Size), length);
      }
      if (burst > 0.0f) {
        const float length = lp.Phase * burst;
        DrawEffectModelPart(flameModel, orientation, 1, pos.x, pos.y, pos.z, std::fmin(length, lp.Size), length);
      }
    }
  }
  // The effect drawing leaves the scene's states to its caller.
  if (!dev) return;
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, sceneFog);
  ResetModelStateCache();
}
