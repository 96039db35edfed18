/*
 * Queues a car's body, rims, driver and head for drawing, and draws the cockpit view directly.
 * DrawCar drops cars by distance, blinking and view, then adds the models to ModelDrawList and
 * adjusts their CameraDistance so that body, rims and occupants stay in order. Rims are placed
 * from the body's wheel nodes, from the simulated wheels or, in a replay, from the mounts.
 * UpdateNodeMatrices has to run before a node's world placement is read. DrawCockpit draws its
 * models first and then two instruments, whose style number picks needle, digits or bar.
 * UpdateCarShade maintains the shade used by both views.
 */
#include "vehicles/CarDrawing.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "models/TextNoCase.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/ModelDrawList.h"
#include "world/ShadowMapShade.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The translation is the fourth row of the matrix. It is stored a second time on its own, so the
// two have to be changed together.
void StoreWorld(ModelNode& node, const D3DMATRIX& world) {
  node.WorldMatrix = world;
  node.WorldTranslation = Triple(world._41, world._42, world._43);
}

}  // namespace

// Gives the nodes reached their world matrices: parent times local, after the turn, steering and
// stretch from states. Starting at a node also walks its later siblings, not just its subtree.
// states may be null; otherwise it is indexed by node number and needs an entry for the nodes
// reached. The results are kept in the model itself, so the next walk of the same model overwrites
// them.
void UpdateNodeMatrices(MoxModel* model, const D3DMATRIX& parent, int node, const NodeState* states) {
  if (!model) return;
  const int count = static_cast<int>(model->Nodes.size());
  if (node < 0 || node >= count) return;
  // The walk keeps its own stack: a long sibling chain or a deep tree must not
  // exhaust the thread's stack, and a node is walked at most once.
  struct Pending {
    int node;
    D3DMATRIX parent;
  };
  // Every car's parts are walked every step: the two lists keep their room
  // from one walk to the next (per thread, as the loader walks too).
  thread_local std::vector<Pending> stack;
  thread_local std::vector<std::uint8_t> seen;
  stack.clear();
  seen.assign(static_cast<std::size_t>(count), 0);
  stack.push_back({node, parent});
  while (!stack.empty()) {
    // Copied, since the entry is gone after pop_back and the pushes below may move the storage.
    const Pending p = stack.back();
    stack.pop_back();
    // Links are pushed unchecked and sorted out here: a negative link ends a chain, and a node met
    // a second time is passed over.
    if (p.node < 0 || p.node >= count || seen[static_cast<std::size_t>(p.node)]) continue;
    seen[static_cast<std::size_t>(p.node)] = 1;
    ModelNode& n = model->Nodes[static_cast<std::size_t>(p.node)];
    // Works on a copy, so that LocalMatrix stays as it is and movements do not add up from one
    // walk to the next.
    D3DMATRIX local = n.LocalMatrix;
    if (states && n.Kind() != 0) {
      const NodeState& s = states[p.node];
      if (s.Angles[0] != 0.0f || s.Angles[1] != 0.0f || s.Angles[2] != 0.0f) {
        D3DMATRIX turn;
        EulerToMatrix4(turn, s.Angles[0], s.Angles[1], s.Angles[2]);
        // The middle argument receives the product of the outer two.
        Matrix4Multiply(n.LocalMatrix, local, turn);  // the turn applies first
      }
      // Scale has two meanings: an angle for a steered node, a length factor for a stretched one.
      // A value that is not finite is ignored in both cases.
      if ((s.Flags & kNodeStateSteered) && s.Scale != 0.0f && std::isfinite(s.Scale)) {
        D3DMATRIX steer, turned;
        EulerToMatrix4(steer, 0.0f, s.Scale, 0.0f);
        // The product goes into a matrix of its own because local is also an operand.
        Matrix4Multiply(local, turned, steer);
        local = turned;
      }
      if ((s.Flags & kNodeStateStretched) && s.Scale > 0.0f && std::isfinite(s.Scale)) {
        // The strut stretches along its own length (its second axis).
        local._21 *= s.Scale;
        local._22 *= s.Scale;
        local._23 *= s.Scale;
      }
    }
    D3DMATRIX world;
    Matrix4Multiply(p.parent, world, local);
    StoreWorld(n, world);
    // The sibling shares the parent; the child goes on top so that the
    // subtree is finished before the sibling, as a recursive walk would.
    stack.push_back({n.NextSibling, p.parent});
    // If node 0 has the children 1 and 2, and 1 has the child 3, the order is 0, 1, 3, 2.
    stack.push_back({n.FirstChild, world});
  }
}

