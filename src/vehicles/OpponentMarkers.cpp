/*
 * Picks out cars by their distance from the camera car and draws three kinds of aid for them. Each
 * drawing function first asks a selection function that draws nothing: ChooseNearestOpponent
 * returns one car with the look of its arrow, while OpponentMarkerCars and TargetBracketCars fill
 * index lists. The two lists share the gate CameraCarOk; the pointer only checks that the camera
 * car's index is in range. The pointer sets its own shaders, render states and projection, whereas
 * markers and brackets go through DrawWholeModel between BeginModelDrawing and EndModelDrawing.
 * Everything is worked out afresh from the global car and race state on each call.
 */
#include "vehicles/OpponentMarkers.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/CollisionMesh.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <cmath>

OpponentMarkerSettingsRecord OpponentMarkerSettings;

namespace {

constexpr float kPointerRange = 500.0f;
constexpr float kMarkerRange = 2500.0f;
constexpr float kBracketRange = 2000.0f;

// An index outside the racer table gives 0, which the fox hunt tests below treat like a low ID and
// OpponentMarkerSlot maps to slot 0.
std::int32_t RacerId(int car) { return car >= 0 && car < kMaxRacers ? RaceSetup.Racers[car].ID : 0; }

// The index is written even when the result is false, so callers may use it only after true. In a
// contact race either one of the two switches is enough to refuse.
bool CameraCarOk(int& cameraCar) {
  cameraCar = CameraCarIndex;
  if (cameraCar < 0 || cameraCar >= kMaxCars) return false;
  if (RaceType == kRaceTypeContact && (OpponentMarkerSettings.Suppress[0] || OpponentMarkerSettings.Suppress[1]))
    return false;
  const CarRecord& cam = Cars[cameraCar];
  return !(cam.Status & kCarStatusNoDrive) && cam.RaceCounter >= 1;
}

int WheelsOnGround(std::uint32_t status) {
  int n = 0;
  for (int k = 0; k < 4; ++k) n += (status >> k) & 1u;
  return n;
}

}  // namespace

PointerChoice ChooseNearestOpponent(const Camera& camera) {
  PointerChoice best;
  const int self = CameraCarIndex;
  if (self < 0 || self >= kMaxCars) return best;
  float bestDistance = kPointerRange;
  const Triple& origin = Cars[self].Position;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    if (i == self) continue;
    const CarRecord& car = Cars[i];
    if (!car.Active || car.DriverState == 4) continue;
    // When the player's racer ID is above 1, other cars with IDs above 1 are passed over, which
    // leaves only IDs 0 and 1 to point at.
    if (RaceType == kRaceTypeFoxHunt && RacerId(PlayerCarIndex) > 1 && RacerId(i) > 1) continue;
    const Triple d = car.Position - origin;
    const float dist = d.Length();
    if (!(dist < bestDistance)) continue;
    // Opaque up to 300 units, then fading to nothing at the range limit: 400 units gives 0.5.
    float alpha = dist > 300.0f ? (kPointerRange - dist) * 0.005f : 1.0f;
    // Shrinks from 0.05 at 100 units to 0.01 at 500, without a jump at 100.
    const float scale = dist > 100.0f ? (600.0f - dist) * 0.0001f : 0.05f;
    // The offset starts at the camera car, not at the camera; only its direction is turned into
    // the camera's frame.
    const Triple u = camera.Orientation.TransposeTimes(d);
    const float flat = std::sqrt(u.x * u.x + u.z * u.z);
    if (!(flat > 1e-6f)) continue;  // straight above or below: no horizontal direction
    const Triple s(-u.z / flat, 0.0f, u.x / flat), h(u.x / flat, 0.0f, u.z / flat);
    // Negative z is behind the view. The arrow fades in as the car moves further behind: h.z of
    // -0.35 halves the alpha, and from -0.5 on it is left alone.
    if (!(h.z < -0.2f)) continue;
    if (h.z > -0.5f) alpha *= (-0.2f - h.z) * 3.3333333f;
    // Lowered only once a car has passed the direction tests too, so a closer car ahead cannot
    // hide one behind. On equal distances the lower index stays.
    bestDistance = dist;
    best.Car = i;
    best.Distance = dist;
    best.Alpha = alpha;
    best.Scale = scale;
    best.Side = s;
    best.Toward = h;
    // Colour runs from red within 100 units through yellow at 300 to green at 500. At 200 units l
    // is 0.75, giving red 1 and green 0.5.
    const float l = dist > 100.0f ? (kPointerRange - dist) * 0.0025f : 1.0f;
    if (l >= 0.5f) {
      best.Red = 1.0f;
      best.Green = 2.0f - 2.0f * l;
    } else {
      best.Red = 2.0f * l;
      best.Green = 1.0f;
    }
  }
  return best;
}

