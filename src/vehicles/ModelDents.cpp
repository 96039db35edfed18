/*
 * Turns one crash impact into sparks, a dented vertex buffer, shifted light points and part
 * damage. DentModelAtImpact first emits the sparks, then derives a dent strength and a scrape
 * weight, and leaves early when these or the options call for no change. Otherwise it brings the
 * impact into the space of each node, moves the vertices near it while the buffers are locked, and
 * hands the still locked result to RecordDentKey for the replay track. Dents add up from impact to
 * impact, with the undeformed copy as the reference that bounds them.
 */
#include "vehicles/ModelDents.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "physics/RigidBody.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "system/D3DMatrix.h"
#include "system/GameRandom.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/DamageParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kSparkColour = 0xFFFFA040u;
constexpr int kMaxSparksPerBurst = 100;

// The sum of two random bytes less 255 lies in -255..255 and is most often near 0, so sparks
// cluster around the middle of their spread.
float Jitter() {
  const int r1 = GameRandom() & 255;
  const int r2 = GameRandom() & 255;
  return static_cast<float>(r1 + r2 - 255);
}

void EmitSparks(const CrashImpact& impact, const DentTarget& target, int count, float g) {
  // The body position is scaled by 10 to match the unit of the impact offset.
  const Triple body = target.Body != nullptr ? target.Body->Position * 10.0f : Triple();
  const Triple centre = body + impact.Offset;
  const Triple& n = impact.Normal;
  for (int i = 0; i < count; ++i) {
    ParticleEmitter e;
    e.Kind = 0;
    e.Life = static_cast<std::uint16_t>((GameRandom() & 511) + 768);
    Triple j;
    j.x = Jitter() * 0.009803922f;
    j.y = Jitter() * 0.009803922f;
    j.z = Jitter() * 0.009803922f;
    // The jitter of up to 2.5 units per axis loses its part along the normal, which keeps the
    // starting points in the contact plane. This relies on a normal of unit length.
    e.Position = centre + j - n * j.Dot(n);
    Triple q;
    q.x = Jitter() * (g + 10.0f) * 0.0009803922f;
    {
      const int r1 = GameRandom() & 255;
      const int r2 = GameRandom() & 255;
      // Subtracting 63 rather than 255 gives a range of -63..447, so most sparks get a push
      // towards positive y.
      q.y = static_cast<float>(r1 + r2 - 63) * (0.1f * g + 10.0f) * 0.0009803922f;
    }
    q.z = Jitter() * (g + 10.0f) * 0.0009803922f;
    const float f = static_cast<float>(GameRandom() & 255) * 0.0019607843f + 0.5f;
    // Takes away between half and all of the random velocity along the normal, so that the sparks
    // mostly follow the surface in the direction of the scrape.
    e.Velocity = impact.TangentialApproach + q - n * (f * q.Dot(n));
    e.Size = 0.75f;
    e.Colour = kSparkColour;
    RaceLinks.EmitParticle(e);
  }
}

Triple Row(const D3DMATRIX& m, int r) { return Triple(m.m[r][0], m.m[r][1], m.m[r][2]); }

// Dent falloff of a point at distance r inside the radius R.
float DentStep(float r, float R, float a, float weight, float uLength) {
  // Callers multiply the result by u, so dividing by its length makes the result the distance
  // moved. It fades to 0 at r = R, and a weight below 0.5 keeps the cosine ripple from turning it
  // negative. At r = 0 with R = 4, a = 60 and weight 0.33 the distance is 1.66 x 4 x 60 x 0.002,
  // about 0.8 units.
  return ((std::cos(3.5f * r) + std::cos(r)) * weight + 1.0f) * (R - r) * a * 0.02f / uLength * 0.1f;
}

