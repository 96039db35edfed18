// The race frame driver and the simulation step. The order of the calls is
// the contract with every per-car routine of the vehicles, the world and the
// race rules: each reads what the ones before it wrote this step.
#include "race/RaceFrame.h"

#include "race/CheatCodes.h"
#include "race/EngineCommands.h"
#include "race/EngineWords.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/state/RaceModels.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"
#include "race/effects/RaceEffects.h"
#include "race/hud/Hud.h"
#include "race/hud/StartLights.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/Referee.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"
#include "race/rules/StuntEvents.h"
#include "race/rules/TriggerReactions.h"
#include "race/sound/RaceSound.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/WaterBump.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "models/ModelDrawing.h"
#include "models/RotorBlur.h"
#include "physics/CollisionWorld.h"
#include "physics/Explosions.h"
#include "physics/LooseObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/WaterBodies.h"
#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "system/Math3D.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/CarLights.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "vehicles/OpponentMarkers.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/RoutePath.h"
#include "vehicles/Trailers.h"
#include "vehicles/WheelMounts.h"
#include "vehicles/WheelSurface.h"
#include "world/AmbientSounds.h"
#include "world/ScenarioDraw.h"
#include "world/ShadowMapShade.h"
#include "world/Traffic.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>

void (*RaceStepPhaseHook)(int phase) = nullptr;

namespace {

inline void MarkStepPhase(int phase) {
  if (RaceStepPhaseHook) RaceStepPhaseHook(phase);
}

constexpr float kOffTrackResetTime = 10.0f;

bool RoutePathActive() { return RoutePath.State != 0; }

bool CarHeld(const CarRecord& car) { return (car.Status & kCarStatusHeld) != 0; }

bool IsWaypointRace() { return RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint; }

// The car's port's rumble words: the two effect levels the controller plays
// (Rumble is the first, Force carries the crash level) and the third word.
void SetRumbleWords(int port, float first, float second) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfos[port].Rumble = first;
  PortInfos[port].Force = second;
}

}  // namespace

void ResetRaceFrameTimer(DWORD now) {
  RaceFrameTimer.LastTime = now;
  RaceFrameTimer.PreviousInterval = 20;
  RaceSession.FramesSinceLoad = 0;
}

float AdvanceRaceFrameTime(DWORD now) {
  PrevRaceFrameTime = RaceFrameTime;
  const std::uint32_t interval = static_cast<std::uint32_t>(now) - RaceFrameTimer.LastTime;
  const std::uint32_t sum = interval + RaceFrameTimer.PreviousInterval;
  RaceFrameTimer.LastTime = static_cast<std::uint32_t>(now);
  RaceFrameTimer.PreviousInterval = interval;
  float dt = static_cast<float>(sum) * 0.0005f;
  if (dt > 0.2f) dt = 0.2f;
  if (RaceSession.FramesSinceLoad < 2) {
    // The load time is not simulated: the first frames are short, and the
    // stall does not count in the next frame's mean either.
    ++RaceSession.FramesSinceLoad;
    dt = std::min(dt, 0.03f);
    if (interval > 30) RaceFrameTimer.PreviousInterval = 30;
  }
  RaceFrameTime = dt;
  return dt;
}

void ResetRaceFrameState() {
  RunClock = 0.0f;
  AnimClock = 0.0f;
  MenuOpen = 0;
  PauseCamera = 0;
  AttractMode = 0;
  AttractCountdown = 0.0f;
  MenuIdleTime = 0.0f;
  CameraCut = 1;
  PortCheckDelay = 0.5f;
  RearViewPass = 0;
  PlayerOut = 0;
  HighlightedZoneCar = -1;
  ResetRaceCars();
  ResetInstantReplayState();
}

int LostControllerSlot() {
  int lost = PortCheckArmed ? -1 : 0;
  for (int j = 0; j < CarCount; ++j) {
    const int s = CarPlayerSlot(j);
    if (s < 0) continue;
    const int port = SlotPort(s);
    const bool working = port >= 0 && PortControls[port].Active != 0 && IsPortConnected(port);
    if (!working) lost = s;
  }
  return lost;
}