void DrawNearestOpponentPointer() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const MoxModel* arrow = ModelAt(RaceModels.PointerArrowModel);
  if (!dev || !arrow || !CurrentCamera || arrow->Parts.empty()) return;
  const Camera& camera = *CurrentCamera;
  const PointerChoice c = ChooseNearestOpponent(camera);
  if (c.Car < 0) return;
  const ModelMeshPart& part = arrow->Parts[0];
  // The part's ranges must lie inside the model's buffers before the draw call uses them; the
  // 64-bit sum cannot overflow. No device state has been touched up to here, so an early return
  // leaves nothing to restore.
  if (part.FaceCount <= 0 || part.FirstFace < 0 || part.FirstVertex < 0 || part.LastVertex < part.FirstVertex ||
      static_cast<std::int64_t>(part.FirstFace) + part.FaceCount > arrow->FaceCount ||
      part.LastVertex >= arrow->VertexCount)
    return;
  dev->SetIndices(arrow->IndexBuffer);
  dev->SetStreamSource(0, arrow->VertexBuffer, 0, kMoxVertexSize);
  dev->SetVertexShader(FlatColorVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetPixelShader(FlatColorPixelShader);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // The arrow is added to the picture in proportion to its alpha, so an alpha of 0 leaves the
  // picture unchanged.
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  const float colour[4] = {c.Red, c.Green, 0.0f, c.Alpha * FadeLevel};
  dev->SetVertexShaderConstantF(27, colour, 1);
  const float o = c.Scale;
  D3DMATRIX place;
  MakeIdentityMatrix(place);
  // Rows are the images of the model's axes: its x points up, its y to the side and its z towards
  // the car, each scaled by o.
  const Triple rows[3] = {Triple(0, o, 0), c.Side * o, c.Toward * o};
  for (int r = 0; r < 3; ++r) {
    place.m[r][0] = rows[r].x;
    place.m[r][1] = rows[r].y;
    place.m[r][2] = rows[r].z;
  }
  // Placed directly in camera space, so no view matrix is needed. For a car straight behind,
  // Toward.z is -1 and the arrow sits at depth 1.35, still beyond the near plane at 0.9.
  place._41 = 1.2f * c.Toward.x;
  place._42 = -1.0f;
  place._43 = 0.75f * c.Toward.z + 2.1f;
  D3DMATRIX projection;
  MakeZeroMatrix(projection);
  // 1.8 is twice the near distance of 0.9, so the view size is measured at the near plane. The
  // fallbacks avoid a division by zero.
  projection._11 = 1.8f / (camera.ViewWidth != 0.0f ? camera.ViewWidth : 2.0f);
  projection._22 = 1.8f / (camera.ViewHeight != 0.0f ? camera.ViewHeight : 1.5f);
  projection._33 = 1.0000274f;
  projection._34 = 1.0f;
  projection._43 = -0.90002465f;
  D3DMATRIX wvp;
  Matrix4MultiplyTransposed(projection, wvp, place);
  dev->SetVertexShaderConstantF(20, &wvp._11, 4);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(part.FirstVertex),
                            static_cast<UINT>(part.LastVertex - part.FirstVertex + 1),
                            static_cast<UINT>(part.FirstFace) * 3u, static_cast<UINT>(part.FaceCount));
  GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(part.FaceCount);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
}

int OpponentMarkerCars(int out[8]) {
  int cameraCar = -1;
  if (!CameraCarOk(cameraCar)) return 0;
  int n = 0;
  const Triple& origin = Cars[cameraCar].Position;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    const CarRecord& car = Cars[i];
    if (i == cameraCar || !car.Active || car.Finished) continue;
    // Ends the scan instead of skipping: a limit of 3 still allows index 3. The fox hunt test
    // below likewise stops at the first racer over its limit, whatever IDs follow.
    if (OpponentMarkerSettings.CarLimit > 0 && i > OpponentMarkerSettings.CarLimit) break;
    if (RaceType == kRaceTypeFoxHunt && RacerId(i) > OpponentMarkerSettings.FoxHuntIdLimit) break;
    if ((car.Position - origin).Length() < kMarkerRange) out[n++] = i;
  }
  return n;
}

