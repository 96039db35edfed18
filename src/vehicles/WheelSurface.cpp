/*
 * Finds the level surface under each wheel and turns wheel motion into dust, rain spray, dirt on
 * the car, tyre smoke and skid marks. WheelSurfaceAtContact fills a record from the contact's
 * chunk, triangle and barycentric position. WheelSurfaceEffects and WheelSkidEffects read those
 * records from CarDriveState together with its speeds and contact points, so these must be up to
 * date first. Timers and open skid segments also live in CarDriveState and carry over from step to
 * step. Particles and finished segments leave through RaceLinks.
 */
#include "vehicles/WheelSurface.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "physics/RigidBody.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"
#include "world/Scenario.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWeatherRain = 3;
// Emissions of one wheel in one step at most: a bound on loops that the
// intensity drives.
constexpr int kMaxEmissionsPerStep = 32;

// The blend layers each material kind draws: the level draw's texture stages
// 2 and 4 are layers 1 and 2 (the chunk's texture words 1 and 2).
constexpr std::uint16_t kLayer1 = 0x0010, kLayer2 = 0x0100;
// Indexed by material kind. Bit 4 * k switches on layer k, which is how WheelSurfaceAtContact
// tests it: 0x0010 for layer 1, 0x0100 for layer 2.
constexpr std::uint16_t kBlendMasks[32] = {
    kLayer1 | kLayer2,                                // 0
    0, 0, 0, 0,                                       // 1-4
    kLayer1, kLayer2, kLayer1, kLayer2, kLayer1,      // 5-9
    kLayer1, kLayer2, kLayer1,                        // 10-12
    kLayer1 | kLayer2, kLayer1 | kLayer2, kLayer1 | kLayer2, kLayer1 | kLayer2, kLayer1 | kLayer2,  // 13-17
    kLayer1, kLayer1,                                 // 18, 19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,               // 20-31
};

int Byte(std::uint32_t word, int k) { return static_cast<int>((word >> (8 * k)) & 0xFF); }

// A vertex-colour byte interpolated at (u, v) in steps of 1/256.
int Interpolate(const std::uint32_t (&c)[3], int k, int u256, int v256) {
  // Weights corner 1 by u and corner 2 by v: bytes 100 and 200 at u256 = 128, v256 = 0 give 150.
  // The sum of u and v is not limited here, so the result can leave 0-255; callers clamp what they
  // derive from it.
  const int a = Byte(c[0], k), b = Byte(c[1], k), d = Byte(c[2], k);
  return a + ((b - a) * u256 + (d - a) * v256) / 256;
}

std::uint32_t TextureColour(int material) {
  if (material < 0 || material >= kMaxLevelTextures) return 0;
  return Scenario.TextureColours[static_cast<std::size_t>(material)] & 0xFFFFFFu;
}

// Null means that the record names no usable surface; each caller then picks its own fallback.
const SurfaceType* SurfaceOf(const WheelSurfaceRecord& s) {
  if (!s.Valid || s.SurfaceType < 0 || static_cast<std::size_t>(s.SurfaceType) >= Scenario.Surfaces.size())
    return nullptr;
  return &Scenario.Surfaces[static_cast<std::size_t>(s.SurfaceType)];
}

// The result is not limited to 0-1: the largest value is (modulo - 1) * scale, so Rand01(200,
// 1.0f) reaches 199.
float Rand01(int modulo, float scale) { return static_cast<float>(VehicleRandom() % modulo) * scale; }
int Rand8() { return VehicleRandom() & 0xFF; }

const MoxModel* RimModel(const CarRecord& car, int wheel) {
  const int m = car.RimModels[wheel];
  if (m < 0 || m >= kMaxModels) return nullptr;
  return Models[m];
}

bool IsPlayerInView(const CarRecord& car, int mode1, int mode2) {
  if (car.InputPort < 0) return false;
  const int view = ViewMode[PortViewSlot(car.InputPort)];
  return view == mode1 || view == mode2;
}

// Open skid records of every car, for the skid-mark drawing.
int OpenSkidRecords(const WheelSkidRecord** out, int capacity) {
  // Hands out pointers into Cars, not copies, so their contents change with the next
  // WheelSkidEffects. Just-started marks are left out because their end corners are not set yet.
  int n = 0;
  for (int c = 0; c < CarCount && c < kMaxCars; ++c)
    for (int i = 0; i < 4 && n < capacity; ++i)
      if (Cars[c].Drive.Skids[i].Skid.State == kWheelSkidOpen) out[n++] = &Cars[c].Drive.Skids[i].Skid;
  return n;
}

}  // namespace

