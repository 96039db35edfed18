// Ambient sound sources, moving objects and their voices.
#include "world/AmbientSounds.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "world/ModelDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The entries are matched to the fields of AmbientSoundCalls by position, so this list must keep
// that order. The radius, pitch and volume setters share one signature, and swapping them would
// still compile.
AmbientSoundCalls DefaultAmbientSoundCalls() {
  return {LoadSample, StartVoice, StopVoice, SetVoiceRadius, SetVoicePitch, SetVoicePosition, SetVoiceVolume};
}
AmbientSoundCalls AmbientSound = DefaultAmbientSoundCalls();

namespace {

constexpr float kTwoPi = 6.28318531f;

// SceneMovingObjects points straight into this storage. A resize in UpdateMovingObjects can move
// it, which is why that function sets the pointer again at its end.
std::vector<MovingObjectPose> gPoses;

// Gives the sample slot, or -1 without a load when the name is empty or has no terminator within
// its size bytes. The terminator check has to come before snprintf, which reads the name up to its
// end.
int LoadNamed(const char* name, std::size_t size, int kind) {
  if (!name[0] || std::find(name, name + size, '\0') == name + size) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "Sounds\\%s.wav", name);
  return AmbientSound.LoadSample(path, kind);
}

// The object's path points, or null when the range is not inside the block.
const MovingPathPoint* PathOf(int index, int& n) {
  const ScenarioRecord& s = Scenario;
  if (index < 0 || static_cast<std::size_t>(index) >= s.MovingObjects.size()) return nullptr;
  const MovingObject& m = s.MovingObjects[static_cast<std::size_t>(index)];
  n = m.PathPointCount;
  if (n <= 0 || static_cast<std::size_t>(m.FirstPathPoint) + static_cast<std::size_t>(n) > s.PathPoints.size())
    return nullptr;
  return &s.PathPoints[m.FirstPathPoint];
}

// c = t mod n in [0, n), split into index and fraction.
void Split(float t, int n, int& i, float& f) {
  // fmod keeps the sign of t, so a negative remainder is moved up by n: t = -0.5 with n = 4 gives
  // 3.5, hence i = 3 and f = 0.5. A tiny negative remainder can round up to n itself; the clamp
  // then yields i = n - 1 and f = 1, the same place on the loop.
  float c = std::fmod(t, static_cast<float>(n));
  if (!std::isfinite(c)) c = 0.0f;
  if (c < 0.0f) c += static_cast<float>(n);
  i = std::clamp(static_cast<int>(std::floor(c)), 0, n - 1);
  f = c - static_cast<float>(i);
}

// Wraps an index round the loop, also a negative one: with n = 4, i = -1 gives point 3.
Triple P(const MovingPathPoint* p, int n, int i) {
  const MovingPathPoint& q = p[((i % n) + n) % n];
  return Triple(q.X, q.Y, q.Z);
}

float Volume() { return GameVolumes.Ambient; }

}  // namespace

Triple AmbientListenerPosition() { return CurrentCamera ? CurrentCamera->Position : Triple(0, 0, 0); }

void LoadTexChunkSounds() {
  for (LevelSoundSource& s : Scenario.SoundSources)
    s.SampleSlot = static_cast<std::int16_t>(LoadNamed(s.Name, sizeof s.Name, (s.Flags & kSoundOneShot) ? 0 : 1));
}

void LoadAmbientSounds() {
  for (LevelObject& o : Scenario.Objects) {
    // Both slots are reset first, so an object whose Kind is 1 or less ends up with no samples.
    o.KickSample = o.BounceSample = -1;
    if (o.Kind <= 1) continue;
    o.BounceSample = static_cast<std::int16_t>(LoadNamed(o.BounceSound, sizeof o.BounceSound, 0));
    o.KickSample = static_cast<std::int16_t>(LoadNamed(o.KickSound, sizeof o.KickSound, 0));
  }
}