bool RunControllerCheck() {
  const int lost = LostControllerSlot();
  if (lost < 0) return false;
  if (RaceSetup.SplitScreen)
    RaiseLostPort(lost);
  else
    RaiseLostDefaultPort();
  return true;
}

float TyreStressOf(int c) {
  const CarRecord& car = Cars[c];
  float sum = 0.0f;
  for (int w = 0; w < 4; ++w) {
    // The landed car keeps no separate axle load factors: both axles count 1.
    const float f = std::hypot(car.Drive.LongitudinalForce[w], car.Drive.LateralForce[w]);
    sum += f * 0.1f;
  }
  const float weight = car.Mass * 9.81f;
  if (!(weight > 0.0f)) return 0.0f;
  return std::min(sum / weight * 0.0416667f, 1.0f);
}

void ComputeCarSway(int c, float out[3]) {
  const CarRecord& car = Cars[c];
  const float a1 = car.Drive.AccelerationLocal.x, a3 = car.Drive.AccelerationLocal.z;
  const Triple& w = car.AngularVelocity;
  out[0] = std::clamp(a1 * 0.6f + w.x * 0.2f, -0.5f, 0.5f) * 2.0f;
  out[1] = std::clamp(w.y * 0.3f, -0.6f, 0.6f) * 1.6666666f;
  out[2] = std::clamp(a3 * 0.6f + w.z * 0.2f, -0.4f, 0.4f) * 2.5f;
}

// The route path's start sample and the player's car track point for it.
int PlayerCarTrackPoint() {
  if (PlayerCarIndex < 0 || PlayerCarIndex >= kMaxCars) return 0;
  return Cars[PlayerCarIndex].Track.PointIndex;
}

int PhysicsSubSteps(float dt) {
  if (!(dt > 0.0f)) return 1;
  // The small allowance keeps a frame of exactly 1/60 s (or of a multiple)
  // from a step more through rounding.
  const int n = static_cast<int>(std::ceil(dt / kMaxPhysicsSubStep - 1e-3f));
  return std::clamp(n, 1, kMaxPhysicsSubSteps);
}

namespace {

// The car's place on the track, taken at the front of its model.
void FollowTrack(CarRecord& car) {
  const Triple ahead = car.Position + car.Matrix.Forward() * car.ModelMaxZ;
  TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
}

void DriveComputerCar(CarRecord& car, float dt) {
  ApplyPlayerControls(car, true, dt);
  // The driver reads the standings place and its pace, the performance
  // factor the race start sets and the catch-up moves.
  car.Ai.Place = car.Race.Place;
  car.Ai.BaseSkill = car.Race.PerformanceFactor;
  DriveAiCar(car);
}

// A player's car out of the race rolls out: no throttle, and the brake
// unless it went out for reason 3.
void HoldOutCarPedals(CarRecord& car, const RaceCarRecord& rc) {
  if (!rc.OutOfRace) return;
  car.Throttle = 0.0f;
  if (rc.OutReason != 3) car.Brake = 0.6f;
}

}  // namespace