std::uint16_t SurfaceBlendMask(int materialKind) { return kBlendMasks[materialKind & 31]; }

void WheelSurfaceAtContact(WheelSurfaceRecord& r) {
  // Clearing the outputs first means that every early return below leaves an invalid record, which
  // the effects treat as having no surface type.
  r.Valid = 0;
  r.SurfaceType = -1;
  r.Material = 0;
  r.TextureFlags = 0;
  r.Colour = r.ShadedColour = 0;
  const ScenarioRecord& level = Scenario;
  if (r.Chunk < 0 || static_cast<std::size_t>(r.Chunk) >= level.QuadChunks.size()) return;
  const QuadChunk& q = level.QuadChunks[static_cast<std::size_t>(r.Chunk)];
  if (q.TexChunk < 0 || static_cast<std::size_t>(q.TexChunk) >= level.TexChunks.size()) return;
  if (r.Triangle < 0 || r.Triangle >= q.TriangleCount) return;
  if (q.GeometrySlot < 0 || q.GeometrySlot >= kGeometrySlotCount) return;
  const TexChunk& tex = level.TexChunks[static_cast<std::size_t>(q.TexChunk)];
  // Widened to 64 bits so that neither the sum nor the later multiplication overflows. With
  // FirstTriangle 10 and Triangle 2, t is 12 and the corners are indices 36 to 38; the check
  // covers the last of them.
  const std::int64_t t = static_cast<std::int64_t>(q.FirstTriangle) + r.Triangle;
  if (t < 0 || static_cast<std::uint64_t>(t) * 3 + 2 >= level.Indices.size()) return;
  const std::vector<LevelVertex>& vertices = level.Slots[static_cast<std::size_t>(q.GeometrySlot)].Vertices;
  std::uint32_t colours[3];
  for (int k = 0; k < 3; ++k) {
    const std::uint16_t index = level.Indices[static_cast<std::size_t>(t * 3 + k)];
    if (index >= vertices.size()) return;
    colours[k] = vertices[index].Colour;
  }
  // std::clamp lets NaN through, and converting NaN to int is undefined, so non-finite coordinates
  // become 0 first.
  const float u = std::isfinite(r.U) ? std::clamp(r.U, 0.0f, 1.0f) : 0.0f;
  const float v = std::isfinite(r.V) ? std::clamp(r.V, 0.0f, 1.0f) : 0.0f;
  const int u256 = static_cast<int>(u * 256.0f), v256 = static_cast<int>(v * 256.0f);

  // 1-3. The base texture, blended toward each enabled layer by its vertex-colour channel.
  const std::uint16_t mask = SurfaceBlendMask(tex.Material >> 4);
  int material = tex.Textures[0];
  const std::uint32_t base = TextureColour(material);
  int rgb[3] = {Byte(base, 2), Byte(base, 1), Byte(base, 0)};
  for (int k = 1; k <= 3; ++k) {
    if (!(mask & (1u << (4 * k)))) continue;
    const int w = Interpolate(colours, k - 1, u256, v256);
    // Weights up to 112 leave the layer out, and 144 or more gives the full 255. A weight of 128
    // gives 128, about half.
    const int blend = std::clamp((w - 112) * 8, 0, 255);
    const std::uint32_t layer = TextureColour(tex.Textures[k]);
    const int target[3] = {Byte(layer, 2), Byte(layer, 1), Byte(layer, 0)};
    // Layers apply in order, each over the result of the previous one. Dividing by 256 while blend
    // stops at 255 leaves a full blend just short of the target: 0 toward 200 ends at 199.
    for (int c = 0; c < 3; ++c) rgb[c] += (target[c] - rgb[c]) * blend / 256;
    // The last layer that covers more than half decides the material, and with it the surface type
    // and flags. A blend of exactly 128 keeps the earlier one.
    if (blend > 128) material = tex.Textures[k];
  }

  // 4. Surface type, colour and its shaded form.
  r.Material = material;
  r.TextureFlags = material < kMaxLevelTextures ? level.TextureFlags[static_cast<std::size_t>(material)] : 0;
  r.SurfaceType = material < kMaxLevelTextures ? level.TextureSurface[static_cast<std::size_t>(material)] : 0;
  r.Colour = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
  // The fourth vertex-colour byte darkens as it rises: 143 or more gives factor 128 (half
  // brightness), 127 gives 192 (three quarters), 111 or less gives 255. The factor stays below
  // 256, so no channel spills into its neighbour.
  const int a = Interpolate(colours, 3, u256, v256);
  const int shade = std::clamp((143 - a) * 8, 0, 255);
  const int factor = shade / 2 + 128;
  r.ShadedColour = static_cast<std::uint32_t>((rgb[0] * factor / 256) << 16 | (rgb[1] * factor / 256) << 8 |
                                              (rgb[2] * factor / 256));
  // A level without surface types has only the default surface: hard, clean
  // (no dust, no dirt), which an invalid record stands for.
  r.Valid = r.SurfaceType >= 0 && static_cast<std::size_t>(r.SurfaceType) < level.Surfaces.size() ? 1 : 0;
}