void LoadMovingObjectSounds() {
  for (MovingObject& m : Scenario.MovingObjects) m.SampleSlot = LoadNamed(m.Name, sizeof m.Name, 1);
}

void AmbientSounds() {
  const Triple C = AmbientListenerPosition();
  for (LevelSoundSource& s : Scenario.SoundSources) {
    if (s.SampleSlot < 0) continue;
    const float d = (s.Position - C).Length() * 0.1f;
    const float r = static_cast<float>(s.Radius) * 2.66f;
    // Loudness falls with the square of r / (r + d). At Volume 100 and d equal to r, q is 0.5 and
    // L is 0.25. The test avoids 0 / 0 for a source of radius 0 right at the listener.
    const float q = r + d > 0.0f ? r / (d + r) : 0.0f;
    const float L = std::min(q * q * static_cast<float>(s.Volume) * 0.01f, 1.0f);
    if (!(s.Flags & kSoundOneShot)) {
      if (s.Voice < 0) {
        // The voice starts above 0.05 and stops below 0.0499; between the two it keeps its state,
        // so it does not flip on and off at the border.
        if (L > 0.05f) {
          s.Voice = static_cast<std::int16_t>(AmbientSound.StartVoice(s.SampleSlot, 3, 2));
          if (s.Voice >= 0) {
            AmbientSound.SetVoiceRadius(s.Voice, static_cast<float>(s.Radius) * 4.0f);
            AmbientSound.SetVoicePitch(s.Voice, static_cast<float>(s.Pitch) * 0.01f);
            AmbientSound.SetVoicePosition(s.Voice, s.Position.x * 0.1f, s.Position.y * 0.1f, s.Position.z * 0.1f);
          } else {
            s.Voice = -1;
          }
        }
      } else if (L < 0.0499f) {
        AmbientSound.StopVoice(s.Voice);
        s.Voice = -1;
      }
      // The clamp fades the loop in just above the start level: L = 0.055 gives half volume, and
      // from 0.06 on it is full. This keeps starts and stops inaudible.
      if (s.Voice >= 0)
        AmbientSound.SetVoiceVolume(
            s.Voice, std::clamp((L - 0.05f) * 100.0f, 0.0f, 1.0f) * static_cast<float>(s.Volume) * Volume() * 0.01f);
      continue;
    }
    // A one-shot out of earshot leaves here before its timer is touched, so the wait is paused and
    // not run down. A shortest interval of 0 means the source never fires.
    if (!(L > 0.05f) || s.ShortestInterval == 0) continue;
    if (s.Timer > 0.0f) s.Timer -= RaceFrameTime;
    if (s.Timer > 0.0f) continue;
    const int voice = AmbientSound.StartVoice(s.SampleSlot, 2, 2);
    s.Voice = static_cast<std::int16_t>(voice < 0 ? -1 : voice);
    if (voice >= 0) {
      AmbientSound.SetVoiceRadius(voice, static_cast<float>(s.Radius) * 4.0f);
      float pitch = static_cast<float>(s.Pitch) * 0.01f;
      if (s.Flags & kSoundRandomPitch) pitch *= static_cast<float>(GameRandom() % 100 + 950) * 0.001f;
      AmbientSound.SetVoicePitch(voice, pitch);
      float offset[3];
      // Each axis is shifted by up to about one Radius to either side, in world units, before the
      // 0.1 scaling below.
      for (float& o : offset) o = static_cast<float>(GameRandom() % 2000 - 1000) * static_cast<float>(s.Radius) * 0.001f;
      AmbientSound.SetVoicePosition(voice, (s.Position.x + offset[0]) * 0.1f, (s.Position.y + offset[1]) * 0.1f,
                                    (s.Position.z + offset[2]) * 0.1f);
      AmbientSound.SetVoiceVolume(voice, static_cast<float>(s.Volume) * Volume() * 0.01f);
    }
    const int shortest = s.ShortestInterval, longest = s.LongestInterval;
    // The interval counts tenths and includes both ends: 20 and 50 give 20 + random % 31, so 2.0
    // to 5.0 on the timer. It is set even when no voice could be started, so a failed start waits
    // a full interval too.
    const int next = longest <= shortest ? shortest : shortest + GameRandom() % (longest - shortest + 1);
    s.Timer = static_cast<float>(next) * 0.1f;
  }
}