void UpdatePlacedModelNodes(int modelIndex, float x, float y, float z, float scale, const Matrix3& orientation,
                            const NodeState* states) {
  MoxModel* model = ModelAt(modelIndex);
  if (!model) return;
  D3DMATRIX placement;
  MakeWorldMatrix(placement, orientation, x, y, z, scale);
  UpdateNodeMatrices(model, placement, 0, states);
}

// Derives the sizes from the car's parameters, none taken below 0.1. A tyre radius of 0.33 on a
// rim of 0.30 leaves less than 0.05 between them, so the rim becomes 0.264 and the outer radius
// 0.33 + 0.05 * 0.066 = 0.3333.
void ComputeRimSize(const CarRecord& car, bool front, TyreSize& out) {
  const int axle = front ? 0 : 1;
  const float tyre = std::max(car.Params.TyreRadius[axle], 0.1f);
  float rim = std::max(car.Params.RimHeight[axle], 0.1f);
  const float width = std::max(car.Params.TyreWidth[axle], 0.1f);
  if (tyre - rim < 0.05f) rim = 0.8f * tyre;
  out.Width = width;
  out.RimRadius = rim;
  out.TyreRadius = tyre + 0.05f * (tyre - rim);
}

// ---------------------------------------------------------------- small rules

float CarDrawDistance(int viewDistLevel) { return viewDistLevel >= 2 ? 2500.0f : 4000.0f; }

// Hides the car while the remainder of blinkTime by 0.5 is below 0.2: 1.1 leaves 0.1 and is
// hidden, 1.3 leaves 0.3 and is shown. At 0 or below the car is shown.
bool CarBlinkHidden(float blinkTime) { return blinkTime > 0.0f && std::fmod(blinkTime, 0.5f) < 0.2f; }

float InstrumentValue(const CarRecord& car, int instrument) { return instrument == 0 ? car.Speed : car.Rpm; }

// Scales and shifts the value into radians: 60 with a divisor of 20 and an offset of -1 gives 2.
float InstrumentNeedleAngle(const CarRecord& car, int instrument, float value) {
  const int i = instrument == 0 ? 0 : 1;
  const float divisor = car.InstrumentValues[6][i], offset = car.InstrumentValues[7][i];
  // Without a divisor the needle stays at rest instead of becoming NaN.
  if (divisor == 0.0f || !std::isfinite(divisor)) return offset;
  return value / divisor + offset;
}

// The factor 3.6 turns metres per second into km/h. A speed of 50 gives 180 and the digits 1 8 0;
// in miles it gives 111.86, cut to 1 1 1. A negative speed is shown without its sign.
void SpeedDisplayDigits(float speed, bool miles, int digits[3]) {
  const double shown = static_cast<double>(speed) * (miles ? 2.2371364 : 3.6);
  // The display wraps beyond 999; a value outside the int range shows 0 0 0.
  long long n = std::isfinite(shown) && std::fabs(shown) < 2e9 ? static_cast<long long>(shown) : 0;
  if (n < 0) n = -n;
  digits[0] = static_cast<int>((n / 100) % 10);
  digits[1] = static_cast<int>((n / 10) % 10);
  digits[2] = static_cast<int>(n % 10);
}