void WheelSurfaceEffects(RigidBody& body, float dt) {
  // Written as a negation so that a NaN step is refused too; dt is a divisor further down.
  if (!(dt > 0.0f)) return;
  auto* carPtr = static_cast<CarRecord*>(body.Owner);
  if (carPtr == nullptr) return;
  CarRecord& car = *carPtr;
  CarDriveState& d = car.Drive;
  const bool rain = RaceSetup.WeatherKind == kWeatherRain;
  MoxModel* model = car.CarModel >= 0 && car.CarModel < kMaxModels ? Models[car.CarModel] : nullptr;

  for (int i = 0; i < 4 && i < body.WheelCount; ++i) {
    const WheelState& wheel = car.Wheels[i];
    const WheelSurfaceRecord& s = d.Surface[i];
    const SurfaceType* type = SurfaceOf(s);
    const float lat = d.LateralSpeed[i], lon = d.LongitudinalSpeed[i];
    const float r = car.TyreRadius[i < 2 ? 0 : 1];
    const float spin = wheel.SpinRate;
    float value = s.Value0;

    // 1. What the wheel throws.
    bool dust = false;
    bool sprite = false;
    std::uint32_t colour = s.Colour;
    if (rain) {
      // Spray needs the surface flag that WheelSkidEffects treats as hard ground. Wheels 0 and 1
      // throw none while the car's own player uses view mode 0 or 3.
      if (!d.RainSprayBlock && s.Valid && type != nullptr && (type->Flags & 1) &&
          !(i < 2 && IsPlayerInView(car, 0, 3))) {
        dust = true;
        colour = 0x909090u;
        // Replaces the surface's own value, so the spray rate depends on speed alone.
        value = 1.0f;
      }
    } else if (s.Valid && value > 0.0f && !(i < 2 && IsPlayerInView(car, 3, 3))) {
      dust = true;
      sprite = type != nullptr && type->ParticleStyle == 2;
    }

    // 2. Dirt on the car.
    const float slip = lon - r * 0.1f * spin;
    if (!rain && s.Valid && model != nullptr) {
      const float dirt = std::clamp(model->DirtAmount, 0.0f, 1.0f);
      // Growth follows the sliding speed and slows as dirt builds up: at 0.25 the last factor is
      // 0.5, at 1 it is 0. The added 0.01 lets a surface with value 0 still dirty the car a
      // little.
      const float grow = dt * std::sqrt(lat * lat + slip * slip) * (value + 0.01f) * (1.0f - std::sqrt(dirt)) * 0.0001f;
      model->DirtAmount = std::min(dirt + std::max(grow, 0.0f), 1.0f);
    }

    // 3. Dust or rain spray.
    if (dust) {
      float side, forward, intensity;
      if (rain) {
        // Geometric mean of the car's speed and the tyre's surface speed: 20 and 20 give 20, while
        // a locked wheel gives 0 and throws no spray.
        const float e = std::sqrt(std::fabs(lon * r * 0.1f * spin));
        side = lat + ((i & 1) ? e * 0.33f : -e * 0.33f);
        forward = 3.0f * lon;
        intensity = e * 0.5f;
      } else {
        side = lat;
        // Slip is zero for a freely rolling wheel. At a speed of 10 with the tyre surface moving
        // at 14 it is -4, so dust goes against the rolling direction.
        forward = slip;
        intensity = std::sqrt(lat * lat + slip * slip);
      }
      // DustTimer is the time run so far and NextDust the time at which the next particle is due;
      // the loop below emits until the due time catches up.
      d.DustTimer[i] += dt;
      if (intensity > 1.0f && value > 0.0f) {
        // Gives intensity * value * 3 particles a second: intensity 10 with value 1 means one
        // every 1/30 s. The test above keeps the divisor above zero.
        const float interval = 1.0f / (intensity * value * 3.0f);
        const MoxModel* rim = RimModel(car, i);
        const float sizeFactor = rain || rim == nullptr ? 1.0f : (rim->BoxMax[0] + 1.0f) * 0.5f;
        int emitted = 0;
        while (d.DustTimer[i] > d.NextDust[i]) {
          if (++emitted > kMaxEmissionsPerStep) {
            // Drops the backlog; otherwise the particles still due would carry over and hit the
            // bound again in later steps.
            d.NextDust[i] = d.DustTimer[i];
            break;
          }
          // Where in this step the particle was due, from 0 at the start to 1 at the end. With the
          // timer at 1.00, dt 0.02 and a due time of 0.985, f is 0.25. It spreads particles along
          // the contact path instead of bunching them at one point.
          const float f = (d.NextDust[i] - (d.DustTimer[i] - dt)) / dt;
          const int extra = VehicleRandom() & 15;
          std::uint32_t c;
          if (rain) {
            // One offset for all three channels keeps the spray grey. 0x90 + 15 is 0x9F, so no
            // channel carries; the dry branch needs its minimum for that.
            const std::uint32_t k = static_cast<std::uint32_t>(extra);
            c = colour + (k << 16 | k << 8 | k);
          } else {
            const std::uint32_t rr = std::min<std::uint32_t>(((colour >> 16) & 0xFF) + static_cast<std::uint32_t>(extra), 255);
            const std::uint32_t gg = std::min<std::uint32_t>(((colour >> 8) & 0xFF) + static_cast<std::uint32_t>(VehicleRandom() & 15), 255);
            const std::uint32_t bb = std::min<std::uint32_t>((colour & 0xFF) + static_cast<std::uint32_t>(VehicleRandom() & 15), 255);
            c = rr << 16 | gg << 8 | bb;
          }
          const float vs = ((Rand01(200, 1.0f) - 100.0f) * 0.01f * intensity * 0.4f + side) * 0.5f;
          const float vu = (Rand01(100, 0.01f) * intensity * -0.05f) * 0.5f;
          const float vf = (forward - Rand01(100, 0.01f) * intensity * 0.1f) * 0.5f;
          const Triple velocity = wheel.LateralDirection * vs + wheel.ContactNormal * vu + wheel.RollingDirection * vf;
          Triple at = d.PreviousContactPoint[i] + (d.ContactPoint[i] - d.PreviousContactPoint[i]) * f;
          at -= velocity * (dt * (1.0f - f) * 10.0f);
          const float size = (Rand01(1000, 0.001f) + 0.5f) * sizeFactor * 2.0f;
          const float life = 0.5f + Rand01(1000, 0.0015f);
          RaceLinks.SpawnParticle(at.x, at.y, at.z, velocity.x, velocity.y, velocity.z, size, 4.0f, life, c,
                                  kParticleSmoke);
          d.NextDust[i] += interval;
        }
      } else if (intensity <= 1.0f) {
        // With both at zero, the next slide emits its first particle at once, since the timer then
        // exceeds the due time after one dt.
        d.DustTimer[i] = 0.0f;
        d.NextDust[i] = 0.0f;
      }
    }

    // 4. Sprite spray of loose ground.
    if (sprite && wheel.Contact) {
      const Triple& axis0 = wheel.LateralDirection;
      const Triple& axis2 = wheel.RollingDirection;
      // Half the velocity at which the tyre slides over the ground: sideways speed plus the
      // difference between travel and tyre surface speed.
      const Triple v = (axis0 * lat + axis2 * lon - axis2 * (r * 0.1f * spin)) * 0.5f;
      const float intensity = v.Length();
      d.SprayTimer[i] += dt;
      if (intensity >= 1.0f) {
        Triple at = d.ContactPoint[i];
        int emitted = 0;
        while (d.SprayTimer[i] > d.NextSpray[i]) {
          if (++emitted > kMaxEmissionsPerStep) {
            d.NextSpray[i] = d.SprayTimer[i];
            break;
          }
          // Dividing by the length of v makes this exactly one unit along the slide direction, so
          // successive sprites trail away from the contact point.
          at += v * (0.1f / intensity * 10.0f);
          ParticleEmitter e;
          e.Kind = 2;
          e.Life = 1000;
          // The factors map a random byte to -1..1 along the lateral axis and -0.5..0.5 along the
          // rolling axis.
          e.Position = at + axis0 * (static_cast<float>(Rand8()) * 0.007843138f - 1.0f) +
                       axis2 * (static_cast<float>(Rand8()) * 0.003921569f - 0.5f);
          // Scatters by up to 0.15 of the intensity on both ground axes and adds 0.1 to 0.25 of it
          // along the contact normal.
          e.Velocity = v + axis0 * ((static_cast<float>(Rand8()) * 0.0011764707f - 0.15f) * intensity) +
                       axis2 * ((static_cast<float>(Rand8()) * 0.0011764707f - 0.15f) * intensity) +
                       wheel.ContactNormal * ((static_cast<float>(Rand8()) * 0.0005882353f + 0.1f) * intensity);
          e.Size = static_cast<float>(Rand8()) * 0.0007843137f + 0.4f;
          e.Colour = s.Colour | 0xFF000000u;
          RaceLinks.EmitParticle(e);
          // The wait is 0.8 to 1.2 times 0.1 / intensity: at intensity 2, between 0.04 and 0.06 s.
          d.NextSpray[i] += (static_cast<float>(Rand8()) * 0.0015686274f + 0.8f) * 0.1f / intensity;
        }
      } else {
        d.SprayTimer[i] = 0.0f;
        d.NextSpray[i] = 0.0f;
      }
    } else {
      // Unlike the dust timers, these also restart when the wheel loses contact or the ground
      // throws no sprites.
      d.SprayTimer[i] = 0.0f;
      d.NextSpray[i] = 0.0f;
    }
  }
}