void SimulateRaceStep() {
  const float dt = RaceFrameTime;
  // The sub-steps of the frame (3..6 below).
  const int subSteps = PhysicsSubSteps(dt);
  const float subDt = dt / static_cast<float>(subSteps);
  bool computerDriven[kMaxCars] = {};
  // The players' cars, and those whose pedals the driving assist holds.
  bool humanDriven[kMaxCars] = {};
  bool assisted[kMaxCars] = {};
  MarkStepPhase(kStepPhaseControls);
  // 1. Footprints before any driver looks at the others.
  for (int i = 0; i < CarCount; ++i)
    if (Cars[i].Active) UpdateCarFootprint(Cars[i]);

  // 2. Controls and tyre stress.
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    RaceCarRecord& rc = RaceCars[i];
    if (!car.Active) continue;
    if (PlayerOut || rc.OutOfRace || car.Finished) {
      car.BoostLatch = 0;
      car.BoostReserve = 0.0f;
    }
    SetWheelMounts(car);
    const int slot = CarPlayerSlot(i);
    bool human = false;
    if (IsWaypointRace()) {
      if (slot >= 0 && !PlayerOut && !car.Finished) {
        ApplyPlayerControls(car, false, dt, subDt);
        human = true;
      } else {
        car.Throttle = 0.0f;
        car.Brake = 1.0f;
      }
    } else {
      const bool finishedDrives = car.Finished && RaceType != kRaceTypeDestroy && RaceType != kRaceTypeStop &&
                                  RaceType != kRaceTypeStopMission;
      // Attract mode drives every car, the player's too, while the menu is closed.
      const bool computer = slot < 0 || finishedDrives || (CarHeld(car) && RaceSetup.RollingStart) ||
                            (AttractMode && !MenuOpen);
      if (computer) {
        // The computer driver steers at the sub-step's rate (its
        // controllers are tuned to it); here for the first sub-step.
        RaceFrameTime = subDt;
        DriveComputerCar(car, subDt);
        RaceFrameTime = dt;
        if (i < kMaxCars) computerDriven[i] = true;
      } else {
        ApplyPlayerControls(car, false, dt, subDt);
        human = true;
        if (!CarHeld(car) && DrivingAssist > 0 && RaceType != kRaceTypeFreeRide) {
          PlanTrackAhead(car, false);
          ControlAiPedals(car);
          if (i < kMaxCars) assisted[i] = true;
        }
      }
    }
    if (human && i < kMaxCars) humanDriven[i] = true;
    if (human) HoldOutCarPedals(car, rc);
    rc.TyreStress = std::max(rc.TyreStress, TyreStressOf(i));
    rc.CrashRumble = std::clamp(rc.CrashRumble - 1.5f * dt, 0.0f, 1.0f);
    rc.TyreStress = std::clamp(rc.TyreStress - 2.0f * dt, 0.0f, 1.0f);
    AdvanceHitZoom(rc, dt);
  }

  // 3..6. The drive forces, the car bodies, the physics step and the wheel
  // contacts in equal sub-steps of at most 1/60 s: the wheel springs and the
  // contact solve only hold together at such steps, and the cars keep real
  // time down to the frame time's cap. While they run, the race frame time
  // is the sub-step's (the crash contacts of the step read it). The
  // players' controls before, and the rules after, run once a frame with
  // the whole frame time: they set the pedals and timers the sub-steps
  // hold, and read the step's outcome. The traffic's drivers steer and
  // its places are taken in every sub-step, as a computer driver's: once
  // a frame, at 5 frames a second a vehicle steered for 0.2 s by where it
  // had been and weaved in its lane (its steering swung from side to side
  // nearly four times as often as at 60), and the computer drivers
  // steered round vehicles where they no longer were.
  // The computer drivers steer again at the start of every sub-step, and
  // a player's steering and pedals follow the keys' ramp step by step (the
  // keys themselves are read once a frame): a long frame turns the wheel
  // no further than its steps add up to.
  // The frame's start: the rules read each car's move over the whole frame.
  Triple frameStart[kMaxCars];
  Matrix3 frameStartMatrix[kMaxCars];
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    frameStart[i] = Cars[i].Position;
    frameStartMatrix[i] = Cars[i].Matrix;
  }
  for (int k = 0; k < subSteps; ++k) {
    RaceFrameTime = subDt;
    if (k > 0) {
      MarkStepPhase(kStepPhaseControls);
      for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
        if (computerDriven[i] && Cars[i].Active) {
          // The driver steers by the car's place across the road: where
          // the car is now, not where the frame began (a long frame's
          // last sub-steps would steer by a place metres behind).
          FollowTrack(Cars[i]);
          DriveComputerCar(Cars[i], subDt);
        }
        if (humanDriven[i] && Cars[i].Active) {
          StepPlayerControls(Cars[i], subDt, !assisted[i]);
          HoldOutCarPedals(Cars[i], RaceCars[i]);
        }
      }
    }
    // 3. Drive forces.
    MarkStepPhase(kStepPhaseDriveForces);
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      UpdateDriveForces(car, subDt);
      car.Body.Awake = car.Active;
      StepTowedTrailer(car, subDt);
    }
    // 4. The traffic's drivers.
    MarkStepPhase(kStepPhaseTraffic);
    if (!RoutePathActive()) UpdateTraffic();
    // 5. The physics step.
    MarkStepPhase(kStepPhasePhysics);
    UpdateCarBodies(subDt);
    if (CollisionWorld) StepPhysicsWorld(*CollisionWorld, subDt);
    // 6. The wheel contacts.
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      if (!car.Active) continue;
      // A car that fell through the world comes back from as far above it.
      if (car.Body.Position.y * 10.0f < -10000.0f) {
        car.Body.Position.y = -car.Body.Position.y;
        car.Position.y = car.Body.Position.y * 10.0f;
      }
      MarkStepPhase(kStepPhaseWheelContacts);
      UpdateWheelContacts(car.Body, subDt);
    }
    // The traffic's places, axes and motion from its bodies.
    MarkStepPhase(kStepPhaseTraffic);
    if (!RoutePathActive()) SyncTrafficVehicles();
  }
  RaceFrameTime = dt;
  MarkStepPhase(kStepPhaseRules);

  // 6. After the step, per car.
  for (int i = 0; i < CarCount; ++i) {
    CarRecord& car = Cars[i];
    RaceCarRecord& rc = RaceCars[i];
    if (!car.Active) continue;
    if (i < kMaxCars) {
      car.PreviousPosition = frameStart[i];
      car.PreviousMatrix = frameStartMatrix[i];
    }
    // What the wheels throw and leave behind, once a frame.
    MarkStepPhase(kStepPhaseWheelContacts);
    WheelSurfaceEffects(car.Body, dt);
    WheelSkidEffects(car.Body, dt);
    MarkStepPhase(kStepPhaseRules);
    const int slot = CarPlayerSlot(i);
    if (slot >= 0) {
      const int port = SlotPort(slot);
      // A car the computer drives this step (attract mode, a finished car,
      // one held for a rolling start) does not shake its player's pad.
      const bool computer = i < kMaxCars && computerDriven[i];
      if (port >= 0) {
        if (computer)
          SetRumbleWords(port, 0.0f, 0.0f);
        else if (PortInfos[port].UseMode > 0)
          SetRumbleWords(port, rc.TyreStress, rc.CrashRumble);
        else
          SetRumbleWords(port, 0.0f, rc.CrashRumble);
      }
    }
    FollowTrack(car);
    ApplyTriggerBoxes(car);
    ApplyTrackWalls(car);
    UpdateDestruction(car);
    Referee(car);
    UpdateStuntScoring(car);
    UpdateDamageParts(car.DamageParts, dt, car.Damage, car.WaterLevel);
    UpdateSuspensionNodes(car);
  }
  // 7. Rules over all cars.
  UpdateMissionGoals();
  UpdateCarResets();
  UpdateTimedCarResets();
  if (RaceType == kRaceTypeContact) UpdateCarSwitchTimer();
  UpdateStandings();
  // The place accumulators of the results' level and lead points follow the
  // places just worked out.
  UpdatePlaceAccumulators(RaceFrameTime);
  // 8. Out of the race.
  if (!RaceSetup.SplitScreen) {
    PlayerOut = PlayerCarIndex >= 0 && PlayerCarIndex < kMaxCars && RaceCars[PlayerCarIndex].OutOfRace;
  } else {
    bool all = CarCount > 0;
    for (int i = 0; i < CarCount; ++i) all = all && RaceCars[i].OutOfRace;
    PlayerOut = all;
  }
  // 9..10. The end by time and by the race phase.
  if ((RaceSetup.TimeLimit > 0.0f && RunClock > RaceSetup.TimeLimit) || MissionTimeRanOut()) RaiseTimeOut();
  if (UpdateRacePhase()) RaiseQuitRace();
  // 11. Replay triggers and effects.
  MarkStepPhase(kStepPhaseEffects);
  UpdateInstantReplayTriggers();
  UpdateEffects(dt);
  UpdateParticles(dt);
  UpdateExplosions(dt);
  UpdateLooseObjects();
  UpdateTrailers();
  // The chase camera's own lift fade runs with the race clock (once per step,
  // however many views watch the car).
  for (int i = 0; i < CarCount; ++i) RaceCars[i].ResetFade = std::max(0.0f, RaceCars[i].ResetFade - dt);
  // 12. The camera keeps the watched car's track position.
  if (WatchedCar >= 0 && WatchedCar < CarCount) WatchedTrackPosition = Cars[WatchedCar].Track;
  // 13. A car off the track for 10 s fades out and is put back: the reset
  // countdown is the fade's timer, and the car resets place the car when it
  // passes 0.75 s. The off-road rule of the resets only catches a car that
  // drifts away; this one also catches a car stuck beside the road. The time
  // counts only while no reset runs and the car is still in the race. A car
  // in water below its road (off a bridge into the pond) is near the road
  // but cannot get out: its time counts too.
  if (Tracks.PointCount > 0) {
    for (int i = 0; i < CarCount; ++i) {
      CarRecord& car = Cars[i];
      RaceCarRecord& rc = RaceCars[i];
      if (!car.Active) continue;
      const bool idle = car.Resets.Countdown == 0.0f && !rc.OutOfRace && !car.Finished;
      const bool counts = (!car.Resets.NearRoad || InWaterBelowRoad(car)) && idle;
      rc.OffTrackTime = counts ? rc.OffTrackTime + dt : 0.0f;
      // The computer driver's air time: it runs at twice the clock while the
      // car is airborne and jumps to 20 s when the driver finds itself stuck
      // (on the road or off it), so a wedged car is put back too.
      const bool asked = idle && car.Ai.AirTime > kOffTrackResetTime;
      if (rc.OffTrackTime > kOffTrackResetTime || asked) {
        car.Resets.Countdown = kResetFadeLength;
        rc.OffTrackTime = 0.0f;
        car.Ai.AirTime = 0.0f;
      }
    }
  }
}