// Number of point pairs along the bar's arc, 0 for nothing to draw. A fill of 0.5 gives
// floor(4.49) + 1 = 5, a full bar 8. The lower bound of 2 keeps the division by segments - 1 in
// DrawInstrumentBar valid, and 16 pairs are what its 32 vertices can hold.
int InstrumentBarSegments(float f) {
  // Written as a negation so that NaN also ends here.
  if (!(f > 0.0f)) return 0;
  if (f > 1.0f) f = 1.0f;
  const int e = static_cast<int>(std::floor(f * 7.0f + 0.99f)) + 1;
  return e < 2 ? 2 : (e > 16 ? 16 : e);
}

// Looks at direct children only and compares the first character of the name, case included; the
// first match in sibling order wins, and -1 means none.
int FindChildNodeByLetter(int node, char letter, const MoxModel* model) {
  if (!model) return -1;
  const int count = static_cast<int>(model->Nodes.size());
  if (node < 0 || node >= count) return -1;
  int child = model->Nodes[static_cast<std::size_t>(node)].FirstChild;
  // The sibling chain is bounded by the node count, so a damaged link cannot loop.
  for (int guard = 0; child >= 0 && child < count && guard < count; ++guard) {
    const ModelNode& n = model->Nodes[static_cast<std::size_t>(child)];
    if (n.Name[0] == letter) return child;
    child = n.NextSibling;
  }
  return -1;
}

// Places wheel k from the car's mounts: 0 and 1 are the front wheels, 2 and 3 the rear ones, and
// even numbers take the negated sideways offset and the arm angle as it is. SuspensionArmAngles
// has to be filled beforehand, which DrawCar does before it places rims.
void RimPlacementFromMounts(const CarRecord& car, int k, Matrix3& orientation, Triple& position) {
  const bool front = k < 2, even = (k & 1) == 0;
  const Triple& mount = front ? car.FrontMount : car.RearMount;
  const float width = car.Params.TyreWidth[front ? 0 : 1];
  const float arm = car.SuspensionArmAngles[k];
  Matrix3 spin, bend;
  EulerToMatrix3(spin, car.SpinAngles[k], (k < 2 ? car.Drive.WheelAngles[k] : 0.0f), 0.0f);
  EulerToMatrix3(bend, 0.0f, 0.0f, even ? arm : -arm);
  // The rightmost matrix acts first: the rim spins and steers, then leans with the suspension arm,
  // then turns with the car. Another order would tilt the axis it spins about.
  orientation = car.Matrix * bend * spin;
  const float side = mount.x - 0.5f * width + 1.0f;
  // The offset turns with the car only: the wheel's own spin must not swing it round.
  position = car.Position + car.Matrix * Triple(even ? -side : side, car.Drive.SuspensionPosition[k] + mount.y, mount.z);
}

// ---------------------------------------------------------------- DrawCar

namespace {

// The pointer aims into the caller's variable and is valid no longer than that variable; null
// stands for no light found.
float* LightOrNull(Triple& light, bool found) { return found ? &light.x : nullptr; }

// Puts the brake lights' glow into the materials the car names.
void SetBrakeLightMaterials(CarRecord& car, MoxModel& model) {
  // Red sits in bits 16 to 23: a fade of 0.5 gives 127 and the colour 0x7F0000.
  const std::uint32_t red = static_cast<std::uint32_t>(car.BrakeLightFade * 255.0f) << 16;
  // Material numbers start at 1, so 0 and numbers beyond the model's materials are passed over.
  for (int k : car.Params.Table30Values)  // the brake-light material numbers
    if (k >= 1 && k <= static_cast<int>(model.Materials.size())) model.Materials[static_cast<std::size_t>(k - 1)].Ambient = red;
}

}  // namespace