// The shape now in the buffers as the track's newest key (while recording).
void RecordDentKey(DentTarget& target, const MoxModel& model, const std::uint8_t* vertices, const float* dirt,
                   int vertexCount) {
  VertexKeyTrack& track = target.Keys;
  VertexKey* key = track.Last;
  bool fresh = false;
  // A restoration key of this moment keeps its lights; a dent key of this
  // moment is overwritten whole, so a second dent's lamps are what a replay
  // shows.
  bool refreshLights = true;
  if (key != nullptr && key->Time >= RaceClock && key->Vertices.empty()) refreshLights = false;
  // One key per moment: a second dent at the same RaceClock reuses the last key instead of
  // appending another.
  if (key == nullptr || key->Time < RaceClock) {
    key = AppendVertexKey(track, RaceClock);
    if (key == nullptr) return;
    fresh = true;
  }
  try {
    key->Vertices.resize(static_cast<std::size_t>(vertexCount) * kVertexKeyValues);
    for (int v = 0; v < vertexCount; ++v) {
      float* out = &key->Vertices[static_cast<std::size_t>(v) * kVertexKeyValues];
      // Position and normal are the first six floats of a vertex; the dirt weight follows them as
      // the seventh value of the key.
      std::memcpy(out, vertices + static_cast<std::size_t>(v) * kMoxVertexSize, 6 * sizeof(float));
      out[6] = dirt != nullptr ? dirt[v] : 0.0f;
    }
  } catch (const std::bad_alloc&) {
    // A reused key stays in the track with the vertices it had, since a failed resize leaves the
    // vector as it was.
    if (fresh) {
      // Unlink and free the new key: nothing is recorded.
      track.Last = key->Previous;
      if (track.Last != nullptr) track.Last->Next = nullptr; else track.First = nullptr;
      track.Current = track.Last;
      delete key;
    }
    return;
  }
  if (!refreshLights) return;
  try {
    key->Lights.resize(model.LightPoints.size());
    for (std::size_t i = 0; i < model.LightPoints.size(); ++i) {
      const ModelLightPoint& lp = model.LightPoints[i];
      const Triple p = lp.Position();
      key->Lights[i].Position[0] = p.x;
      key->Lights[i].Position[1] = p.y;
      key->Lights[i].Position[2] = p.z;
      key->Lights[i].Visible = (lp.Flags & kLightPointHidden) == 0 ? 1 : 0;
    }
  } catch (const std::bad_alloc&) {
    // The key stays valid for its vertices and merely carries no lights.
    key->Lights.clear();
  }
}

}  // namespace