// Each wheel's mark moves through three states: 0 for none, 1 for started with only its first two
// corners set, and kWheelSkidOpen once its end corners follow the wheel.
void WheelSkidEffects(RigidBody& body, float dt) {
  if (!(dt > 0.0f)) return;
  auto* carPtr = static_cast<CarRecord*>(body.Owner);
  if (carPtr == nullptr) return;
  CarRecord& car = *carPtr;
  CarDriveState& d = car.Drive;
  // Registers the skid source on first use and keeps one that is already set.
  if (RaceEffectSources.WheelSkidRecords == nullptr) RaceEffectSources.WheelSkidRecords = OpenSkidRecords;
  const bool rain = RaceSetup.WeatherKind == kWeatherRain;
  const bool damage = GameOptions.RaceDamage || RaceFlags.Damage;

  for (int i = 0; i < 4 && i < body.WheelCount; ++i) {
    WheelSkidTrack& track = d.Skids[i];
    WheelSkidRecord& skid = track.Skid;
    const WheelSurfaceRecord& s = d.Surface[i];
    const SurfaceType* type = SurfaceOf(s);
    // A contact without a level triangle lies on the default surface: hard.
    const int flags = s.Valid && type != nullptr ? type->Flags : 1;
    const bool contact = car.Wheels[i].Contact != 0;

    // 1. The mark runs across the car's right axis on the ground.
    const Triple normal = s.Normal.LengthSquared() > 0.25f ? s.Normal : Triple(0, 1, 0);
    // Removing the part along the normal lays the right axis flat on the ground. If the two are
    // parallel almost nothing remains, and normalising is skipped to avoid dividing by zero.
    Triple across = car.Matrix.Right();
    across -= normal * across.Dot(normal);
    if (across.LengthSquared() > 1e-12f) across.Normalize();

    // 2. Whether this step leaves a mark.
    const float k = std::fabs(d.SkidIntensity[i]);
    // Hard ground needs a skid intensity above 0.5, whereas loose ground is marked whenever the
    // wheel touches it. Rain suppresses both.
    const bool hard = (flags & 1) && k > 0.5f;
    const bool loose = (flags & 2) != 0;
    const bool mark = !rain && contact && (hard || loose);

    // 3.
    const MoxModel* rim = RimModel(car, i);
    const float half = rim != nullptr ? (rim->BoxMax[0] - rim->BoxMin[0]) * 0.5f : 1.0f;
    // Drains by dt each step while a smoking skid adds 2 * dt, a net gain of dt. Smoke thus needs
    // about a second of wheelspin from zero, and the cap of 4 limits how long the build-up
    // outlasts it.
    d.SmokeTimer[i] = std::max(d.SmokeTimer[i] - dt, 0.0f);

    std::uint32_t colour = 0;
    if (mark && hard) {
      // 4. Black rubber, and smoke from a spinning wheel.
      const float alpha = std::min((k - 0.4f) * 1.6666f, 0.7f);
      // Alpha passes 0.65 at an intensity of about 0.79 and reaches its cap of 0.7 at about 0.82.
      if (alpha > 0.65f && d.SkidState[i] == 1) {
        d.SmokeTimer[i] += 2.0f * dt;
        if (d.SmokeTimer[i] > 1.0f) {
          d.SmokeTimer[i] = std::min(d.SmokeTimer[i], 4.0f);
          const float size = (half * (Rand01(1500, 0.002f) + 1.5f) * 0.5f + 0.8f) * 0.5f;
          const float life = 1.0f + Rand01(1000, 0.002f);
          const Triple& at = d.ContactPoint[i];
          RaceLinks.SpawnParticle(at.x, at.y, at.z, car.Velocity.x * 0.3f, 0.5f, car.Velocity.z * 0.3f, size, 4.0f,
                                  life, 0xC8C8C8u, kParticleSmoke);
          if (damage) car.TyreWear += dt * d.SmokeTimer[i] * DamageParams.DAM_TIRE_TEMP;
        }
      }
      colour = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24;
    }
    // Overrides the rubber colour when a surface has both flags. The shift halves each channel and
    // the mask removes bits that slid in from the channel above: 0x808080 becomes 0x404040. The
    // alpha byte is 63.
    if (mark && loose) colour = ((s.Colour >> 1) & 0x7f7f7fu) | static_cast<std::uint32_t>(0.25f * 255.0f) << 24;

    // 6. The open segment.
    const Triple centre = d.ContactPoint[i] + normal * 0.1f;
    const Triple offset = across * (half * 1.067f);
    const Triple plus = centre + offset, minus = centre - offset;
    auto setEnd = [&] {
      // Corners run around the quad: plus and minus at the start, then minus and plus at the end.
      // Swapping a pair would cross its sides.
      skid.Segment.Corners[2].Position = minus;
      skid.Segment.Corners[3].Position = plus;
      skid.Segment.Corners[2].Colour = skid.Segment.Corners[3].Colour = colour;
    };
    auto start = [&](const Triple& a, const Triple& b, std::uint32_t c, const Triple& at) {
      skid.Segment.Corners[0].Position = a;
      skid.Segment.Corners[1].Position = b;
      skid.Segment.Corners[0].Colour = skid.Segment.Corners[1].Colour = c;
      skid.StartTime = RaceTime;
      track.StartPoint = at;
      track.StartDirection = across;
      track.Normal = normal;
      track.Triangle = s.TriangleFlags;
    };
    if (mark) {
      if (skid.State == 0) {
        start(plus, minus, colour, d.ContactPoint[i]);
        skid.State = 1;
      } else {
        const float length = (d.ContactPoint[i] - track.StartPoint).Length();
        const bool turned = across.Dot(track.StartDirection) < 0.95f;
        const bool ground = normal.Dot(track.Normal) < 0.98f || s.TriangleFlags != track.Triangle;
        // A segment shorter than 1 is never split. Beyond that it closes when longer than 8, when
        // turned by more than about 18 degrees, or when the ground tilts by more than about 11
        // degrees or its triangle flags change.
        if (skid.State == kWheelSkidOpen && length > 1.0f && (length > 8.0f || turned || ground)) {
          const SkidCorner endMinus = skid.Segment.Corners[2], endPlus = skid.Segment.Corners[3];
          RaceLinks.AddSkidSegment(skid);
          // The new segment starts at the end corners and colour stored by the previous step, so
          // the two join without a gap.
          start(endPlus.Position, endMinus.Position, endPlus.Colour, d.ContactPoint[i]);
          skid.State = 1;
        } else {
          setEnd();
          skid.State = kWheelSkidOpen;
        }
      }
    } else {
      // 7. The mark ends here.
      if (skid.State == kWheelSkidOpen) {
        // Only the positions move: colour is 0 in a step without a mark, so the corners keep the
        // colour of the last marked step.
        skid.Segment.Corners[2].Position = minus;
        skid.Segment.Corners[3].Position = plus;
        RaceLinks.AddSkidSegment(skid);
      }
      // A mark still in state 1 has no end corners of its own and is dropped without being added.
      skid.State = 0;
    }
  }
}