// Resets the car's draw marks, leaves early when the car is not to be seen, and otherwise queues
// its models. Visible stays -1 for a dropped car and becomes 0 once the tests are passed, even if
// the body could not be queued; DrawnThisFrame tells that.
void DrawCar(CarRecord& car) {
  car.DrawnThisFrame = 0;
  car.Visible = -1;
  car.BodyDrawEntry = -1;
  const Camera* cam = CurrentCamera;
  if (!cam) return;
  const Triple toCar = car.Position - cam->Position;
  const float d = toCar.Length();
  // The negated comparison also drops a car whose distance has become NaN.
  if (!(d <= CarDrawDistance(ConfigSettings.ViewDistLevel))) return;
  const int t = car.Params.TrailerInstance;
  TrailerInstance* trailer = t >= 0 && t < kMaxTrailers ? &TrailerInstances[t] : nullptr;
  // The trailer is drawn as far as its car is: its own distance is compared
  // with this, and the car's apparent distance would hide a trailer seen from
  // in front of the car, where it lies farther than the car.
  if (trailer) trailer->DrawDistance = CarDrawDistance(ConfigSettings.ViewDistLevel);
  // A car in its hidden phase leaves before its trailer is marked visible. The view tests come
  // after the marking, because the trailer can be in view when the car is not.
  if (CarBlinkHidden(car.BlinkTime) && !ReplayMode && !RaceFlags.ReplayPaused) return;
  if (trailer) trailer->Visible = 1;
  const float radius = car.ModelRadius > 0.0f ? car.ModelRadius : 25.0f;
  // The normals point into the view, so a car is dropped only when its whole sphere lies beyond
  // one of the planes.
  for (const Triple& n : cam->SidePlaneNormals)
    if (toCar.Dot(n) < -radius) return;
  if (toCar.Dot(cam->ViewAxis) < -radius) return;
  car.Visible = 0;

  float nearest[3];
  const bool lit = NearestPointLight(car.Position.x, car.Position.y, car.Position.z, nearest);
  Triple light(nearest[0], nearest[1], nearest[2]);
  float* lightPtr = LightOrNull(light, lit);
  MoxModel* body = ModelAt(car.CarModel);
  if (body) SetBrakeLightMaterials(car, *body);

  const NodeState* states = car.DamageParts.PartCount > 0 ? car.DamageParts.NodeStates : nullptr;
  const int bodyEntry = QueueModelInstance(lightPtr, car.CarModel, car.Position.x, car.Position.y, car.Position.z,
                                           1.0f, car.Matrix, car.Shade, 0.0f, states, 0, 0, 0);
  if (bodyEntry >= 0) {
    car.DrawnThisFrame = 1;
    car.BodyDrawEntry = bodyEntry;
    // The flare pass shows a car's lamps only where the car was drawn.
    if (car.CarIndex >= 0 && car.CarIndex < kEffectCarCount) CarDrawnInViewport[car.CarIndex] = 1;
  }

  // Has to come before the rims are placed, because RimPlacementFromMounts reads these angles. A
  // mount at x = 0 would divide by zero and gets the angle 0.
  for (int k = 0; k < 4; ++k) {
    const float mountX = (k < 2 ? car.FrontMount : car.RearMount).x;
    const float num = car.Drive.SuspensionPosition[k] + (car.CompressionLimit - car.ReboundLimit) * 0.1f;
    car.SuspensionArmAngles[k] = mountX != 0.0f ? std::atan(num / (2.0f * mountX)) : 0.0f;
  }

  // Taken before the rims are queued, so that the growth of Count tells later how many were added.
  const int firstRimEntry = ModelDrawList.Count;
  const bool wheelNodes = body && car.WheelNodes[0].Wheel >= 0;
  if (wheelNodes) {
    D3DMATRIX world;
    MakeWorldMatrix(world, car.Matrix, car.Position.x, car.Position.y, car.Position.z, 1.0f);
    // The node matrices belong to the model, which may last have been walked for another
    // placement; the hubs read below need this car's.
    UpdateNodeMatrices(body, world, 0, states);
    for (int k = 0; k < 4; ++k) {
      const int hub = car.WheelNodes[k].Wheel;
      if (hub < 0 || hub >= static_cast<int>(body->Nodes.size())) continue;
      const ModelNode& node = body->Nodes[static_cast<std::size_t>(hub)];
      Triple rows[3];
      for (int r = 0; r < 3; ++r)
        rows[r] = Triple(node.WorldMatrix.m[r][0], node.WorldMatrix.m[r][1], node.WorldMatrix.m[r][2]);
      const float sideSign = car.WheelNodes[k].LSide;
      const bool mirrored = (k & 1) ? sideSign < 0.0f : sideSign >= 0.0f;
      // Negating two axes is a half turn about the remaining one, so the rim faces the other side
      // while its handedness is kept.
      if (mirrored) {
        rows[0] = -rows[0];
        rows[2] = -rows[2];
      }
      const float c = std::cos(car.SpinAngles[k]), s = std::sin(car.SpinAngles[k]);
      // A turn about the hub's first axis by the spin angle. Both results are computed before
      // either row is replaced, as each needs the old pair.
      const Triple r1 = rows[1] * c + rows[2] * s, r2 = rows[2] * c - rows[1] * s;
      rows[1] = r1;
      rows[2] = r2;
      const float offset = car.WheelNodes[k].SignedBTranslationZ;
      const Triple pos = node.WorldTranslation + rows[0] * ((k & 1) ? offset : -offset);
      Matrix3 orientation;
      // Matrix3 holds the axes as columns, the world matrix as rows.
      for (int r = 0; r < 3; ++r) orientation.SetColumn(r, rows[r]);
      QueueModelInstance(lightPtr, car.RimModels[k], pos.x, pos.y, pos.z, 1.0f, orientation, car.Shade, 0.0f, nullptr, 0,
                         0, 0);
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      Matrix3 orientation;
      Triple pos;
      if (!ReplayMode) {
        const WheelState& w = car.Wheels[k];
        // The simulated wheels are kept transposed and in a coarser unit: a Centre of 1 lies at 10
        // in the world.
        Matrix3AssignTransposed(orientation, w.WheelMatrix);
        pos = w.Centre * 10.0f;
      } else {
        RimPlacementFromMounts(car, k, orientation, pos);
      }
      QueueModelInstance(lightPtr, car.RimModels[k], pos.x, pos.y, pos.z, 1.0f, orientation, car.Shade, 0.0f, nullptr, 0,
                         0, 0);
    }
  }
  // The rims stay next to the body in the distance order: nearest first,
  // just in front of the body.
  const int added = ModelDrawList.Count - firstRimEntry;
  if (bodyEntry >= 0 && added >= 1 && added <= 4) {
    ModelInstance* first = &ModelDrawList.Entries[firstRimEntry];
    // The rims are ordered by their own distance first and then renumbered from the body's. With
    // the body at 500 and four rims they get 496 to 499, the nearest one 496.
    std::sort(first, first + added,
              [](const ModelInstance& a, const ModelInstance& b) { return a.CameraDistance < b.CameraDistance; });
    const std::int32_t bodyDistance = ModelDrawList.Entries[bodyEntry].CameraDistance;
    for (int i = 0; i < added; ++i) first[i].CameraDistance = bodyDistance - added + i;
  }

  // One more than the body, so 501 for a body at 500, places driver and head directly behind it in
  // the distance order.
  const std::int32_t behind = bodyEntry >= 0 ? ModelDrawList.Entries[bodyEntry].CameraDistance + 1 : 0;
  if (car.DriverModel >= 0) {
    // The pose follows the steering and reaches its limit of 1.5 at an angle of 0.45.
    const float pose = std::clamp(car.SteeringAngle * 3.3333333f, -1.5f, 1.5f);
    const int e = QueueModelInstance(lightPtr, car.DriverModel, car.Position.x, car.Position.y, car.Position.z, 1.0f,
                                     car.Matrix, car.Shade, pose, nullptr, 0, 0, 0);
    if (e >= 0 && bodyEntry >= 0) ModelDrawList.Entries[e].CameraDistance = behind;
  }
  if (car.HeadModel >= 0) {
    Matrix3 head;
    EulerToMatrix3(head, car.HeadAngles[0] * 0.5f, car.HeadAngles[1] * 0.6f, car.HeadAngles[2] * 0.4f);
    const Matrix3 orientation = car.Matrix * head;
    const Triple pos = car.Position + car.Matrix * Triple(car.HeadPosition[0], car.HeadPosition[1], car.HeadPosition[2]);
    const int e = QueueModelInstance(lightPtr, car.HeadModel, pos.x, pos.y, pos.z, 1.0f, orientation, car.Shade, 0.0f,
                                     nullptr, 0, 0, 0);
    if (e >= 0 && bodyEntry >= 0) ModelDrawList.Entries[e].CameraDistance = behind;
  }
}

