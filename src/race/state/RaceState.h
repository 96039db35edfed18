// The race's shared state that physics, vehicles, models and the world read
// and write: clocks, flags and event words. The race owns them; the frame
// driver, the loaders and the rules fill them in. Records only: what the
// areas below the race call of it goes through race/state/RaceLinks.h.
#pragma once
#include <atomic>
#include <cstdint>

#include "race/state/RaceSession.h"

struct IDirect3DCubeTexture9;
struct IDirect3DSurface9;

// Race type number (1 race, 2 training, 3/4 waypoint races, 5 checkpoint race,
// 6 free ride, 8 fox hunt, 13 "Destroy", 14 "HitCount", 16, 17 goal marker ...).
// The set-up block's field under its own name: RaceType is RaceSetup.RaceType.
extern std::int32_t& RaceType;
// Index of the player's car and of the car the current camera follows.
extern std::int32_t PlayerCarIndex;
extern std::int32_t CameraCarIndex;
// Player slots: 0 the single player (the default port), 1..4 a split-screen
// racer's ID, which is also its car's input port.
constexpr int kPlayerSlotCount = 5;

// Camera modes.
enum : std::int32_t {
  kViewHood = 0,
  kViewChaseNear = 1,
  kViewChaseFar = 2,
  kViewCockpit = 3,
  kViewBonnet = 4,
  kViewRear = 5,
  kViewRoute = 6,
};

// The camera mode per player slot, which is per input port as a car names it
// (PortViewSlot): [0] the default port, [1..4] controller ports 0..3. These
// are the options' own view values (a view the options never chose reads as
// the near chase), so the view key, the options, the camera and the replay
// recorder all see one value per player, and the next race starts in the
// view the player cycled to.
extern std::int32_t (&ViewMode)[kPlayerSlotCount];
// The view slot of a car's input port (0 default, 1..4 ports); one index
// for everything that reads or cycles a car's view.
inline int PortViewSlot(int inputPort) { return inputPort < 0 ? 0 : (inputPort > 4 ? 4 : inputPort); }

// The race's flag bytes read outside the race.
struct RaceFlagBytes {
  std::uint8_t TestCentre = 0;        // scenario "testcenter" in game types 1 and 17
  std::uint8_t WaypointRace = 0;      // race types 3 and 4
  std::uint8_t Damage = 0;            // the race's damage flag
  std::uint8_t InputLock = 0;
  std::uint8_t ViewLock = 0;
  std::uint8_t ReplayRequest = 0;     // set by the player controls
  std::uint8_t Status18ReleasesBrake = 0;
  std::uint8_t Recording = 0;         // a replay is being recorded (dents store vertex keys)
  std::uint8_t ReplayPaused = 0;      // the replay player's pause; the in-race menu's MenuOpen too
};
extern RaceFlagBytes RaceFlags;

// 1 while a replay plays, else 0. The session's atomic flag under its own
// name: ReplayMode is RaceSession.ReplayMode, so the loader threads, the frame
// and the physics see one value (reads and writes work as on a byte).
extern std::atomic<std::uint8_t>& ReplayMode;

// Clocks in seconds.
extern float RaceTime;        // race time, advanced by the race phase unless paused
// The replay player's time, used while ReplayMode is set: the playback
// time of race/replay/ReplayFiles.h under the name the world reads.
extern float& ReplayTime;
extern float RaceClock;       // the recording clock (hits, crash chains, vertex keys)
// The replay recorder's clock in seconds (the crash contacts stamp crashes with it).
extern float ReplayClock;
extern float AnimationClock;  // object animation
// RaceFrameTime (the frame's dt) is declared in race/state/RaceFrame.h.

// Event bits the rules read and clear.
constexpr std::uint32_t kRaceEventPlayerHitTraffic = 0x2;
constexpr std::uint32_t kRaceEventCarCarNoSiren = 0x400;
constexpr std::uint32_t kRaceEventStuckSideBySide = 0x100000;
constexpr std::uint32_t kRaceEventQueueOfFive = 0x200000;
extern std::uint32_t RaceEventFlags;