namespace {

void VisualUpdates(float dt) {
  UpdateMovingObjects();
  UpdateCarShade();
  UpdateBrakeLights();
  UpdateExhaustFlames();
  UpdateTrackZoneStates();
  UpdateCarLightState();
  RainPhase -= dt * 1.2f;
  while (RainPhase < 0.0f) RainPhase += 10.0f;
  AnimClock += dt;
}

void AttractCamera(float dt) {
  if (!AttractMode || CarCount <= 1 || PauseCamera) return;
  AttractCountdown -= dt;
  if (AttractCountdown > 0.0f) return;
  int next = WatchedCar;
  for (int tries = 0; tries < 64 && next == WatchedCar; ++tries) next = (GameRandom() >> 4) % CarCount;
  if (next == WatchedCar) next = (WatchedCar + 1) % CarCount;
  WatchedCar = next;
  MainCamera.CarIndex = next;
  for (Camera& c : SplitCameras) c.CarIndex = next;
  CameraCut = 1;
  AttractCountdown = 5.0f + static_cast<float>(GameRandom() % 10);
}

bool MirrorViewWanted() {
  if (ViewportCount != 1) return false;
  if (CurrentRaceType == kRaceTypeWaypointCourse || CurrentRaceType == kRaceTypeWaypoint) return false;
  if (MenuOpen) return false;
  if (!MirrorOn && !CloseOpponent) return false;
  if (WatchedCar >= 0 && WatchedCar < kMaxCars && Cars[WatchedCar].Drive.LookBack) return false;
  if (RoutePathActive()) return false;
  if (PlayerCarIndex >= 0 && PlayerCarIndex < kMaxCars && Cars[PlayerCarIndex].Finished) return false;
  return true;
}

void TrackZoneHighlight(int c) {
  if (GuidanceMode != 2 || c < 0 || c >= CarCount || c == HighlightedZoneCar || Tracks.Zones.empty()) return;
  HighlightedZoneCar = c;
  const int n = static_cast<int>(Tracks.Zones.size());
  int first = 0;
  for (int z = 0; z < n; ++z) {
    if (static_cast<int>(Tracks.Zones[static_cast<std::size_t>(z)].PointIndex) > Cars[c].Track.PointIndex) {
      first = z;
      break;
    }
  }
  const int second = (first + 1) % n;
  TrackZone& a = Tracks.Zones[static_cast<std::size_t>(first)];
  TrackZone& b = Tracks.Zones[static_cast<std::size_t>(second)];
  // The trigger bit of the car's nibble: the zone's arrow boards start
  // running for it (bit 1 is the boards' own restart).
  const std::uint32_t bit = 4u << (4 * c);
  a.State |= bit;
  auto dirOf = [](const TrackZone& z) {
    const int i = std::clamp(static_cast<int>(z.PointIndex), 0, std::max(0, Tracks.PointCount - 1));
    return Tracks.Points.empty() ? Triple(0, 0, 1) : Tracks.Points[static_cast<std::size_t>(i)].Orientation.Forward();
  };
  const bool both = dirOf(a).Dot(dirOf(b)) >= 0.5f;
  if (both) b.State |= bit;
  const float g = (PlanTrackAhead(Cars[c], false) - 1.0f) * 2.5f;
  const auto red = static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(1.0f + g, 0.0f, 1.0f)));
  const auto green = static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(1.0f - g, 0.0f, 1.0f)));
  const std::uint32_t colour = 0xFF000000u | (red << 16) | (green << 8);
  a.Colours[c] = colour;
  if (both) b.Colours[c] = colour;
}