float DentModelAtImpact(const CrashImpact& impact, DentTarget& target) {
  const float s = impact.VelocityChange.Length();
  const float g = impact.TangentialApproach.Length();

  // Sparks of a scrape, paced by the target's spark clock.
  target.SparkClock = std::clamp(target.SparkClock, RaceTime - 0.5f, RaceTime + 0.5f);
  const float c = g * std::fabs(impact.Normal.Dot(impact.VelocityChange));
  if (c > 0.01f) {
    const float h = std::max(1.0f / c, 0.001f);
    // Sparks are h seconds apart, and closer the harder the scrape. With c = 20, h is 0.05; a
    // clock 0.12 s behind gives floor(2.4) + 1 = 3 sparks and moves 0.15 s on, so the next one is
    // due 0.03 s from now. The clock also advances when the scrape is too slow to emit.
    const float due = std::floor((RaceTime - target.SparkClock) / h) + 1.0f;
    const int k = static_cast<int>(std::clamp(due, 0.0f, static_cast<float>(kMaxSparksPerBurst)));
    target.SparkClock += static_cast<float>(k) * h;
    if (g >= 0.5f && k > 0) EmitSparks(impact, target, k, g);
  }

  // The scrape weight, which controls the dirt: it needs sliding speed, and grows with the
  // velocity change.
  float w = (s + 0.5f) * g * 0.2f;
  MoxModel* model = target.Keys.ModelIndex >= 0 ? ModelAt(target.Keys.ModelIndex) : nullptr;
  if (model == nullptr) return 0.0f;
  if (model->DirtWeights == nullptr) w = 0.0f;
  // No direction, no dent.
  if (!(s > 0.0f) || !std::isfinite(s)) return 0.0f;
  const Triple d = impact.VelocityChange / s;
  const float S = s * target.StrengthScale;
  w *= target.StrengthScale;
  // A scrape weight above 5 gets past this test even with a weak hit. Its S is then returned, but
  // a strength under the threshold makes a negative below and the model stays as it is.
  if (S <= kDentThreshold && w <= 5.0f) return 0.0f;
  if (!DamageOption) return S;
  // Both radii stay at 4 units for small values and grow later: the dent radius from S = 200 up to
  // 10 at S = 500, the dirt radius from w = 400 to 1000.
  const float R = std::clamp(0.02f * S, 4.0f, 10.0f);
  const float Rd = std::clamp(0.01f * w, 4.0f, 10.0f);

  // Impact point and direction in model space (the body's axes are its matrix rows).
  Triple p = impact.Offset, dm = d;
  if (target.Body != nullptr) {
    p = target.Body->Matrix * impact.Offset;
    dm = target.Body->Matrix * d;
  }
  const float a = S - kDentThreshold;
  if (a < 0.0f) return S;
  const float scrape = std::max(0.0f, w - 5.0f);

  D3DMATRIX origin;
  // With an identity origin the node matrices come out in model space, the space of p and dm. They
  // must be current before the node loop reads them.
  MakeWorldMatrix(origin, Matrix3::Identity(), 0.0f, 0.0f, 0.0f, 1.0f);
  const DamagePartSet* parts = target.Parts;
  UpdateNodeMatrices(model, origin, 0, parts != nullptr && parts->Model == model ? parts->NodeStates : nullptr);

  void* locked = nullptr;
  if (model->VertexBuffer == nullptr || FAILED(model->VertexBuffer->Lock(0, 0, &locked, 0)) || locked == nullptr)
    return 0.0f;
  auto* vertices = static_cast<std::uint8_t*>(locked);
  float* dirt = nullptr;
  if (model->DirtWeights != nullptr) {
    void* d2 = nullptr;
    // A failed lock here only drops the dirt; the dent itself goes on.
    if (SUCCEEDED(model->DirtWeights->Lock(0, 0, &d2, 0))) dirt = static_cast<float*>(d2);
  }
  model->Deformed = 1;
  model->DirtState = 1;

  // Vertices the dent may touch: inside the buffer and the undeformed copy.
  const int vertexCount =
      std::max(0, std::min(model->VertexCount, static_cast<int>(model->RestVertices.size() / 6)));
  const int partCount = static_cast<int>(model->Parts.size());
  const int lightCount = static_cast<int>(model->LightPoints.size());
  const bool hasParts = parts != nullptr && parts->Model == model && parts->PartCount > 0;
  // Scales how far vertices may leave their rest position: 1 at a strength scale of 1, 1.6 at a
  // scale of 4.
  const float F = 0.6f * std::sqrt(target.StrengthScale) + 0.4f;

  for (std::size_t ni = 0; ni < model->Nodes.size(); ++ni) {
    ModelNode& node = model->Nodes[ni];
    if (node.PartCount == 0) continue;
    const bool deformable = (node.Flags & kNodeFlagDentsKeepInPlace) == 0;
    const D3DMATRIX& M = node.WorldMatrix;
    const Triple T = node.WorldTranslation;
    Triple pn, dn;
    for (int k = 0; k < 3; ++k) {
      // Projecting onto the matrix rows undoes the node's rotation, which holds as long as the
      // rows are orthonormal. Distances in node space then equal those in model space.
      pn[static_cast<std::size_t>(k)] = (p - T).Dot(Row(M, k));
      dn[static_cast<std::size_t>(k)] = dm.Dot(Row(M, k));
    }
    float H = 0.0f;
    const Triple lever(node.KeptFloats[0], node.KeptFloats[1], node.KeptFloats[2]);
    const float leverLength = lever.Length();
    const float dnLength = dn.Length();
    // A base damage that does not depend on the distance to the impact: between half and all of a
    // x 0.0005, the full amount when the lever lies along the impact direction. For a = 60 that is
    // 0.015 to 0.03.
    if (hasParts && leverLength > 0.001f && dnLength > 0.0f)
      H = (std::fabs((lever / leverLength).Dot(dn)) / dnLength + 1.0f) * 0.5f * a * 0.0005f;

    bool hasVertices = false;
    const int firstPart = node.FirstPart;
    const int lastPart = std::min(partCount, firstPart + static_cast<int>(node.PartCount));
    for (int pi = firstPart; pi < lastPart; ++pi) {
      const ModelMeshPart& mesh = model->Parts[static_cast<std::size_t>(pi)];
      const int first = std::max(0, mesh.FirstVertex);
      const int last = std::min(vertexCount - 1, mesh.LastVertex);
      for (int vi = first; vi <= last; ++vi) {
        hasVertices = true;
        float* vertex = reinterpret_cast<float*>(vertices + static_cast<std::size_t>(vi) * kMoxVertexSize);
        Triple v(vertex[0], vertex[1], vertex[2]);
        Triple m(vertex[3], vertex[4], vertex[5]);
        // The vertex's z in model space, because the inner band is given there and not in the
        // node's own space.
        const float z = v.x * M._13 + v.y * M._23 + v.z * M._33 + M._43;
        const float limit = (target.InnerBandMin <= z && z <= target.InnerBandMax ? 1.1f : 1.5f) * F;
        const Triple D = v - pn;
        const float r = D.Length();
        // Comes before the test against R because the dirt radius can be the larger one.
        if (dirt != nullptr && r < Rd) dirt[vi] += (Rd - r) / Rd * scrape * 0.002f;
        if (!(r < R)) continue;
        // A vertex exactly at the impact point moves straight along the direction.
        const Triple u = r > 0.0f ? D / (5.0f * r) + dn : dn;
        const float uLength = u.Length();
        if (!(uLength > 0.0f)) continue;
        const float E = DentStep(r, R, a, 0.33f, uLength);
        // Raised before the deformable test, so nodes that keep their shape still take damage from
        // a hit close by.
        H = std::max(H, std::fabs(E));
        if (!deformable) continue;
        v += u * E;
        const float* rest = &model->RestVertices[static_cast<std::size_t>(vi) * 6];
        const Triple U(rest[0], rest[1], rest[2]);
        const Triple off = v - U;
        const float moved = off.Length();
        // Measured from the rest position, not from the last shape, so repeated hits cannot push a
        // vertex ever further. An offset of 3 with a limit of 1.5 is halved.
        if (moved > limit) v = U + off * (limit / moved);
        float t = ((std::cos(3.5f * r) + std::cos(r) + 2.0f) * 0.3f + 1.0f) * (R - r) / R * a * 0.05f;
        // Keeps t at 0.5 or less, so the normal leans against the impact by at most a tenth of dn,
        // plus some random roughness.
        t = std::min(t, 10.0f) * 0.05f;
        for (std::size_t k = 0; k < 3; ++k)
          m[k] = m[k] - t * dn[k] * 0.2f + static_cast<float>(GameRandom() % 200 - 100) * t * 0.005f;
        if (m.LengthSquared() > 0.0f) m.Normalize();
        vertex[0] = v.x; vertex[1] = v.y; vertex[2] = v.z;
        vertex[3] = m.x; vertex[4] = m.y; vertex[5] = m.z;
      }
    }

    if (deformable) {
      int lp = node.FirstLightPoint;
      // The guard ends the walk after lightCount steps, even if the Next links form a loop.
      for (int guard = 0; lp >= 0 && lp < lightCount && guard < lightCount; ++guard) {
        ModelLightPoint& light = model->LightPoints[static_cast<std::size_t>(lp)];
        lp = light.Next;
        if (light.Flags & kLightPointHidden) continue;
        Triple P = light.Position();
        const Triple P0 = light.RestPosition;
        const float limit = target.InnerBandMin <= P.z && P.z <= target.InnerBandMax ? 1.1f : 1.5f;
        // Light points are compared with p and dm directly, without the change to node space that
        // the vertices need.
        const Triple D = P - p;
        const float r = D.Length();
        if (!(r < R)) continue;
        const Triple u = r > 0.0f ? D / (5.0f * r) + dm : dm;
        const float uLength = u.Length();
        if (!(uLength > 0.0f)) continue;
        P += u * DentStep(r, R, a, 0.25f, uLength);
        const Triple off = P - P0;
        const float moved = off.Length();
        if (moved > limit) P = P0 + off * (limit / moved);
        light.SetPosition(P);
        // Uses the distance before the limit was applied. Once hidden, a point is skipped by later
        // dents.
        if (moved > 0.2f && light.Kind != 1 && light.Kind != kLightKindKeptOnLoosePart)
          light.Flags = static_cast<std::uint16_t>(light.Flags | kLightPointHidden);
      }
    }

    if (hasVertices && hasParts && !ReplayMode && static_cast<int>(ni) < parts->PartCount) {
      // Dividing by the root of Radius makes larger parts take less damage: 0.03 becomes 0.01 for
      // a Radius of 9. Replays skip this and leave the damage values alone.
      const float radius = node.Radius > 0.0f ? std::sqrt(node.Radius) : 1.0f;
      target.Parts->Parts[ni].Damage += H / radius * DamageParams.DAM_CRASH_GEAR;
    }
  }

  // Must run before the unlocks, as it reads the vertices and dirt through the locked pointers.
  if (RaceFlags.Recording) RecordDentKey(target, *model, vertices, dirt, vertexCount);
  model->VertexBuffer->Unlock();
  if (model->DirtWeights != nullptr && dirt != nullptr) model->DirtWeights->Unlock();
  return S;
}