// Moves the Shade of active cars gradually towards 1 in shadow and towards 0 in light, so that it
// does not jump at a shadow's edge. ShadeByte takes the new state at once and is what the needle
// lighting reads.
void UpdateCarShade() {
  const float dt = RaceFrameTime;
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    CarRecord& car = Cars[i];
    if (!car.Active) continue;
    const float h = (car.BoxPoints[8].y + car.BoxPoints[9].y) * 0.5f;  // the box minimum and maximum
    const Triple p = car.Position + car.Matrix.Up() * h;
    car.ShadeByte = ShadowMapShade(p.x, p.y, p.z) ? 1 : 0;
    // A full change takes 0.6 time units at rest and 0.2 from a speed of 4.4 up. The cap of 0.4
    // keeps the divisor from reaching zero.
    const float rate = dt / (0.6f - std::fmin(std::fabs(car.Speed) / 11.0f, 0.4f));
    if (car.ShadeByte)
      car.Shade = std::fmin(1.0f, car.Shade + rate);
    else
      car.Shade = std::fmax(0.0f, car.Shade - rate);
  }
}

// ---------------------------------------------------------------- cockpit

namespace {

// Order and types of the fields must match kInstrumentFVF, because DrawPrimitiveUP reads the array
// as raw memory.
struct InstrumentVertex {
  float X, Y, Z;
  float NX, NY, NZ;
  std::uint32_t Colour;
  float U, V;
};
constexpr DWORD kInstrumentFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Positions come in texels and are scaled here, which is why BeginInstrument builds its world
// matrix with a scale of 1.
InstrumentVertex Vertex(float x, float y, float scale, std::uint32_t colour, float u, float v) {
  return {x * scale, y * scale, 0.0f, 0.0f, 0.0f, -1.0f, colour, u, v};
}

// The dial's frame and centre in the world; false when the car has no
// instrument of that index.
struct DialFrame {
  Matrix3 Axes;  // columns: across, up, into the dial
  Triple Centre;
  float Scale;   // units per texel
};

// The second index of InstrumentValues is the instrument. Rows 0 to 2 hold the centre, 3 to 5 the
// facing, 6 the divisor and 7 the offset of the value, and 8 the scale in hundredths.
DialFrame Dial(const CarRecord& car, int i) {
  const Triple centre(car.InstrumentValues[0][i], car.InstrumentValues[1][i], car.InstrumentValues[2][i]);
  const Triple facing(car.InstrumentValues[3][i], car.InstrumentValues[4][i], car.InstrumentValues[5][i]);
  DialFrame f;
  Matrix3 look;
  LookAtMatrix3(look, -facing.x, -facing.y, -facing.z);
  f.Axes = car.Matrix * look;
  // The small step along the facing lifts the quad off the dial behind it.
  f.Centre = car.Position + car.Matrix * (centre + facing * 0.02f);
  f.Scale = car.InstrumentValues[8][i] * 0.01f;
  return f;
}

// Fixed-function states of the instruments: texture x vertex colour, the
// texture's alpha, blended onto what is there without depth writes.
void BeginInstrument(const DialFrame& f, const Matrix3& extra, IDirect3DTexture9* texture) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  D3DMATRIX world;
  MakeWorldMatrix(world, f.Axes * extra, f.Centre.x, f.Centre.y, f.Centre.z, 1.0f);
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kInstrumentFVF);
  dev->SetTexture(0, texture);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // This pair of factors expects colours already multiplied by alpha. With black vertices the
  // texture's colour drops out and its alpha alone darkens what is there.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Belongs after the draw calls that follow BeginInstrument: it takes back the world transform, the