bool MovingObjectPathSpeed(int index, float t, float& speed, float& spinRate) {
  int n = 0;
  const MovingPathPoint* p = PathOf(index, n);
  if (!p) return false;
  int i;
  float f;
  Split(t, n, i, f);
  const MovingPathPoint& a = p[i];
  const MovingPathPoint& b = p[(i + 1) % n];
  // Both values are blended linearly between this point and the next, with the last point leading
  // back to the first. The spin factor is 2 pi / 100, so a stored SpinRate of 100 is one full turn
  // per unit of time.
  speed = (1 - f) * a.Speed + f * b.Speed;
  spinRate = ((1 - f) * a.SpinRate + f * b.SpinRate) * 0.06283186f;
  return true;
}

bool MovingObjectPathPoint(int index, float t, Triple& out) {
  int n = 0;
  const MovingPathPoint* p = PathOf(index, n);
  if (!p) return false;
  int i;
  float f;
  Split(t, n, i, f);
  const Triple P0 = P(p, n, i - 1), P1 = P(p, n, i), P2 = P(p, n, i + 1), P3 = P(p, n, i + 2);
  const float k = (P2 - P1).Length();
  // Coinciding neighbours give a zero divisor: that tangent is zero.
  const float l1 = (P2 - P0).Length(), l2 = (P3 - P1).Length();
  // Each tangent runs parallel to the line between the two neighbours, and its length follows the
  // current segment k. The cubic below yields P1 at f = 0 and P2 at f = 1, so the curve passes
  // through the stored points.
  const Triple T1 = l1 > 0.0f ? (P2 - P0) * (k / l1 * 1.170686f) : Triple(0, 0, 0);
  const Triple T2 = l2 > 0.0f ? (P3 - P1) * (k / l2 * 1.170686f) : Triple(0, 0, 0);
  out = P1 + T1 * f + (((P2 - P1) * 3.0f) - T1 * 2.0f - T2) * (f * f) + ((P1 - P2) * 2.0f + T1 + T2) * (f * f * f);
  return true;
}