void NextWaypointArrow(const Camera& cam, int c) {
  if (!IsWaypointRace() || MenuOpen || CameraHidesCar(CurrentRaceCamera) || RoutePathActive()) return;
  if (c < 0 || c >= CarCount) return;
  const CarRecord& car = Cars[c];
  if (CarHeld(car) || car.Finished) return;
  const int next = car.CheckpointCounter;
  const int count = static_cast<int>(Tracks.Checkpoints.size());
  if (next + 1 >= count) return;
  Triple v = Tracks.Checkpoints[static_cast<std::size_t>(next)].Position - car.Position;
  const float d = v.Length();
  if (d < 150.0f) v.y *= d / 150.0f;
  const Triple dir = v + car.Matrix.Forward() * 30.0f;
  Matrix3 m;
  LookAtMatrix3(m, dir.x, dir.y, dir.z);
  const Triple at = cam.Position + cam.Orientation.Forward() * 2.0f + cam.Orientation.Up() * 0.8f;
  DrawModelInstance(m, at.x, at.y, at.z, 0.005f, RaceModels.CheckpointArrowModel, 0.0f, 0.0f, nullptr, nullptr, 0,
                    -1, false, 1.0f, false);
}

void DrawView(int v, int n) {
  // 1. The camera of this view.
  int k;
  if (ViewportCount == 1) {
    k = v;
    if (v == 1) SplitCameras[0].CarIndex = MainCamera.CarIndex;
  } else {
    k = v + 1;
  }
  Camera& cam = RaceCamera(k);
  CurrentRaceCamera = k;
  CurrentCamera = &cam;
  if (GraphicsDevice.Device) GraphicsDevice.Device->SetViewport(&cam.Viewport);
  WatchedCar = cam.CarIndex;
  (void)n;
  // 2. A target mission's flight starts with the mission's spoken text.
  StartRouteSample();
  // 3. Camera update.
  if (!PauseCamera) UpdateRaceCamera();
  UpdateCameraFrustum(cam);
  // 4. Trailers are drawn once per view.
  for (int t = 0; t < TrailerInstanceCount; ++t) TrailerInstances[t].Visible = 0;
  // 5. Cars.
  for (int c = 0; c < CarCount; ++c) {
    CarRecord& car = Cars[c];
    if (!car.Active) continue;
    ComputeCarSway(c, CarSway[c]);
    if (CarVisibleInView(k, c)) {
      DrawCar(car);
    } else {
      car.BodyDrawEntry = -1;
      car.DrawnThisFrame = 0;
    }
  }
  // 6. Track zones of the followed car.
  TrackZoneHighlight(cam.CarIndex);
  // 7. The world.
  DrawLooseObjects();
  if (!RoutePathActive()) DrawTrafficVehicles();
  for (int t = 0; t < TrailerInstanceCount; ++t) DrawTrailer(TrailerInstances[t]);
  for (TrafficVehicle& tv : TrafficVehicles)
    if (tv.Active) TrafficVehicleLights(tv);
  DrawScenario(v == 0);
  // 8. Cockpit.
  const int w = WatchedCar;
  if (w >= 0 && w < CarCount) {
    const int slot = CarPlayerSlot(w);
    if (!Cars[w].Finished && !CameraHidesCar(k) && !AttractMode && !PauseCamera && slot >= 0 &&
        ViewMode[slot] == kViewCockpit && !Cars[w].Drive.LookBack)
      DrawCockpit(Cars[w]);
  }
  // 9. Effects.
  EndModelDrawing();
  DrawDebugBodies();
  DrawExhaustFlames();
  DrawGuideFences();
  DrawEffects();
  DrawParticles();
  // 10..11. Pointer, markers and brackets.
  const bool blocked = w >= 0 && w < kMaxCars && Cars[w].Drive.LookBack;
  if (GameOptions.OpponentPointer && !MenuOpen && !CameraHidesCar(k) && !blocked && !RoutePathActive())
    DrawNearestOpponentPointer();
  const int rt = RaceType;
  if (!RoutePathActive() && (rt == kRaceTypeFoxHunt || rt == kRaceTypeDestroy || rt == kRaceTypeHitCount ||
                             rt == kRaceTypeStop || rt == kRaceTypeContact || rt == kRaceTypeStopMission))
    DrawOpponentMarkers();
  if (rt == kRaceTypeContact) DrawTargetBrackets();
  // 12. The next waypoint.
  NextWaypointArrow(cam, w);
  // 13. Name tags and heads-up display.
  SetSrgbMask(0);
  if (!CameraHidesCar(k)) {
    DrawNameTags();
    DrawHud();
  }
}