// texture, blending and the depth writes, so that later drawing does not inherit them.
void EndInstrument() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  D3DMATRIX identity;
  MakeIdentityMatrix(identity);
  dev->SetTransform(D3DTS_WORLD, &identity);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

}  // namespace

void DrawInstrumentNeedle(CarRecord& car, int instrument) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const int i = instrument == 0 ? 0 : 1;
  const int style = car.InstrumentModes[i];
  if (!dev || style < 1 || style > 8) return;
  const DialFrame f = Dial(car, i);
  const float angle = InstrumentNeedleAngle(car, i, InstrumentValue(car, i));
  Matrix3 turn;
  const float c = std::cos(angle), s = std::sin(angle);
  // Turns about the dial's third axis, so the needle stays flat on the dial.
  SetMatrix3(turn, c, -s, 0, s, c, 0, 0, 0, 1);
  // The light on the needle: the sun on its face, dark in the shadow.
  const Triple normal = -f.Axes.Forward();
  const float light = std::fmax(0.0f, normal.Dot(SceneLightDirection));
  // In shadow the floor of 0.1 remains, which the power lifts to about 0.2 and a grey of 50; a
  // needle facing the sun reaches 255.
  const float lit = (1.0f - static_cast<float>(car.ShadeByte != 0)) * light * 0.9f + 0.1f;
  const int g = std::min(255, static_cast<int>(std::pow(lit, 0.7f) * 255.0f));
  const std::uint32_t grey = 0xFF000000u | static_cast<std::uint32_t>(g) * 0x010101u;
  // A style takes a strip of 16 texels in a texture 128 high: style 3 is centred on 39.5 and spans
  // 31.5 to 47.5.
  const float row = 16.0f * static_cast<float>(style - 1) + 7.5f;
  // The origin is the pivot, with 48 texels to one end of the needle and 16 to the other.
  const float corners[4][2] = {{-48, -8}, {16, -8}, {16, 8}, {-48, 8}};
  InstrumentVertex v[4];
  for (int k = 0; k < 4; ++k) {
    const float x = corners[k][0], y = corners[k][1];
    v[k] = Vertex(x, -y, f.Scale, grey, (x + 48.0f) / 64.0f, (row - y) / 128.0f);
  }
  BeginInstrument(f, turn, GraphicsDevice.Needles);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(InstrumentVertex));
  EndInstrument();
}