extern std::uint8_t TrafficTouched;
extern float InstantReplayDelay;
extern std::uint8_t SplitFakePCMode;
extern std::uint8_t ArrowBoardsEnabled;
extern float RainPhase;

// Start and finish track point indices (-1 none).
struct StartFinishPointPair {
  std::int32_t Start = -1;
  std::int32_t Finish = -1;
};
extern StartFinishPointPair StartFinishPoints;

// The car-reflection cube map and whether it was rendered this frame. The
// cube target and its depth surface belong to the graphics device (default
// pool: released before a device reset, made again after it); Cube and Depth
// mirror them, refreshed by every EnvironmentMap() and ResetRaceEffects().
struct EnvironmentMapState {
  IDirect3DCubeTexture9* Cube = nullptr;
  IDirect3DSurface9* Depth = nullptr;
  std::int32_t NextFace = -1;  // -1: render all six faces now
  std::uint8_t RenderedThisFrame = 0;
};
extern EnvironmentMapState EnvironmentMapInfo;

// The race's damage table ("damage.txt" / "damageSim.txt"), one value per
// key in the file's key order; LoadDamageParams (race/rules/CarWear.h) reads
// it at every race start. The crash damage and the skid smoke of the vehicles
// read the crash weights and DAM_TIRE_TEMP, the wear model the rest.
struct DamageParamTable {
  float DAM_TEMP_COOL = 0.04f;    // engine cooling per second
  float DAM_TEMP_HEAT = 0.01f;    // engine heating per second, factor of every heat source
  float DAM_TEMP_GEAR = 5.0f;     // heat factor at high rpm in the wrong gear
  float DAM_TEMP_VASKO = 4.0f;    // heat factor while the boost burns
  float DAM_TEMP_MIN = 80.0f;     // the temperature display's lower bound
  float DAM_TEMP_MAX = 130.0f;    // and its upper bound
  float DAM_TEMP_MOTOR = 1.0f;    // engine damage per second at full heat
  float DAM_TIRE_DRIFT = 0.1f;
  float DAM_TIRE_2WHEEL = 0.4f;
  // Read as metres per 0.1 wear, kept as wear per metre (0.1 / metres).
  float DAM_TIRE_DIST = 0.1f / 300.0f;
  float DAM_TIRE_TEMP = 0.3f;     // tyre wear factor of the skid smoke
  float DAM_TIRE_GRIP = 0.3f;
  float DAM_TIRE_SCHLUPF = 10.0f;
  float DAM_BRAKE_TEMP = 0.5f;    // brake wear per second at full overheat
  float DAM_SHOCK_FACTOR = 0.5f;
  float DAM_SHOCK_OFFROAD = 0.5f;
  float DAM_CRASH_HULL = 0.3f;
  float DAM_CRASH_BRAKE = 0.2f;
  float DAM_CRASH_CHASS = 1.0f;
  float DAM_CRASH_MOTOR = 1.0f;
  float DAM_CRASH_GEAR = 0.25f;   // scale of the dents' part damage
  float DAM_CRASH_ANIM = 0.5f;    // crash weight of the gearbox
  float DAM_GEAR_SCHALT = 0.3f;   // gearbox wear per second shifting at the wrong rpm
  float DAM_HULL_STREAM = 2.0f;
  float DAM_BRAKE_HEAT = 1.0f;
  float DAM_BRAKE_COOL = 0.5f;
};
extern DamageParamTable DamageParams;

// The fox hunt is decided (set by the referee): the computer drivers stop.
extern std::uint8_t FoxHuntDecided;
// Race type 16: the contact race's hand-over has happened.
extern std::uint8_t ContactHandOverDone;
// The rolling start's lead speed (m/s), set by the race start.
extern float RollingStartSpeed;
// Set by the simulation step while the player's car is out of the race.
extern std::uint8_t PlayerOut;
// How long the view overlay shows after a view change (seconds; 2.0 at start).
extern float ViewOverlayDuration;

// The session values a replay header carries and restores (race/state/RaceSession.cpp).
extern std::int32_t CurrentRaceType;
extern std::int32_t CurrentWeatherKind;
// Per car the tyre-noise levels (0..1) of the three surface classes, kept by
// the race sound; the recorder stores them.
extern float CarTyreNoise[8][3];