void UpdateMovingObjects() {
  ScenarioRecord& s = Scenario;
  const float dt = RaceFrameTime;
  const Triple C = AmbientListenerPosition();
  gPoses.resize(s.MovingObjects.size());
  for (std::size_t k = 0; k < s.MovingObjects.size(); ++k) {
    MovingObject& m = s.MovingObjects[k];
    const int index = static_cast<int>(k);
    float speed = 0, spin = 0;
    if (MovingObjectPathSpeed(index, m.PathParameter, speed, spin)) {
      const int n = m.PathPointCount;
      m.SpinAngle = std::fmod(m.SpinAngle + dt * spin, kTwoPi);
      const float dist = speed * 2.7777f * dt;
      if (dist > 0.0f) {
        Triple p0, p;
        MovingObjectPathPoint(index, m.PathParameter, p0);
        // Path parameter and distance are not proportional, so the step is found by repeated
        // scaling. If dist is 5 and a step of 0.1 covers 2 units, the next try is 0.25. When the
        // trial covers almost nothing, the step becomes 0, which avoids the division and leaves
        // the object where it is.
        float step = 0.1f;
        for (int it = 0; it < 4; ++it) {
          MovingObjectPathPoint(index, m.PathParameter + step, p);
          const float l = (p - p0).Length();
          if (l <= 0.0001f) {
            step = 0.0f;
            break;
          }
          step = dist / l * step;
        }
        float next = std::fmod(m.PathParameter + step, static_cast<float>(n));
        if (!std::isfinite(next)) next = 0.0f;
        if (next < 0.0f) next += static_cast<float>(n);
        m.PathParameter = next;
      }
      MovingObjectPathPoint(index, m.PathParameter, m.Position);
      Triple ahead;
      MovingObjectPathPoint(index, m.PathParameter + 0.1f, ahead);
      Triple dir = ahead - m.Position;
      switch (m.OrientationMode) {
        case 3: {
          const float c = std::cos(m.SpinAngle), sn = std::sin(m.SpinAngle);
          Matrix3 r;
          r[0][0] = c; r[0][1] = 0; r[0][2] = sn;
          r[1][0] = 0; r[1][1] = 1; r[1][2] = 0;
          r[2][0] = -sn; r[2][1] = 0; r[2][2] = c;
          m.Orientation = r;
          break;
        }
        case 1:
        case 2:
        case 4: {
          LookAtMatrix3(m.Orientation, dir.x, dir.y, dir.z);
          // Modes 2 and 4 also lean into bends. The sideways part of the direction to a point
          // further on sets the roll: 0.1 gives atan(1), 45 degrees, in mode 2 and atan(0.5),
          // about 27 degrees, in mode 4.
          if (m.OrientationMode != 1) {
            Triple further;
            MovingObjectPathPoint(index, m.PathParameter + 0.2f, further);
            const Triple u = (further - m.Position).Normalized();
            const float sdot = u.Dot(m.Orientation.Column(0));
            const float roll = std::atan2(sdot * (m.OrientationMode == 2 ? 10.0f : 5.0f), 1.0f);
            // Rotated about its own z axis by the roll.
            const float c = std::cos(roll), sn = std::sin(roll);
            Matrix3 z;
            z[0][0] = c; z[0][1] = -sn; z[0][2] = 0;
            z[1][0] = sn; z[1][1] = c; z[1][2] = 0;
            z[2][0] = 0; z[2][1] = 0; z[2][2] = 1;
            m.Orientation = m.Orientation * z;
          }
          break;
        }
        default:
          // The height difference is left out, so the object turns with the path but stays level
          // on slopes.
          LookAtMatrix3(m.Orientation, dir.x, 0.0f, dir.z);
          break;
      }
    }
    MovingObjectPose& pose = gPoses[k];
    pose.ModelIndex = m.ModelIndex;
    pose.Position = m.Position;
    pose.Orientation = m.Orientation;
    // The pose is stored before this test, so objects without a sound are still handed to the
    // scene.
    if (m.SampleSlot < 0) continue;
    const float r = static_cast<float>(m.Radius) * 2.5f;
    const float d = (m.Position - C).Length() * 0.1f;
    const float q = r + d > 0.0f ? r / (r + d) : 0.0f;
    // Here the ambient volume is part of the level, so turning it down to 0 also stops running
    // voices.
    const float L = Volume() * std::min(1.0f, q * q * static_cast<float>(m.Volume) * 0.01f);
    if (m.Voice < 0) {
      if (L > 0.007f) {
        m.Voice = AmbientSound.StartVoice(m.SampleSlot, 1, 2);
        if (m.Voice >= 0) {
          AmbientSound.SetVoiceRadius(m.Voice, static_cast<float>(m.Radius));
          AmbientSound.SetVoiceVolume(m.Voice, static_cast<float>(m.Volume) * Volume() * 0.01f);
          AmbientSound.SetVoicePitch(m.Voice, static_cast<float>(m.Pitch) * 0.01f);
        } else {
          m.Voice = -1;
        }
      }
    } else if (L < 0.006f) {
      AmbientSound.StopVoice(m.Voice);
      m.Voice = -1;
    }
    if (m.Voice >= 0) {
      AmbientSound.SetVoicePosition(m.Voice, m.Position.x * 0.1f, m.Position.y * 0.1f, m.Position.z * 0.1f);
      AmbientSound.SetVoiceVolume(m.Voice, static_cast<float>(m.Volume) * Volume() * 0.01f);
    }
  }
  SceneMovingObjects = gPoses.empty() ? nullptr : gPoses.data();
  SceneMovingObjectCount = static_cast<std::int32_t>(gPoses.size());
}