void DrawInstrumentDigits(CarRecord& car, int instrument) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const int i = instrument == 0 ? 0 : 1;
  if (!dev) return;
  const DialFrame f = Dial(car, i);
  int digits[3];
  SpeedDisplayDigits(car.Speed, GameOptions.UseMiles, digits);
  BeginInstrument(f, Matrix3::Identity(), GraphicsDevice.FontBig);
  for (int d = 0; d < 3; ++d) {
    const float corners[4][2] = {{0, 0}, {23, 0}, {23, 32}, {0, 32}};
    InstrumentVertex v[4];
    for (int k = 0; k < 4; ++k) {
      const float x = corners[k][0], y = corners[k][1];
      // The digit picks the place in the font texture, d the place on the dial: a 7 starts at 23 *
      // 7 + 0.5 = 161.5, and ten digits of 23 texels fit the width of 256. Minus y turns the
      // downward texture direction into the dial's upward one.
      v[k] = Vertex(x + 23.0f * static_cast<float>(d), -y, f.Scale, 0xFF000000u,
                    (23.0f * static_cast<float>(digits[d]) + 0.5f + x) / 256.0f, (y + 35.5f) / 256.0f);
    }
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(InstrumentVertex));
  }
  EndInstrument();
}

void DrawInstrumentBar(CarRecord& car, int instrument) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const int i = instrument == 0 ? 0 : 1;
  if (!dev) return;
  const float divisor = car.InstrumentValues[6][i];
  // Without a divisor the bar shows its rest position: empty.
  if (divisor == 0.0f || !std::isfinite(divisor)) return;
  float fill = InstrumentValue(car, i) / divisor;
  const int segments = InstrumentBarSegments(fill);
  if (segments == 0) return;
  // A value beyond the divisor would otherwise carry the arc past its full sweep.
  fill = std::fmin(fill, 1.0f);
  const DialFrame f = Dial(car, i);
  InstrumentVertex v[32];
  // Points come in pairs at one angle, radius 36 and then 60, since k / 2 drops the remainder.
  // Eight segments give 16 points and 14 triangles; the angles run evenly from 0.3386 to 0.3386 +
  // fill * 2.0176.
  for (int k = 0; k < 2 * segments; ++k) {
    const float r = (k & 1) ? 60.0f : 36.0f;
    const float a = static_cast<float>(k / 2) / static_cast<float>(segments - 1) * fill * 2.0176f + 0.3386f;
    const float cx = r * std::cos(a), sy = r * std::sin(a);
    v[k] = Vertex(55.0f - cx, sy - 50.0f, f.Scale, 0xFF000000u, (56.5f - cx) / 256.0f, (234.5f - sy) / 256.0f);
  }
  BeginInstrument(f, Matrix3::Identity(), GraphicsDevice.FontBig);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(2 * segments - 2), v, sizeof(InstrumentVertex));
  EndInstrument();
}