// The sine runs at 4 radians per second, a bob about every 1.6 seconds, between 5 and 55 units
// above h. Tipping the car shrinks m[1][1] and so h, but never below 20, even upside down.
Triple OpponentMarkerPosition(const CarRecord& car, float clock) {
  const float a = 2.0f * clock;
  float h = 20.0f;
  if (car.Mesh) h = std::fmax(20.0f, car.Mesh->MaxY() * car.Matrix.m[1][1]);
  return Triple(car.Position.x, car.Position.y + h + 25.0f * std::sin(2.0f * a) + 30.0f, car.Position.z);
}

// IDs up to 1 share slot 0, 2 gives slot 1, and 3 or more share slot 2.
int OpponentMarkerSlot(std::int32_t racerId) { return std::clamp(racerId - 1, 0, 2); }

void DrawOpponentMarkers() {
  int cars[8];
  const int n = OpponentMarkerCars(cars);
  if (n == 0) return;
  const float clock = ReplayMode ? ReplayTime : RaceTime;
  Matrix3 rotation;
  // One rotation serves all markers, so they turn in step, with two bobs to each full turn.
  RotationYMatrix3(rotation, 2.0f * clock);
  for (int k = 0; k < n; ++k) {
    const CarRecord& car = Cars[cars[k]];
    const int model = RaceModels.OpponentMarkerModels[OpponentMarkerSlot(RacerId(cars[k]))];
    if (!ModelAt(model)) continue;
    const Triple p = OpponentMarkerPosition(car, clock);
    BeginModelDrawing();
    DrawWholeModel(rotation, p.x, p.y, p.z, 5.0f, model, 0.0f, 0.0f, nullptr, 3, false, 1.0f);
    EndModelDrawing();
  }
}

int TargetBracketCars(int out[8]) {
  int cameraCar = -1;
  if (!CameraCarOk(cameraCar)) return 0;
  int n = 0;
  const Triple& origin = Cars[cameraCar].Position;
  // Starts at 1, so car 0 never gets brackets.
  for (int i = 1; i < CarCount && i < kMaxCars; ++i) {
    const CarRecord& car = Cars[i];
    if (i == cameraCar || !car.Active || car.Finished || (car.Status & (1u << 23))) continue;
    // Without a collision mesh the car's width is unknown: no brackets.
    if (!car.Mesh) continue;
    // At least three of the four low status bits must be set.
    if (WheelsOnGround(car.Status) < 3) continue;
    if ((car.Position - origin).Length() < kBracketRange) out[n++] = i;
  }
  return n;
}

void DrawTargetBrackets() {
  const MoxModel* bracket = ModelAt(RaceModels.FirstMarkerModel);
  if (!bracket) return;
  int cameraCar = -1;
  if (!CameraCarOk(cameraCar)) return;
  const CollisionMesh* own = Cars[cameraCar].Mesh;
  const float bx = bracket->BoxMax[0], by = bracket->BoxMax[1], bz = bracket->BoxMax[2];
  // A bracket model with a zero box, or a camera car without a mesh, gives no size.
  if (!own || bx == 0.0f || by == 0.0f || bz == 0.0f) return;
  const float k = OpponentMarkerSettings.MarkerScale;
  // Sizes come from the camera car's mesh, not the target's, so all brackets are equally large.
  // With MaxX 10, bx 2 and k 1.2, sx is 6 and the bracket reaches 12 from its centre.
  const float sx = own->MaxX() / bx * k, sy = own->MaxY() / by * k, sz = (own->MaxZ() - own->MinZ()) * 0.5f / bz * k;
  int cars[8];
  const int n = TargetBracketCars(cars);
  for (int j = 0; j < n; ++j) {
    const CarRecord& car = Cars[cars[j]];
    Matrix3 r = car.Matrix;
    // Scaling the columns stretches the bracket along the car's own axes, so it tilts with the
    // car.
    r.SetColumn(0, car.Matrix.Column(0) * sx);
    r.SetColumn(1, car.Matrix.Column(1) * sy);
    r.SetColumn(2, car.Matrix.Column(2) * sz);
    // Half the bracket's width plus the target's, and a gap of 3: with 12 and a target MaxX of 9,
    // each bracket's centre lies 24 from the car's position.
    const float m = sx * bx + car.Mesh->MaxX() + 3.0f;
    const Triple side = car.Matrix.Column(0) * m;
    BeginModelDrawing();
    for (const Triple& p : {car.Position + side, car.Position - side})
      DrawWholeModel(r, p.x, p.y, p.z, 1.0f, RaceModels.FirstMarkerModel, 0.0f, 0.0f, nullptr, 3, false, 1.0f);
    EndModelDrawing();
  }
}