void ClearEmptyQuarter() {
  Camera& q = RaceCamera(4);
  if (!GraphicsDevice.Device) return;
  GraphicsDevice.Device->SetViewport(&q.Viewport);
  // A plain grey without the overlay picture; under it, where the picture
  // lets the quarter through.
  GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(48, 48, 48), 1.0f, 0);
  IDirect3DTexture9* overlay = SplitScreenOverlayTexture;
  D3DSURFACE_DESC desc{};
  if (!overlay || FAILED(overlay->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return;
  // The picture fills the quarter, texel edges on its edges, unscaled by the
  // display's anchors.
  SetHudAnchor(0);
  DrawQuad2D(0xFFFFFFFFu, static_cast<float>(q.Viewport.X), static_cast<float>(q.Viewport.Y),
             static_cast<float>(q.Viewport.Width), static_cast<float>(q.Viewport.Height), -0.5f, -0.5f,
             static_cast<float>(desc.Width) - 0.5f, static_cast<float>(desc.Height) - 0.5f, false, overlay, 0.0f);
}

}  // namespace

void RaceFrame() {
  const float dt = RaceFrameTime;
  // 1. The main camera.
  CurrentCamera = &MainCamera;
  if (GraphicsDevice.Device) GraphicsDevice.Device->SetViewport(&MainCamera.Viewport);
  HighlightedZoneCar = -1;
  // 2. Attract camera.
  AttractCamera(dt);
  // 3. Input.
  if (!MenuOpen)
    RaceButtons();
  else
    InRaceMenu();
  // 4..5. Simulation: nothing moves while the menu is open, attract mode
  // too (its camera jumps between the still cars): a pause left idle stays
  // a pause.
  bool simulated = false;
  if (PauseCamera) {
    PauseCameraFrame();
  } else if (!MenuOpen) {
    SimulateRaceStep();
    VisualUpdates(dt);
    simulated = true;
  }
  // 6..7.
  if (GraphicsDevice.Device && !GraphicsDevice.SceneBegun) {
    GraphicsDevice.Device->BeginScene();
    GraphicsDevice.SceneBegun = 1;
  }
  UpdateFadeIn();
  QueueCarLightFlares();
  // 8.
  if (simulated)
    for (TrafficVehicle& tv : TrafficVehicles)
      if (tv.Active) UpdateTrafficLightState(tv, dt);
  // 9.
  UpdateWaterBump();
  UpdateRotorBlur();
  if (ViewportCount == 1) EnvironmentMap();
  // 10..11. The views.
  int n = ViewportCount;
  RearViewPass = 0;
  if (MirrorViewWanted()) {
    n = 2;
    RearViewPass = 1;
  }
  for (int v = 0; v < n; ++v) DrawView(v, n);
  // 12. After the views.
  if (ViewportCount == 3) ClearEmptyQuarter();
  if (ViewportCount > 1) {
    MainCamera.Position = SplitCameras[0].Position;
    MainCamera.Orientation = SplitCameras[0].Orientation;
  }
  CurrentCamera = &MainCamera;
  CurrentRaceCamera = 0;
  WatchedCar = MainCamera.CarIndex;
  if (GraphicsDevice.Device) {
    GraphicsDevice.Device->SetViewport(&MainCamera.Viewport);
    GraphicsDevice.Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  }
  RaceSoundUpdate();
  if (!RaceSetup.SplitScreen) {
    DrawBlackDip();
    DrawResetFade();
    DrawViewportFlash();
  }
  StartCountdown();
  if (!PauseCamera && !MenuOpen) RecordReplayFrame();
  if (!MenuOpen) {
    RunClock += dt;
    if (PortCheckDelay < 0.0f) RunControllerCheck();
  }
  if (PortCheckDelay >= 0.0f) PortCheckDelay -= dt;
}