// Draws at once instead of queueing. The models go between BeginModelDrawing and EndModelDrawing;
// the instruments follow afterwards, because they set shaders and render states of their own.
// Without a cockpit model nothing is drawn, the instruments included.
void DrawCockpit(CarRecord& car) {
  if (!ModelAt(car.CockpitModel)) return;
  float nearest[3];
  const bool lit = NearestPointLight(car.Position.x, car.Position.y, car.Position.z, nearest);
  Triple light(nearest[0], nearest[1], nearest[2]);
  float* lightPtr = LightOrNull(light, lit);
  BeginModelDrawing();
  if (SameTextNoCase(car.Params.FolderName, "w154")) {
    // Wheels 0 and 1 are the front pair, the only rims drawn in this view.
    for (int k = 0; k < 2; ++k) {
      Matrix3 orientation;
      Triple pos;
      RimPlacementFromMounts(car, k, orientation, pos);
      DrawModelInstance(orientation, pos.x, pos.y, pos.z, 1.0f, car.RimModels[k], car.Shade, 0.0f, lightPtr, nullptr, 0,
                        0, false, 1.0f, false);
    }
  }
  DrawModelInstance(car.Matrix, car.Position.x, car.Position.y, car.Position.z, 1.0f, car.CockpitModel, car.Shade, 0.0f,
                    lightPtr, nullptr, 0, 0, false, 1.0f, false);
  if (ModelAt(car.ArmsModel)) {
    Matrix3 wheel;
    // SteeringWheel holds the pivot in 0 to 2, relative to the car, and the angle of the model in
    // 3. The steering itself goes in as the pose, at -2 times the steering angle.
    EulerToMatrix3(wheel, car.SteeringWheel[3], 0.0f, 0.0f);
    const Matrix3 orientation = car.Matrix * wheel;
    const Triple pos =
        car.Position + car.Matrix * Triple(car.SteeringWheel[0], car.SteeringWheel[1], car.SteeringWheel[2]);
    DrawModelInstance(orientation, pos.x, pos.y, pos.z, 1.0f, car.ArmsModel, car.Shade, car.SteeringAngle * -2.0f,
                      lightPtr, nullptr, 0, 0, false, 1.0f, false);
  }
  EndModelDrawing();
  for (int i = 0; i < 2; ++i) {
    const int style = car.InstrumentModes[i];
    // Styles 1 to 8 are needles, 9 is the digits and anything above is the bar; 0 and below leave
    // the instrument out.
    if (style >= 1 && style <= 8)
      DrawInstrumentNeedle(car, i);
    else if (style == 9)
      DrawInstrumentDigits(car, i);
    else if (style > 9)
      DrawInstrumentBar(car, i);
  }
}