void RunRaceFrame() {
  // 1. Rumble that has run its time ends.
  const DWORD now = timeGetTime();
  for (std::uint32_t& t : RumbleTimers)
    if (t != 0 && static_cast<std::int32_t>(t - now) <= 0) t = 0;
  // 2..4. Only a finished load runs frames.
  if (RaceSession.Loading.load(std::memory_order_acquire)) return;
  if (RaceSession.LoadFailed.load(std::memory_order_acquire)) {
    if (!RaceSession.LoaderThread) return;
    plat::WaitForThread(RaceSession.LoaderThread, 0xFFFFFFFFu);
    RaceSession.LoaderThread.reset();
    PortCheckDelay = 0.5f;
    if (RaceSession.ReplayMode.load(std::memory_order_acquire) == 0)
      UnloadRaceSession();
    else
      UnloadReplaySession();
    RaiseBadDisc();
    return;
  }
  if (!RaceSession.Running.load(std::memory_order_acquire)) return;
  // 5. The first frame after a load takes it over.
  if (RaceSession.LoaderThread) {
    plat::WaitForThread(RaceSession.LoaderThread, 0xFFFFFFFFu);
    RaceSession.LoaderThread.reset();
    if (GraphicsDevice.Device) GraphicsDevice.Device->EvictManagedResources();
    PrewarmResources();
    RestartSoundOutput();
    // A new race or replay: the frame's pause states, clocks and per-car
    // camera values start afresh.
    ResetRaceFrameState();
    RaceSession.FramesSinceLoad = 0;
    PortCheckDelay = 0.5f;
    if (VGK::CQ_NDDataSet* d = GetOptionDataSet()) {
      VGK::SetVariantString(VGK::GetCell(*d, 3, 1, 2), ReplayMode ? "LoadReadyReplay" : "LoadReadyRace");
      PostFrontEndEvent();
    }
  }
  // 6. The device's transforms are the front end's; the race puts them back.
  D3DMATRIX world{}, view{}, projection{};
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (dev) {
    dev->GetTransform(D3DTS_WORLD, &world);
    dev->GetTransform(D3DTS_VIEW, &view);
    dev->GetTransform(D3DTS_PROJECTION, &projection);
    dev->SetRenderState(D3DRS_AMBIENT, 0);
  }
  CurrentCamera = &MainCamera;
  // 7. Frame time.
  AdvanceRaceFrameTime(timeGetTime());
  // 9. Last frame's queued flares go back to the free list.
  RecycleFlares();
  // 10.
  if (ReplayMode == 0) {
    RaceFrame();
    LastFrameKind = 0;
  } else {
    ReplayFrame();
    LastFrameKind = 1;
  }
  // 11. The device as the front end expects it.
  CurrentCamera = &MainCamera;
  if (dev) {
    dev->SetViewport(&MainCamera.Viewport);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    SetSrgbMask(0);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetPixelShader(nullptr);
  }
}
