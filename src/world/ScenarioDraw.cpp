// The scenario draw: visible cells, the level geometry by material in two
// passes, the distance-sorted object list with its budgets, and the merged
// static batches.
#include "world/ScenarioDraw.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "models/TreeDrawing.h"
#include "physics/CrashModels.h"
#include "race/state/CheckpointTable.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceModels.h"
#include "race/state/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "system/Sort.h"
#include "vehicles/CarDrawing.h"
#include "vehicles/CarShadows.h"
#include "vehicles/Cars.h"
#include "world/Grass.h"
#include "world/ModelDrawList.h"
#include "world/StartGantry.h"
#include "world/Tracks.h"
#include "world/Traffic.h"
#include "world/TriggerBoxes.h"
#include "world/Weather.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws one camera's view of the scenario in two passes over shared working lists. DrawScenario
// picks the visible grid cells, turns them into a sorted list of level chunks, and in the first
// pass also gathers the objects of those cells, sorts them by distance and thins them by triangle
// budgets. Both passes then walk the same chunk and object lists, each drawing the part that
// belongs to it. The lists are file-level and overwritten for every view, so the order cells,
// chunks, gather, budget, draw must hold. The pure rules for ranges, keys, fades and caps stand
// apart from the device code and take their inputs as parameters.
FadePair VegetationFade;
// Working copy of the current camera's tree distances: BudgetObjects loads Start and End from the
// camera, lets the budget move them and stores them back, so the values set here last only until
// the first budget run.
FadePair TreeFade{6000.0f, 10000.0f, 0.0f};
ScenarioDrawStats ScenarioDrawStatistics;

namespace {

constexpr float kScenarioDrawTwoPi = 6.28318531f;

// Per-frame working lists, reused.
std::vector<VisibleCell> gCells;
// IntKey holds the ChunkSortKey, Value the visible-cell number in the upper bits and the quad
// chunk index in the lower 18.
std::vector<SortPair> gChunks;
// What survives the budgets, nearest first. The draw loops index it together with gSkip.
std::vector<BudgetEntry> gObjects;
// Distance and tagged index of each gathered object. The indices point into Scenario, Tracks and
// ModelDrawList, so those must not be reordered between gathering and drawing.
std::vector<SortPair> gSortList;
// Parallel to gObjects: 1 marks a tree whose trunk call returned 0, which DrawObjects then leaves
// out of both passes.
std::vector<std::uint8_t> gSkip;

bool gCapacityLogged = false;

float Remainder(float a, float b) { return std::fmod(a, b); }  // sign of a

// Rotation about the y axis. A heading of 0 gives the identity; a quarter turn makes column 2
// equal to (1, 0, 0), so the local z axis then points along world x.
Matrix3 HeadingMatrix(float h) {
  Matrix3 m;
  const float c = std::cos(h), s = std::sin(h);
  m[0][0] = c;
  m[0][1] = 0;
  m[0][2] = s;
  m[1][0] = 0;
  m[1][1] = 1;
  m[1][2] = 0;
  m[2][0] = -s;
  m[2][1] = 0;
  m[2][2] = c;
  return m;
}

// sin with its argument first reduced modulo 2 pi.
float ReducedSin(float a) { return std::sin(std::fmod(a, kScenarioDrawTwoPi)); }

// Turns an object index from a placement or track object into its record, or null when the index
// is out of range. GatherObjects drops entries that give null, which is why the later steps use
// the result without asking again.
const LevelObject* ObjectAt(int index) {
  const auto& objects = Scenario.Objects;
  return index >= 0 && static_cast<std::size_t>(index) < objects.size() ? &objects[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

// Null comes back both for an index outside the table and for an empty slot, so callers test one
// thing for both.
MoxModel* ModelAtIndex(int index) { return index >= 0 && index < kMaxModels ? Models[index] : nullptr; }

// The configured level limited to 0..2, because the tables and formulas for range, budgets and
// caps expect just those three values.
int ViewLevel() { return std::clamp(ConfigSettings.ViewDistLevel, 0, 2); }

}  // namespace

// The track name, compared without regard to case, switches on special limits: here a shorter cell
// range, a smaller object cap at level 0 and an earlier stop while gathering.
bool ScenarioIsStadt() { return CompareTextNoCase(Scenario.Name, "Stadt") == 0; }
// This track instead gets its own object cap, longer distances for loose objects and no extra step
// in the budget weight.
bool ScenarioIsHHeimRing() { return CompareTextNoCase(Scenario.Name, "HHeimRing") == 0; }

// ----------------------------------------------------------------- cells

int ViewRangeCells(bool reflection, int viewLevel, int viewportCount, bool splitScreen, bool stadt, bool mirror,
                   bool weatherRangeCap) {
  // Radius in cells for view levels 0, 1 and 2; a higher level sees less far.
  static constexpr int kRange[3] = {15, 11, 8};
  int f;
  if (reflection) {
    f = 3;
  } else {
    f = kRange[std::clamp(viewLevel, 0, 2)];
    // More viewports shorten the range: at level 0, two give 15 * 4 / 6 = 10 cells and four give
    // 15 * 2 / 6 = 5. Counting at most five viewports keeps the factor at 1 or above.
    if (splitScreen && viewportCount > 1) f = f * (6 - std::min(viewportCount, 5)) / 6;
    if (stadt) f = 2 * f / 3;
    // Rounds up slightly before quartering, so a mirror at range 15 gets 17 / 4 = 4 cells.
    if (mirror) f = (f + 2) / 4;
  }
  // The reductions multiply: level 2 with five viewports gives 8 * 1 / 6 = 1, which is raised to 2
  // here. The weather cap comes last and can only lower the result to 5.
  f = std::max(f, 2);
  if (weatherRangeCap) f = std::min(f, 5);
  return f;
}

// Fills out with the cells inside a circle around the camera, nearest first, after culling their
// bounding spheres and applying a triangle budget. Positions beyond the grid are filled by
// repeating the nearest border cell with a shift. The result is empty when the grid has no size,
// has too few cells for its size, or the camera position is not finite.
void SelectVisibleCells(const LevelGrid& grid, const Camera& camera, int range, bool reflection,
                        std::vector<VisibleCell>& out) {
  out.clear();
  const int w = grid.Width, h = grid.Height;
  if (w <= 0 || h <= 0 || grid.Cells.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return;
  if (!std::isfinite(camera.Position.x) || !std::isfinite(camera.Position.z)) return;
  // The world origin lies at the lower edge of column w / 2, so the grid extends to both sides of
  // it. In a grid 64 wide, an x just below zero floors to -1 and gives column 31; truncation would
  // have given 32.
  const double cx = std::floor(camera.Position.x / kLevelCellSize) + w / 2;
  const double cz = std::floor(camera.Position.z / kLevelCellSize) + h / 2;
  // A camera far outside keeps its distance in cells; clamp only what cannot be represented.
  const long long column = static_cast<long long>(std::clamp(cx, -1e6, 1e6));
  // Clamping the double first matters because converting a value outside the integer's range is
  // undefined.
  const long long row = static_cast<long long>(std::clamp(cz, -1e6, 1e6));
  range = std::clamp(range, 0, 15);
  struct Candidate {
    VisibleCell Cell;
    int Order;
  };
  std::vector<Candidate> candidates;
  for (int dr = -range; dr <= range; ++dr) {
    for (int dc = -range; dc <= range; ++dc) {
      // Keeps a disc instead of a square: at range 3 the offset (2, 2) stays with 8 <= 9, while
      // (3, 1) goes with 10.
      if (dc * dc + dr * dr > range * range) continue;
      if (candidates.size() >= static_cast<std::size_t>(kMaxVisibleCells)) break;
      const long long c = column + dc, r = row + dr;
      // c and r may lie outside the grid, cc and rr never do. Column -2 becomes cell 0 with a
      // shift of -2 cells, and column w + 1 becomes cell w - 1 with a shift of +2 cells. Cells
      // inside the grid get a shift of exactly 0, which the object gathering later tests for.
      const long long cc = std::clamp<long long>(c, 0, w - 1), rr = std::clamp<long long>(r, 0, h - 1);
      const LevelCell& cell = grid.Cells[static_cast<std::size_t>(rr * w + cc)];
      VisibleCell v;
      v.Cell = static_cast<std::int32_t>(rr * w + cc);
      v.DistanceSquared = dc * dc + dr * dr;
      v.ShiftX = static_cast<float>(c - cc) * kLevelCellSize;
      v.ShiftZ = static_cast<float>(r - rr) * kLevelCellSize;
      const Triple centre = cell.SphereCentre + Triple(v.ShiftX, 0.0f, v.ShiftZ);
      const Triple d = centre - camera.Position;
      const float radius = cell.SphereRadius;
      // A cell goes only when its whole sphere lies behind the camera or outside one of the side
      // planes, whose normals point into the view. The shifted centre is used, so a repeated
      // border cell is tested where it will be drawn.
      bool culled = d.Dot(camera.ViewAxis) < -radius;
      for (const Triple& n : camera.SidePlaneNormals) culled = culled || d.Dot(n) < -radius;
      if (culled) continue;
      candidates.push_back({v, static_cast<int>(candidates.size())});
    }
  }
  // The stable sort keeps scan order among cells at equal distance, so the same camera cell gives
  // the same order in every frame.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.Cell.DistanceSquared < b.Cell.DistanceSquared;
  });
  // The cell that takes the sum over the budget is dropped along with everything farther away,
  // even if a later cell would still fit. Negative counts are taken as zero so that they cannot
  // win back budget.
  const long long budget = reflection ? 50000 : 1000000;
  long long sum = 0;
  for (const Candidate& c : candidates) {
    sum += std::max(0, grid.Cells[static_cast<std::size_t>(c.Cell.Cell)].TriangleCount);
    if (sum > budget) break;
    out.push_back(c.Cell);
  }
}

// Builds a key that puts chunks sharing device state next to each other. From the top it holds
// material bits 4 to 8 (at bits 26 to 30), the texture chunk from bit 15, the geometry slot from
// bit 11 and the squared cell distance below. Slot 2, texture chunk 3, material 0x10 and distance
// 5 give 0x4000000 + 0x18000 + 0x1000 + 5 = 0x4019005. The parts are joined by XOR, so values too
// large for their field mix into the next one.
std::uint32_t ChunkSortKey(int slot, int texChunk, std::uint16_t material, int cellDistanceSquared) {
  const std::uint32_t m = (static_cast<std::uint32_t>(material) & 0x1f0u) << 7;
  // The squared distance is at most 15 * 15 = 225 with the range limit of SelectVisibleCells, well
  // inside the 11 bits below the slot.
  return (static_cast<std::uint32_t>(slot) << 11) ^ ((static_cast<std::uint32_t>(texChunk) ^ m) << 15) ^
         static_cast<std::uint32_t>(cellDistanceSquared);
}

// With setting 1 the filtering falls with distance: squared cell distances 0 to 3 give 4, 4 to 7
// give 3, 8 to 11 give 2 and everything farther 1. Other non-zero settings use the configured
// maximum, and reflections always get 1.
int LevelAnisotropy(bool reflection, int setting, int configured, int cellDistanceSquared) {
  if (reflection || setting == 0) return 1;
  if (setting == 1) return std::clamp(5 - ((cellDistanceSquared & 0x7ff) + 4) / 4, 1, 4);
  return std::max(configured, 1);
}

// Translates a material kind into what DrawLevelGeometry has to bind. Bits 0, 2 and 4 of StageMask
// stand for the texture stages fed from the first, second and third texture of the chunk;
// ColourSets tells whether constant 12, or 12 and 13, must be sent.
LevelKindState LevelMaterialKind(int kind, const LevelKindState& previous) {
  LevelKindState s;
  s.Shader = kind;
  switch (kind) {
    case 0:
      s.StageMask = 0x15;
      s.ColourSets = 2;
      break;
    case 1: case 2: case 3: case 4:
      s.StageMask = 0x01;
      break;
    case 5: case 7: case 9: case 10: case 12:
      s.StageMask = 0x05;
      s.ColourSets = 1;
      break;
    case 6: case 8: case 11:
      s.StageMask = 0x11;
      break;
    case 13: case 14: case 15: case 16: case 17:
      s.StageMask = 0x15;
      s.ColourSets = 1;
      break;
    case 18: case 19:
      s.StageMask = 0x05;
      s.ColourSets = 1;
      s.Blend = kLevelAlphaTest;
      break;
    case 20:
      s.StageMask = 0x01;
      s.Blend = kLevelWater;
      break;
    default:
      // An unknown kind draws with the state of the kind before it, shader included, instead of an
      // empty one.
      return previous;
  }
  return s;
}

// ----------------------------------------------------------------- budgets

float MoveFadeValue(float value, float goal, float dt) {
  // Zero or less counts as not set yet, so the value jumps to its goal instead of creeping up from
  // nothing.
  if (value <= 0.0f) return goal;
  const float gap = std::fabs(goal - value);
  // Up to a gap of 400 the value moves 400 units per unit of time, beyond that 2 * gap - 400; both
  // agree at 400, so the speed has no jump. From 1000 towards 2000 with dt 0.1 the speed is 1600,
  // the step 160 and the result 1160. A negative dt moves nothing.
  const float step = (gap <= 400.0f ? 400.0f : 2.0f * gap - 400.0f) * std::max(dt, 0.0f);
  if (step >= gap) return goal;
  return value < goal ? value + step : value - step;
}

// Removes entries in place once their class has used up its triangles. The entries must come
// sorted nearest first, because the sums run in list order and the far end is what should go.
// Trees and vegetation also steer their fade distances here, so that they thin out gradually where
// the budget runs out.
void ApplyObjectBudgets(std::vector<BudgetEntry>& entries, const BudgetSettings& settings, FadePair& trees,
                        FadePair& vegetation) {
  struct PairWalk {
    FadePair* Pair;
    long long Budget;
    long long Sum = 0;
    bool Reached = false;
    bool Removing = false;
  };
  PairWalk pairs[2] = {{&trees, settings.TreeBudget}, {&vegetation, 30000}};
  long long sums[6] = {};
  int otherCount = 0;
  // A weight of at least 2 makes each triangle count double or more, so a limit of 24000 admits at
  // most 12000 real triangles.
  const long long weight = std::max(settings.Weight, 2);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    BudgetEntry e = entries[i];
    const int d = e.Pair.IntKey;
    const long long tri = static_cast<long long>(std::max(e.Triangles, 0)) * weight;
    bool remove = false;
    switch (e.Class) {
      case kBudgetTree:
      case kBudgetVegetation: {
        PairWalk& p = pairs[e.Class == kBudgetTree ? 0 : 1];
        p.Sum += tri;
        // Taken once per list, at the entry that reaches the budget. If that entry lies at 3200,
        // Start moves towards 2950 and End towards 3450, limited by MoveFadeValue so that the
        // border glides across frames. Target never falls below 1000, or 500 in a near view.
        if (!p.Reached && p.Sum >= p.Budget) {
          p.Reached = true;
          const float target = std::max(static_cast<float>(d), settings.NearView ? 500.0f : 1000.0f);
          p.Pair->Target = target;
          p.Pair->Start = MoveFadeValue(p.Pair->Start, target - 250.0f, settings.FrameTime);
          p.Pair->End = MoveFadeValue(p.Pair->End, target + 250.0f, settings.FrameTime);
        }
        // Removal starts only beyond the fade's End, which may lag behind the target, so an object
        // is not cut off in the middle of its fade. Once one entry of the class has gone, the
        // later ones go too, apart from those nearer than 500.
        if (p.Reached && (p.Removing || static_cast<float>(d) >= p.Pair->End) && d >= 500) {
          remove = true;
          p.Removing = true;
        }
        break;
      }
      case kBudgetBatch:
        sums[kBudgetBatch] += tri;
        remove = sums[kBudgetBatch] > 24000;
        break;
      case kBudgetLoose:
        sums[kBudgetLoose] += tri;
        remove = sums[kBudgetLoose] > 10000;
        break;
      case kBudgetArrow:
        sums[kBudgetArrow] += tri;
        remove = sums[kBudgetArrow] > 1024;
        break;
      case kBudgetOther:
        sums[kBudgetOther] += tri;
        ++otherCount;
        // Both limits must be passed: a few heavy models may exceed the triangle budget as long as
        // their number stays within the minimum count.
        remove = sums[kBudgetOther] > settings.OtherBudget && otherCount > settings.OtherMinimumCount;
        break;
      default:
        break;
    }
    // Near objects always stay.
    if (d < 500) remove = false;
    // kept never runs ahead of i and e is a copy, so writing into the same vector overwrites
    // nothing that is still to be read.
    if (!remove) entries[kept++] = e;
  }
  const bool any = !entries.empty();
  entries.resize(kept);
  if (any) {
    for (PairWalk& p : pairs) {
      // With the budget not reached, the fade moves out to 15350..15360. An empty list skips this
      // and leaves both pairs as they were.
      if (!p.Reached) {
        p.Pair->Start = 15350.0f;
        p.Pair->End = 15360.0f;
      }
    }
  }
}

// Decides whether an arrow board is lit and facing the camera for one car. Radius works as a
// timing value here: with 2.25 the arrow appears once the car's run time in the zone reaches 2.25,
// and then only while the phase is at most 0.25. The negated comparisons also reject values that
// are not numbers.
bool TrackArrowShown(const TrackArrow& arrow, const TrackZone& zone, int car, const Triple& camera) {
  if (car < 0 || car >= 8) return false;
  const auto c = static_cast<std::size_t>(car);
  if (!(arrow.Radius <= zone.RunTimes[c])) return false;
  if (!(arrow.Radius - std::floor(arrow.Radius) >= zone.Phases[c])) return false;
  // The sign tells which side of the arrow the camera is on along its first axis. Flag 1 shows it
  // from the positive side, where s is negative, and flag 2 from the other; exactly edge-on it is
  // hidden.
  const float s = (arrow.Position - camera).Dot(arrow.Orientation.Column(0));
  return ((arrow.Flags & 1u) && s < 0.0f) || ((arrow.Flags & 2u) && s > 0.0f);
}

// The arrow swings 25 units around the model's top, or around 50 when the model is missing or
// lower than that. A top of 80 gives heights from 55 to 105. Doubling the angle makes it bob twice
// in each full turn.
float NextCheckpointMarkerHeight(bool hasModel, float boxMaxY, float orientationMiddle, float angle) {
  const float top = hasModel ? boxMaxY * orientationMiddle : 0.0f;
  const float h = top > 50.0f ? top : 50.0f;
  return h + 25.0f * std::sin(2.0f * angle);
}

int ObjectListCap(bool reflection, bool hheimRing, bool stadt, int viewLevel) {
  if (reflection) return 100;
  viewLevel = std::clamp(viewLevel, 0, 2);
  // Gives 2000, 1333 and 1000 entries for view levels 0, 1 and 2.
  if (hheimRing) return 4000 / (viewLevel + 2);
  if (viewLevel == 0) return stadt ? 1250 : 2500;
  return viewLevel == 1 ? 1250 : 800;
}

// ----------------------------------------------------------------- static batches

bool StaticBatchContactTestDue(float hitTime, float raceClock, bool replay) {
  // A negative hitTime means not hit, and such a batch is tested on every draw. After a hit the
  // test rests until 30 units of race clock have passed. Replays never test and only play back the
  // stored times.
  return !replay && (hitTime < 0.0f || raceClock - hitTime >= 30.0f);
}

// Updates the stored hit time after a contact test and returns the brightness factor, which the
// caller treats as hidden at zero or below. hitTime is the placement's own state, so the change
// lasts into later frames.
float StaticBatchFade(float& hitTime, bool contactTested, bool contact, float raceClock, bool replay,
                      float replayTime) {
  if (contactTested) {
    // A first contact stamps the current clock. A contact still there at the retest adds 5, so
    // with a hit at 100 the tests come at 130 and then 135, and the batch stays hidden meanwhile.
    // No contact sets -1 and brings it back at once.
    if (contact)
      hitTime = hitTime < 0.0f ? raceClock : hitTime + 5.0f;
    else
      hitTime = -1.0f;
  }
  if (hitTime < 0.0f) return 1.0f;
  if (replay) {
    if (hitTime > replayTime) return 1.0f;
    // The batch fades out in a quarter of a time unit: 0.1 after the hit the result is 0.6, and
    // from 0.25 on it is zero or negative. Running a replay back to before the hit shows it whole
    // again.
    return 1.0f - (replayTime - hitTime) * 4.0f;
  }
  return 1.0f - (raceClock - hitTime) * 4.0f;
}

namespace {

// Tests a point against the car's local bounding box, widened by 3 at the sides and ends and by 10
// in height. The limits start inverted so that the first box point sets both.
bool CarTouches(const CarRecord& car, const Triple& p) {
  Triple lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const Triple& b : car.BoxPoints) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b[k]);
      hi[k] = std::max(hi[k], b[k]);
    }
  }
  const Triple rel = p - car.Position;
  // Projecting the offset onto the matrix columns turns it into the car's own axes, where the box
  // is upright and simple comparisons are enough.
  const Triple local(rel.Dot(car.Matrix.Column(0)), rel.Dot(car.Matrix.Column(1)), rel.Dot(car.Matrix.Column(2)));
  return local.x >= lo.x - 3 && local.x <= hi.x + 3 && local.y >= lo.y - 10 && local.y <= hi.y + 10 &&
         local.z >= lo.z - 3 && local.z <= hi.z + 3;
}

}  // namespace

// Draws one placement's share of the merged batch buffers and returns whether it did. Each false
// return comes before any device call, so the caller may assume that the earlier bindings still
// stand. Mode 1 skips the common setup and is allowed only directly after another batch.
bool DrawStaticBatchPlacement(int placement, int mode) {
  ScenarioRecord& s = Scenario;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || placement < 0 || static_cast<std::size_t>(placement) >= s.BatchRanges.size() ||
      static_cast<std::size_t>(placement) >= s.Placements.size() || !s.BatchVertices || !s.BatchIndices)
    return false;
  const StaticBatchRange& r = s.BatchRanges[static_cast<std::size_t>(placement)];
  if (r.TriangleCount <= 0 || r.FirstTriangle < 0) return false;
  ObjectPlacement& p = s.Placements[static_cast<std::size_t>(placement)];
  const bool replay = ReplayMode != 0;
  bool tested = false, contact = false;
  // Contact is tested only with a valid camera car. The loop ends at the first car touching, and
  // cars with the siren status are passed over.
  if (StaticBatchContactTestDue(p.State, RaceClock, replay) && CameraCarIndex >= 0 && CameraCarIndex < CarCount) {
    tested = true;
    for (int c = 0; c < CarCount && c < kMaxCars && !contact; ++c)
      if (!(Cars[c].Status & kCarStatusSiren)) contact = CarTouches(Cars[c], p.Position);
  }
  const float fade = StaticBatchFade(p.State, tested, contact, RaceClock, replay, ReplayTime);
  if (fade <= 0.0f) return false;
  const Camera& cam = *CurrentCamera;
  if (mode != 1) {
    dev->SetVertexShaderConstantF(16, &SceneCamera.ViewProjectionTransposed._11, 4);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 128);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetVertexDeclaration(VertexDeclarations[9]);
    dev->SetVertexShader(BillboardVertexShader);
    dev->SetPixelShader(BillboardPixelShader);
    SetSrgbMask(0x10001);
    dev->SetStreamSource(0, s.BatchVertices, 0, 48);
    dev->SetIndices(s.BatchIndices);
    const Triple f = cam.ViewAxis * 100.0f - cam.Position;
    const float c25[4] = {f.x, f.y, f.z, 0.0f};
    dev->SetVertexShaderConstantF(25, c25, 1);
  }
  dev->SetTexture(0, r.Texture);
  const float c26[4] = {fade, fade, fade, 1.0f};
  dev->SetVertexShaderConstantF(26, c26, 1);
  // The minimum vertex index counts from the base vertex, hence the subtraction, and the start
  // index counts indices, hence three per triangle.
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.BaseVertex, static_cast<UINT>(r.FirstVertex - r.BaseVertex),
                            static_cast<UINT>(r.VertexCount), static_cast<UINT>(r.FirstTriangle * 3),
                            static_cast<UINT>(r.TriangleCount));
  ++ScenarioDrawStatistics.BatchDrawCalls;
  // The device was changed here without going through the model drawing, so its remembered state
  // is dropped before the next model relies on it.
  ResetModelStateCache();
  return true;
}

// ----------------------------------------------------------------- the draw

namespace {

struct FrameContext {
  Camera* Cam = nullptr;
  bool First = false;
  bool Reflection = false;
  bool Mirror = false;
  bool Replay = false;
  bool Stadt = false;
  bool HHeim = false;
  int Level = 0;
  float Time = 0;  // race time, or replay time in playback
};

// Weather fog takes precedence over the scenario's own colour. The alpha byte is forced to full
// because the same value also clears the screen.
std::uint32_t FogColour() { return 0xff000000u | (WeatherFogOn ? WeatherFogColour : Scenario.FogCol); }

// Lists the quad chunks of all visible cells and sorts them by state. A border cell that was
// repeated contributes its chunks once for each of its positions, so the total is held to the
// number of chunks in the scenario.
void BuildChunkList(const FrameContext&) {
  gChunks.clear();
  const ScenarioRecord& s = Scenario;
  const std::size_t chunkCount = s.QuadChunks.size();
  for (std::size_t v = 0; v < gCells.size(); ++v) {
    const LevelCell& cell = s.Grid.Cells[static_cast<std::size_t>(gCells[v].Cell)];
    if (cell.FirstQuadChunk < 0 || cell.QuadChunkCount <= 0) continue;
    const std::size_t first = static_cast<std::size_t>(cell.FirstQuadChunk);
    const std::size_t last = std::min(first + static_cast<std::size_t>(cell.QuadChunkCount), chunkCount);
    for (std::size_t q = first; q < last && q < (1u << 18); ++q) {
      if (gChunks.size() >= chunkCount) break;
      const QuadChunk& chunk = s.QuadChunks[q];
      // A chunk without a valid texture chunk gets material 0 for its key only; DrawLevelGeometry
      // checks again and does not draw it.
      const std::uint16_t material =
          chunk.TexChunk >= 0 && static_cast<std::size_t>(chunk.TexChunk) < s.TexChunks.size()
              ? s.TexChunks[static_cast<std::size_t>(chunk.TexChunk)].Material
              : 0;
      SortPair p;
      p.IntKey = static_cast<std::int32_t>(
          ChunkSortKey(chunk.GeometrySlot, chunk.TexChunk, material, gCells[v].DistanceSquared));
      // Cell number and chunk index share 32 bits: cell 3 and chunk 5 give 3 * 262144 + 5 =
      // 786437. The loop bound keeps q below 2^18 so that it cannot spill into the cell number.
      p.Value = static_cast<std::int32_t>((v << 18) | q);
      gChunks.push_back(p);
    }
  }
  if (!gChunks.empty()) HeapSortIntPairs(gChunks.data(), static_cast<int>(gChunks.size()));
}

void SetLevelBlend(IDirect3DDevice9* dev, LevelBlend blend) {
  switch (blend) {
    case kLevelOpaque:
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
      break;
    case kLevelAlphaTest:
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
      dev->SetRenderState(D3DRS_ALPHAREF, 128);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      break;
    case kLevelWater:
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      // The source is added unscaled and the background weakened by its alpha, so the water shader
      // has to deliver colours already multiplied by alpha.
      dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
      break;
  }
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// Sets the states both passes start from. DrawScenario calls it at the start of each pass, since
// the objects, sky and shadows of the pass before leave their own states behind.
void SetLevelDeviceState(const FrameContext& f) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  Camera& cam = *f.Cam;
  // A mirrored view reverses the winding of every triangle, so the opposite side must be culled.
  dev->SetRenderState(D3DRS_CULLMODE, f.Mirror ? D3DCULL_CW : D3DCULL_CCW);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, FogColour());
  DWORD density;
  // The device takes the fog density as the bit pattern of a float in a DWORD; a numeric
  // conversion would turn small densities into 0.
  std::memcpy(&density, &FogDensity, sizeof density);
  dev->SetRenderState(D3DRS_FOGDENSITY, density);
  const float c31[4] = {2.718282f, 0.0f, 0.0f, FogDensity};
  dev->SetVertexShaderConstantF(31, c31, 1);
  BuildProjectionMatrix(cam.Projection, cam, false);
  SetSceneCamera(cam);
}

// The level geometry of one pass (0 first, 1 second).
void DrawLevelGeometry(const FrameContext& f, int pass) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const ScenarioRecord& s = Scenario;
  if (gChunks.empty() || !s.IndexBuffer) return;
  dev->SetVertexDeclaration(VertexDeclarations[0]);
  dev->SetVertexShader(LevelVertexShader);
  dev->SetIndices(s.IndexBuffer);
  // The scene's own cube map is preferred, and the device's first reflection cube serves when
  // there is none.
  IDirect3DCubeTexture9* cube = SceneEnvironmentCube ? SceneEnvironmentCube : GraphicsDevice.ReflectionCubes[0];
  dev->SetTexture(9, cube);
  // No real cell, slot, anisotropy or kind is -1, so the first chunk drawn binds everything. From
  // then on only changes reach the device, which pays off because the list is sorted by state.
  int lastCell = -1, lastSlot = -1, lastAniso = -1, lastKind = -1;
  bool sentA = false, sentB = false;
  std::uint32_t lastIdA = 0, lastIdB = 0;
  LevelKindState state;
  const std::size_t triangleTotal = s.Indices.size() / 3;
  const int setting = ConfigSettings.AnisotropicFilter;
  const int configured = static_cast<int>(GraphicsDevice.MaxAnisotropy);
  for (const SortPair& item : gChunks) {
    // The unsigned cast matters: from cell 8192 on, the packed value is negative and a signed
    // shift would carry the sign into the cell number.
    const std::size_t v = static_cast<std::uint32_t>(item.Value) >> 18;
    const std::size_t q = static_cast<std::uint32_t>(item.Value) & 0x3ffffu;
    const QuadChunk& chunk = s.QuadChunks[q];
    if (chunk.TexChunk < 0 || static_cast<std::size_t>(chunk.TexChunk) >= s.TexChunks.size()) continue;
    const TexChunk& tc = s.TexChunks[static_cast<std::size_t>(chunk.TexChunk)];
    const int kind = MaterialKindOf(tc.Material);
    // Each kind belongs to one pass, so across the two passes a chunk is drawn once at most.
    if (IsSecondPassKind(kind) != (pass == 1)) continue;
    if (chunk.GeometrySlot < 0 || chunk.GeometrySlot >= kGeometrySlotCount) continue;
    const GeometrySlot& slot = s.Slots[static_cast<std::size_t>(chunk.GeometrySlot)];
    // The triangle range is checked against the index data before drawing; a chunk that does not
    // fit is left out whole.
    if (!slot.Buffer || chunk.FirstTriangle < 0 || chunk.TriangleCount <= 0 ||
        static_cast<std::size_t>(chunk.FirstTriangle) + static_cast<std::size_t>(chunk.TriangleCount) > triangleTotal)
      continue;
    const VisibleCell& cell = gCells[v];
    if (static_cast<int>(v) != lastCell) {
      // The cell's shift goes to the vertex shader, which lets a repeated border cell use the same
      // vertices at another place.
      const float c25[4] = {cell.ShiftX, 0.0f, cell.ShiftZ, 0.0f};
      dev->SetVertexShaderConstantF(25, c25, 1);
      lastCell = static_cast<int>(v);
    }
    if (chunk.GeometrySlot != lastSlot) {
      dev->SetStreamSource(0, slot.Buffer, 0, sizeof(LevelVertex));
      lastSlot = chunk.GeometrySlot;
    }
    const int aniso = LevelAnisotropy(f.Reflection, setting, configured, cell.DistanceSquared);
    if (aniso != lastAniso) {
      for (DWORD sampler = 0; sampler < 10; ++sampler)
        dev->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(aniso));
      lastAniso = aniso;
    }
    if (kind != lastKind) {
      // Passing the current state in lets an unknown kind inherit it.
      state = LevelMaterialKind(kind, state);
      SetSrgbMask(state.Blend == kLevelWater ? 0x10000u : 0x10255u);
      if (state.Shader >= 0 && state.Shader < kLevelShaderKindCount)
        dev->SetPixelShader(LevelPixelShaders[state.Shader]);
      SetLevelBlend(dev, state.Blend);
      if (state.Blend == kLevelWater) {
        // The water's drift: three bump layers moving at their own speeds.
        const float t = AnimationClock;
        // Each offset keeps only its fraction, so it stays small and exact however long the clock
        // has run.
        const float c14[4] = {std::fmod(0.011f * t, 1.0f), std::fmod(0.007f * t, 1.0f),
                              std::fmod(-0.009f * t, 1.0f), std::fmod(0.013f * t, 1.0f)};
        dev->SetPixelShaderConstantF(14, c14, 1);
      }
      lastKind = kind;
    }
    // Stages 0, 2 and 4 take textures 0, 1 and 2 of the chunk. A texture number beyond the table
    // binds null instead of reading past its end.
    for (int stage = 0; stage <= 4; stage += 2) {
      if (!(state.StageMask & (1u << stage))) continue;
      const std::uint16_t t = tc.Textures[stage / 2];
      IDirect3DTexture9* tex = t < kMaxLevelTextures ? s.LevelTextures[t] : nullptr;
      dev->SetTexture(static_cast<DWORD>(stage), tex);
      const bool vegetation = t < kMaxLevelTextures && (s.TextureFlags[t] & kTextureVegetation);
      dev->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
      // Clamping the vertical direction keeps the filter from blending the bottom row of a plant's
      // texture into its top edge, while horizontally the texture still repeats.
      dev->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSV,
                           vegetation ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
    }
    // The separate sent flag is needed because an id of 0 may be a real one and would otherwise
    // match the starting value of lastIdA.
    if (state.ColourSets >= 1 && (!sentA || tc.IdA != lastIdA)) {
      dev->SetPixelShaderConstantF(12, tc.ColoursA, 1);
      sentA = true;
      lastIdA = tc.IdA;
    }
    if (state.ColourSets >= 2 && (!sentB || tc.IdB != lastIdB)) {
      dev->SetPixelShaderConstantF(13, tc.ColoursB, 1);
      sentB = true;
      lastIdB = tc.IdB;
    }
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(slot.VertexCount),
                              static_cast<UINT>(chunk.FirstTriangle * 3), static_cast<UINT>(chunk.TriangleCount));
    ++ScenarioDrawStatistics.LevelDrawCalls;
    ScenarioDrawStatistics.LevelTriangles += chunk.TriangleCount;
  }
  // Colour conversion, blending and the stage textures are put back so that the sky and objects
  // that follow do not inherit them.
  SetSrgbMask(0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  for (DWORD stage = 0; stage <= 4; stage += 2) dev->SetTexture(stage, nullptr);
}

// Clears depth, and stencil where the device has it, because asking to clear a missing stencil
// buffer makes the whole call fail. A reflection leaves the colour uncleared and, when there is a
// sky texture, covers the viewport with it.
void ClearView(const FrameContext& f) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  DWORD flags = D3DCLEAR_ZBUFFER | (GraphicsDevice.HasStencil ? D3DCLEAR_STENCIL : 0);
  if (!f.Reflection) flags |= D3DCLEAR_TARGET;
  dev->Clear(0, nullptr, flags, FogColour(), 1.0f, 0);
  if (f.Reflection && Scenario.SkyTexture) {
    // A screen quad with the sky texture behind everything.
    const Camera& c = *f.Cam;
    // The member order must match kQuadVertexFVF, since the device reads these vertices as raw
    // memory.
    struct V {
      float x, y, z, rhw;
      std::uint32_t diffuse, specular;
      float u, v;
    };
    // Direct3D 9 puts pixel centres on whole coordinates, so moving the quad by half a pixel lines
    // up texels and pixels.
    const float x0 = c.ViewportX - 0.5f, y0 = c.ViewportY - 0.5f;
    const float x1 = x0 + c.ViewportWidth, y1 = y0 + c.ViewportHeight;
    const V quad[4] = {{x0, y0, 1, 1, 0xffffffffu, 0, 0, 0},
                       {x1, y0, 1, 1, 0xffffffffu, 0, 1, 0},
                       {x0, y1, 1, 1, 0xffffffffu, 0, 0, 1},
                       {x1, y1, 1, 1, 0xffffffffu, 0, 1, 1}};
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, Scenario.SkyTexture);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Without depth test and depth writes the quad leaves the cleared depth alone, so everything
    // drawn later covers it. Fog stays off afterwards until SetLevelDeviceState turns it on again.
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetFVF(kQuadVertexFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetTexture(0, nullptr);
  }
}

// ---- object list

int ObjectType(int tag, int index) {
  if (tag == kTagPlacement) {
    const LevelObject* o = ObjectAt(Scenario.Placements[static_cast<std::size_t>(index)].Object);
    return o ? o->Type : -1;
  }
  if (tag == kTagTrackObject) {
    const LevelObject* o = ObjectAt(Tracks.Objects[static_cast<std::size_t>(index)].ObjectIndex);
    return o ? o->Type : -1;
  }
  return -1;
}

// Adds one entry, or returns false when the list is full. The log line is written for the first
// overflow only, so a crowded track does not fill the log in every frame.
bool PushObject(int distance, int tag, int index) {
  if (gSortList.size() >= static_cast<std::size_t>(kObjectSortCapacity)) {
    if (!gCapacityLogged) {
      WorldLog("DrawScenario: the object list is full (%d entries); further objects are left out",
               kObjectSortCapacity);
      gCapacityLogged = true;
    }
    return false;
  }
  SortPair p;
  p.IntKey = distance;
  p.Value = TaggedIndex(tag, index);
  gSortList.push_back(p);
  return true;
}

int DistanceKey(const Triple& a, const Triple& b) {
  const float d = (a - b).Length();
  // Converting a float too large for int is undefined, so the distance is limited first. One that
  // is not finite becomes 2000000000 and sorts to the far end.
  return std::isfinite(d) ? static_cast<int>(std::min(d, 2.0e9f)) : 2000000000;
}

void QueuePickups(const FrameContext& f) {
  struct PickupKind {
    int Type;
    float F;
  };
  // The order must match RaceModels.Pickups, because k indexes both. F is how far along the box's
  // z extent the model sits.
  static constexpr PickupKind kKinds[4] = {{7, 0.66f}, {15, 0.33f}, {8, 0.5f}, {13, 0.5f}};
  const float t = f.Time;
  Matrix3 spin;
  LookAtMatrix3(spin, std::sin(RaceTime), 0.0f, std::cos(RaceTime));
  int guard = 0;
  // The guard ends the walk soon after Count nodes, so a list whose links form a loop cannot hang
  // the frame.
  for (const TriggerBoxNode* n = TriggerBoxList.Head; n && guard <= TriggerBoxList.Count; n = n->Next, ++guard) {
    const TriggerBox& b = n->Box;
    for (int k = 0; k < 4; ++k) {
      if (b.Type != kKinds[k].Type) continue;
      const int model = RaceModels.Pickups[k];
      if (model < 0) continue;
      if ((k == 0 || k == 1) && RaceSetup.HidePickups) continue;
      if (k == 2 && !(RaceSetup.BoostAmount > 0.0f)) continue;
      // The point is measured from the box's origin along its own axes: half the x extent, 0.3 of
      // the y extent and F of the z extent, so it follows a rotated box.
      const Triple p = b.Origin + b.Axes.Column(0) * (0.5f * b.Extents.x) + b.Axes.Column(1) * (0.3f * b.Extents.y) +
                       b.Axes.Column(2) * (kKinds[k].F * b.Extents.z);
      const Matrix3 o = b.Axes * spin;
      QueueModelInstanceSimple(5, p.x, p.y, p.z, 1.5f, o, model, 0.0f, 0.0f, nullptr, 0);
    }
  }
  (void)t;
}

void QueueBlinkingLights(const FrameContext& f) {
  const ScenarioRecord& s = Scenario;
  for (const VisibleCell& v : gCells) {
    if (v.ShiftX != 0.0f || v.ShiftZ != 0.0f) continue;  // the cell's own lights, once
    const LevelCell& cell = s.Grid.Cells[static_cast<std::size_t>(v.Cell)];
    const std::size_t first = cell.FirstLight;
    const std::size_t last = std::min<std::size_t>(first + cell.LightCount, s.Lights.size());
    for (std::size_t i = first; i < last; ++i) {
      const LevelLight& l = s.Lights[i];
      if (l.Kind != kLightBlinkingFlare) continue;
      const float t = f.Time - l.Phase;
      // A flare has a cycle of one time unit, moved by its phase. With OnFraction 0.25 it is lit
      // for the first quarter of each unit. Using floor keeps the fraction positive when the time
      // is still before the phase.
      if (t - std::floor(t) >= l.OnFraction) continue;
      RaceLinks.QueueFlare(kFlareOwnerViewport, 3, l.Position.x, l.Position.y, l.Position.z, l.Transform[2][0],
                           l.Transform[2][1], l.Transform[2][2], static_cast<float>(l.FlareParameter), l.Colour);
    }
  }
}

// The training guide: the racing line's marker on the 48 points ahead of the player's car.
void DrawTrainingGuide(const FrameContext& f) {
  // The markers are drawn at once and not queued, so the model drawing must already have begun, as
  // DrawScenario sees to.
  const int model = RaceModels.IdealLine;
  if (RaceType != 2 || f.Replay || RaceFlags.TestCentre || !RaceSetup.TrainingGuide || f.Reflection || f.Mirror ||
      Tracks.PointCount <= 0 || !ModelAtIndex(model) || PlayerCarIndex < 0 || PlayerCarIndex >= kMaxCars)
    return;
  const int count = std::min(Tracks.PointCount, static_cast<int>(Tracks.Points.size()));
  int point = Cars[PlayerCarIndex].Track.PointIndex;
  for (int k = 0; k < 48; ++k) {
    ++point;
    // On a closed track the markers run on from point 0, on an open one they end at the last
    // point.
    if (point >= count) {
      if (!Tracks.Closed) break;
      point = 0;
    }
    if (point < 0) point = 0;
    const TrackPoint& tp = Tracks.Points[static_cast<std::size_t>(point)];
    // The offset moves the marker sideways from the track point onto the racing line.
    const Triple p = tp.Position + tp.Orientation.Column(0) * tp.RacingLineOffset;
    DrawModelInstance(tp.Orientation, p.x, p.y, p.z, 1.0f, model, 0.0f, 0.0f, nullptr, nullptr, 0, 3, false, 1.0f,
                      false);
  }
}

// Checkpoint races: a turning, bobbing arrow above the checkpoint the camera's car makes for.
void QueueNextCheckpointMarker(const FrameContext& f) {
  if (RaceType != 5 || !RaceSetup.NextCheckpointMarker) return;
  const int car = CameraCarIndex;
  if (car < 0 || car >= CarCount || car >= kMaxCars) return;
  const CarRecord& c = Cars[car];
  if (c.Status & kCarStatusNoDrive) return;
  // Widened to 64 bits so that adding one cannot overflow, whatever the counter holds.
  const std::int64_t next = static_cast<std::int64_t>(c.CheckpointCounter) + 1;
  if (next < 0 || next >= static_cast<std::int64_t>(Tracks.Checkpoints.size())) return;
  const Checkpoint& cp = Tracks.Checkpoints[static_cast<std::size_t>(next)];
  if (!cp.Shown) return;
  const int model = RaceModels.CheckpointArrowModel;
  if (!ModelAtIndex(model)) return;
  const float a = 2.0f * f.Time;
  const MoxModel* own = ModelAtIndex(cp.ModelIndex);
  const float h = NextCheckpointMarkerHeight(own != nullptr, own ? own->BoxMax[1] : 0.0f, cp.Orientation[1][1], a);
  // The arrow goes into the model list, so this must run before GatherObjects empties that list
  // into the sort list.
  QueueModelInstance(nullptr, model, cp.Position.x, cp.Position.y + h, cp.Position.z, 0.4f, HeadingMatrix(a), 0.0f,
                     0.0f, nullptr, 0, 5, 0);
}

// Collects everything the view may draw as distance and tagged index, then sorts it nearest first.
// Each reference is checked before its entry is pushed, and BudgetObjects and DrawEntry rely on
// that when they look up the level object without a null test.
void GatherObjects(const FrameContext& f) {
  const ScenarioRecord& s = Scenario;
  const Triple cam = f.Cam->Position;
  gSortList.clear();
  const float nearLoose = f.HHeim ? 2700.0f : 700.0f, farLoose = f.HHeim ? 4500.0f : 1200.0f;
  // Limit for placements and track objects together. The cells come nearest first, so reaching it
  // loses the farther cells. Checkpoints, arrows and queued models are added afterwards, bounded
  // only by the capacity of the list.
  std::size_t stopAt = 3000;
  if (f.Reflection)
    stopAt = 400;
  else if (f.Level == 2)
    stopAt = 1000;
  else if (f.Stadt || f.Level == 1)
    stopAt = 1500;
  for (const VisibleCell& v : gCells) {
    // A border cell standing in for candidates outside the grid repeats only
    // its ground: its objects are gathered once, from the cell itself.
    if (v.ShiftX != 0.0f || v.ShiftZ != 0.0f) continue;
    const LevelCell& cell = s.Grid.Cells[static_cast<std::size_t>(v.Cell)];
    const std::size_t pFirst = cell.FirstPlacement;
    const std::size_t pLast = std::min<std::size_t>(pFirst + cell.PlacementCount, s.Placements.size());
    for (std::size_t i = pFirst; i < pLast && gSortList.size() < stopAt; ++i) {
      const ObjectPlacement& p = s.Placements[i];
      const LevelObject* o = ObjectAt(p.Object);
      // Static batches are the one type allowed without a model, since their geometry lies in the
      // merged buffers.
      if (p.Removed || !o || (o->ModelIndex < 0 && o->Type != kObjectTypeStaticBatch)) continue;
      const int d = DistanceKey(p.Position, cam);
      // Loose objects end early: at 700, or at 1200 when their kind is not negative, and at 2700
      // and 4500 on the long-sight track.
      if (o->Type == 5 && d > (o->Kind < 0 ? nearLoose : farLoose)) continue;
      if (f.Reflection && d > 1000) continue;
      PushObject(d, kTagPlacement, static_cast<int>(i));
    }
    const std::size_t tFirst = cell.FirstTrackObject;
    const std::size_t tLast = std::min<std::size_t>(tFirst + cell.TrackObjectCount, Tracks.Objects.size());
    for (std::size_t i = tFirst; i < tLast && gSortList.size() < stopAt; ++i) {
      const TrackObject& t = Tracks.Objects[i];
      const LevelObject* o = ObjectAt(t.ObjectIndex);
      if (t.Removed || !o || o->ModelIndex < 0) continue;
      const int d = DistanceKey(t.Position, cam);
      if (o->Type == 5 && d > (o->Kind < 0 ? nearLoose : farLoose)) continue;
      if (f.Reflection && d > 1000) continue;
      PushObject(d, kTagTrackObject, static_cast<int>(i));
    }
  }
  // Checkpoints of the waypoint and checkpoint races.
  if (RaceType == 3 || RaceType == 4 || RaceType == 5 || RaceType == 9) {
    for (std::size_t i = 0; i < Tracks.Checkpoints.size() && i <= 0xffff; ++i)
      PushObject(DistanceKey(Tracks.Checkpoints[i].Position, cam), kTagCheckpoint, static_cast<int>(i));
  }
  // The arrow boards of the zones running for the camera's car.
  if (!f.Replay && !f.Reflection && !f.Mirror && CameraCarIndex >= 0 && CameraCarIndex < 8 &&
      ModelAtIndex(RaceModels.TrackArrowModel)) {
    const int car = CameraCarIndex;
    for (const TrackZone& z : Tracks.Zones) {
      // Each car owns four bits of the zone's state, and the highest of its four marks the zone as
      // running: bit 3 for car 0, bit 11 for car 2. That is why the car index must stay below 8.
      if (!((z.State >> (4 * car)) & 8u)) continue;
      const std::size_t last = std::min<std::size_t>(std::size_t{z.FirstArrow} + z.ArrowCount, Tracks.Arrows.size());
      for (std::size_t i = z.FirstArrow; i < last && i <= 0xffff; ++i) {
        const TrackArrow& a = Tracks.Arrows[i];
        if (TrackArrowShown(a, z, car, cam)) PushObject(DistanceKey(a.Position, cam), kTagArrow, static_cast<int>(i));
      }
    }
  }
  // The finish band where no start signal stands.
  if (s.StartSignalModel < 0 && RaceType != 17) {
    const int point = Tracks.ValidLast >= 0 ? Tracks.ValidLast : Tracks.ValidFirst;
    if (point >= 0 && point < Tracks.PointCount && static_cast<std::size_t>(point) < Tracks.Points.size())
      PushObject(DistanceKey(Tracks.Points[static_cast<std::size_t>(point)].Position, cam), kTagFinishBand, 0);
  }
  // Pickups join the model list here, just before it is read.
  QueuePickups(f);
  const int queued = std::clamp(ModelDrawList.Count, 0, kModelDrawListCapacity);
  for (int i = 0; i < queued; ++i) PushObject(std::max(ModelDrawList.Entries[i].CameraDistance, 0), kTagModelInstance, i);
  // Only the count is reset. The sort list still points at the entries and both passes read them,
  // so no other model may be queued until the second pass has drawn its objects.
  ModelDrawList.Count = 0;
  if (!gSortList.empty()) HeapSortIntPairs(gSortList.data(), static_cast<int>(gSortList.size()));
}

// Gives each gathered object a class and triangle count, runs the budgets and cuts the list to its
// cap. The result in gObjects serves both passes.
void BudgetObjects(const FrameContext& f) {
  const ScenarioRecord& s = Scenario;
  gObjects.clear();
  for (const SortPair& p : gSortList) {
    BudgetEntry e;
    e.Pair = p;
    const int tag = TagOf(p.Value), index = IndexOf(p.Value);
    if (tag == kTagPlacement || tag == kTagTrackObject) {
      const int model = tag == kTagPlacement ? ObjectAt(s.Placements[static_cast<std::size_t>(index)].Object)->ModelIndex
                                             : ObjectAt(Tracks.Objects[static_cast<std::size_t>(index)].ObjectIndex)->ModelIndex;
      const int type = ObjectType(tag, index);
      const MoxModel* m = ModelAtIndex(model);
      const int faces = m ? m->FaceCount : 0;
      if (type == kObjectTypeTree) {
        e.Class = kBudgetTree;
        if (model >= 0 && model < kMaxTreeModels) {
          const TreeType& t = TreeTypes[model];
          // A tree is charged with one trunk mesh and one leaf order as an estimate, whatever
          // detail is later drawn.
          e.Triangles = t.Trunk[1].TriangleCount + t.Leaves[0].TrianglesPerOrder;
        }
      } else if (type == 6) {
        e.Class = kBudgetVegetation;
        e.Triangles = faces;
      } else if (tag == kTagPlacement && (type == 3 || type == 8)) {
        // For placements of these types the count comes from the merged range and not from a
        // model, and 0 when the placement has no range.
        e.Class = kBudgetBatch;
        e.Triangles = static_cast<std::size_t>(index) < s.BatchRanges.size()
                          ? std::max(s.BatchRanges[static_cast<std::size_t>(index)].TriangleCount, 0)
                          : 0;
      } else if (type == 5) {
        e.Class = kBudgetLoose;
        e.Triangles = faces;
      } else {
        e.Class = kBudgetOther;
        e.Triangles = faces;
      }
    }
    if (tag == kTagArrow) {
      e.Class = kBudgetArrow;
      const MoxModel* m = ModelAtIndex(RaceModels.TrackArrowModel);
      e.Triangles = m ? m->FaceCount : 0;
    }
    gObjects.push_back(e);
  }
  const bool inZone = CameraCarIndex >= 0 && CameraCarIndex < CarCount && CameraCarIndex < kMaxCars &&
                      Cars[CameraCarIndex].InTriggerZone16;
  BudgetSettings b;
  // Level 0 gives a weight of 2 and level 2 gives 4, so each triangle costs more as the view level
  // rises. Replays and the long-sight track save one step, but never go below 2.
  b.Weight = std::max(f.Level + 1 + (f.Replay || f.HHeim ? 0 : 1), 2);
  b.TreeBudget = f.Level >= 2 ? 120000 : 500000;
  b.OtherBudget = inZone ? 150000 : 45000;
  // Between 60 entries at level 0 and 40 at level 2, with 20 more while the camera car is in the
  // trigger zone.
  b.OtherMinimumCount = (6 - f.Level) * 10 + (inZone ? 20 : 0);
  b.NearView = f.Reflection || f.Mirror;
  b.FrameTime = RaceFrameTime;
  // Each camera keeps its own tree distances, so a mirror or second viewport does not pull at the
  // fade of the main view. The vegetation pair is shared by all.
  TreeFade.Start = f.Cam->TreeFadeStart;
  TreeFade.End = f.Cam->TreeFadeEnd;
  ApplyObjectBudgets(gObjects, b, TreeFade, VegetationFade);
  f.Cam->TreeFadeStart = TreeFade.Start;
  f.Cam->TreeFadeEnd = TreeFade.End;
  const std::size_t cap = static_cast<std::size_t>(ObjectListCap(f.Reflection, f.HHeim, f.Stadt, f.Level));
  // The list is still sorted nearest first, so cutting its end removes the farthest objects.
  if (gObjects.size() > cap) gObjects.resize(cap);
  gSkip.assign(gObjects.size(), 0);
  ScenarioDrawStatistics.Objects = static_cast<std::int32_t>(gObjects.size());
}

// Draws the trunks in one run, nearest first, ahead of the other objects. Leaves come later in the
// second pass, and a tree whose trunk call returns 0 is marked so that its leaves are left out
// too.
void DrawTrunks() {
  LastTreeType = -1;
  bool drew = false;
  for (std::size_t i = 0; i < gObjects.size(); ++i) {
    const int tag = TagOf(gObjects[i].Pair.Value), index = IndexOf(gObjects[i].Pair.Value);
    if ((tag != kTagPlacement && tag != kTagTrackObject) || ObjectType(tag, index) != kObjectTypeTree) continue;
    int r;
    if (tag == kTagPlacement) {
      const ObjectPlacement& p = Scenario.Placements[static_cast<std::size_t>(index)];
      r = DrawTreeTrunk(HeadingMatrix(p.Angle), p.Position.x, p.Position.y, p.Position.z, p.Scale,
                        ObjectAt(p.Object)->ModelIndex, static_cast<float>(p.Darkening));
    } else {
      const TrackObject& t = Tracks.Objects[static_cast<std::size_t>(index)];
      r = DrawTreeTrunk(t.Orientation, t.Position.x, t.Position.y, t.Position.z, t.Scale,
                        ObjectAt(t.ObjectIndex)->ModelIndex, static_cast<float>(t.Shade));
    }
    if (r == 0)
      gSkip[i] = 1;
    else
      drew = true;
  }
  // Forgets the remembered tree type, so that the next tree drawing binds its state afresh.
  LastTreeType = -1;
  if (drew) GraphicsDevice.Device->SetRenderState(D3DRS_WRAP0, 0);
}

Matrix3 SwayMatrix(const ObjectPlacement& p, int type) {
  const float T = AnimationClock;
  // The fraction of the position sets the speed, so neighbouring plants do not move in step. At x
  // = 10.5 it is (0.5 + 3) * 0.7 = 2.45 radians per clock unit. The lean stays within 0.06 and
  // 0.08 radians, and within 30 percent of that for type 6.
  float s1 = 0.06f * ReducedSin((Remainder(p.Position.x, 1.0f) + 3.0f) * 0.7f * T);
  float s2 = 0.08f * ReducedSin((Remainder(p.Position.z, 1.0f) + 3.0f) * T);
  if (type == 6) {
    s1 *= 0.3f;
    s2 *= 0.3f;
  }
  Matrix3 m;
  EulerToMatrix3(m, s1, p.Angle, s2);
  return m;
}

// Whether the model drawing's shader, declaration and states are bound: the
// trees, static batches and the finish band bind their own.
bool gModelStateBound = false;

// Draws a model, first binding the model drawing's states again when
// something else was drawn since.
void DrawModel(const Matrix3& rotation, float x, float y, float z, float scale, int model, float darkening,
               float blendWeight, const float* light, const NodeState* nodeAngles, int node, int flareList,
               float opacity, bool glass) {
  if (!gModelStateBound) {
    BeginModelDrawing();
    gModelStateBound = true;
  }
  DrawModelInstance(rotation, x, y, z, scale, model, darkening, blendWeight, light, nodeAngles, node, flareList,
                    false, opacity, glass);
}

// A checkpoint or waypoint by the race type and marker mode.
void DrawCheckpoint(const FrameContext& f, int index) {
  const ScenarioRecord& s = Scenario;
  const Checkpoint& c = Tracks.Checkpoints[static_cast<std::size_t>(index)];
  const float S = s.MarkerMode == 1 && RaceSetup.MarkerSize > 0.0f ? RaceSetup.MarkerSize : 1.0f;
  const float dark = static_cast<float>(c.Word);
  const bool waypoints = RaceType == 3 || RaceType == 4;
  if (waypoints) {
    // Fade is also the opacity: a waypoint at zero or below is gone, and values above 1 draw as
    // fully opaque.
    if (!(c.Fade > 0.0f)) return;
    const float opacity = std::min(c.Fade, 1.0f);
    const int last = static_cast<int>(Tracks.Checkpoints.size()) - 1;
    // The first waypoint is a gate in every marker mode, the last one only in mode 0.
    const bool gate = index == 0 || (index == last && s.MarkerMode == 0);
    const MoxModel* m = ModelAtIndex(c.ModelIndex);
    if (gate) {
      if (!m) return;
      // Two copies whose outer edges lie 40 units either side of the point.
      const Triple axis = c.Orientation.Column(0);
      // With a box from -20 to 20 the left copy moves by -20 and the right one by +20, which puts
      // their outer edges at -40 and 40.
      const Triple left = c.Position + axis * (-40.0f - m->BoxMin[0]);
      const Triple right = c.Position + axis * (40.0f - m->BoxMax[0]);
      DrawModel(c.Orientation, left.x, left.y, left.z, S, c.ModelIndex, dark, 0, nullptr, nullptr, 0, 0, opacity,
                false);
      DrawModel(c.Orientation, right.x, right.y, right.z, S, c.ModelIndex, dark, 0, nullptr, nullptr, 0, 0, opacity,
                false);
      return;
    }
    if (s.MarkerMode != 4 && s.MarkerMode != 5 && m)
      DrawModel(c.Orientation, c.Position.x, c.Position.y, c.Position.z, S, c.ModelIndex, dark, 0, nullptr, nullptr,
                0, 0, opacity, false);
    if (s.WaypointModel >= 0)
      DrawModel(HeadingMatrix(f.Time), c.Position.x, c.Position.y, c.Position.z, 10.0f, s.WaypointModel, dark, 0,
                nullptr, nullptr, 0, 0, opacity, false);
    return;
  }
  // From here on it is a checkpoint race, where hidden checkpoints and those without a model draw
  // nothing.
  if (c.ModelIndex < 0 || !c.Shown) return;
  if (s.MarkerMode == 2) {
    DrawModel(c.Orientation, c.Position.x, c.Position.y, c.Position.z, S, c.ModelIndex, dark, 0, nullptr, nullptr, 0,
              0, 1.0f, false);
    return;
  }
  // At the track point of its row, across the road.
  if (index >= kCheckpointRows) return;
  const int point = CheckpointTable[index].TrackPoint;
  if (point < 0 || static_cast<std::size_t>(point) >= Tracks.Points.size()) return;
  const TrackPoint& tp = Tracks.Points[static_cast<std::size_t>(point)];
  const float left = static_cast<float>(tp.LeftLimit), right = static_cast<float>(tp.RightLimit);
  const Triple axis = c.Orientation.Column(0);
  // The limits are in tenths of a unit, so half their sum times 0.1 is the middle of the road.
  // Limits of -60 and 80 move the marker 1 unit to the side; it also stands 1 unit above the track
  // point.
  const Triple p = tp.Position + axis * ((left + right) * 0.05f) + Triple(0, 1, 0);
  Matrix3 o = c.Orientation;
  // Scaling the columns stretches the model along its own axes. The same limits give a width of 14
  // and a factor of 14 / 41, about 0.34, across the road; the other two axes grow fourfold.
  o.SetColumn(0, c.Orientation.Column(0) * ((right - left) * 0.1f / 41.0f));
  o.SetColumn(1, c.Orientation.Column(1) * 4.0f);
  o.SetColumn(2, c.Orientation.Column(2) * 4.0f);
  DrawModel(o, p.x, p.y, p.z, S, c.ModelIndex, 0, 0, nullptr, nullptr, 0, 0, 1.0f, false);
}

// Draws one entry for one pass. Static batches belong to the first pass; leaves, arrows and the
// finish band to the second. Models are drawn in both, with ModelPassMode telling the passes
// apart. The two flags carry over what the entry before left bound, so the entries must be visited
// in a single run.
void DrawEntry(const FrameContext& f, std::size_t i, int pass, bool& lastWasBatch, bool& lastWasTree) {
  const ScenarioRecord& s = Scenario;
  const int tag = TagOf(gObjects[i].Pair.Value), index = IndexOf(gObjects[i].Pair.Value);
  const int flares = f.First ? 3 : 0;
  const float d = static_cast<float>(gObjects[i].Pair.IntKey);
  bool batch = false, tree = false;
  const Camera& cam = *f.Cam;
  // Leaves that follow another kind of object would find its buffers and
  // programs bound: the tree drawing's cached state is dropped before them.
  const auto drawLeaves = [&](const Matrix3& o, const Triple& x, float scale, int type, float dark) {
    if (!lastWasTree) LastTreeType = -1;
    DrawTreeLeaves(o, x.x, x.y, x.z, scale, type, dark);
    tree = true;
  };
  switch (tag) {
    case kTagPlacement: {
      const ObjectPlacement& p = s.Placements[static_cast<std::size_t>(index)];
      const LevelObject* o = ObjectAt(p.Object);
      const float dark = static_cast<float>(p.Darkening);
      const Triple& x = p.Position;
      switch (o->Type) {
        case kObjectTypeStaticBatch:
          if (pass == 0) {
            // A batch that draws nothing has not touched the device, so a run of batches continues
            // across it and the next one may still skip the setup.
            batch = DrawStaticBatchPlacement(index, lastWasBatch ? 1 : 0) || lastWasBatch;
            if (batch) gModelStateBound = false;
          }
          break;
        case 4:
        case 6: {
          float opacity = 1.0f;
          // Opacity falls evenly between Start and End: with 2000 and 2500, an object at 2250 gets
          // 0.5. Testing that End is greater avoids a division by zero.
          if (d > VegetationFade.Start && VegetationFade.End > VegetationFade.Start)
            opacity = std::max(0.0f, 1.0f - (d - VegetationFade.Start) / (VegetationFade.End - VegetationFade.Start));
          DrawModel(SwayMatrix(p, o->Type), x.x, x.y, x.z, p.Scale, o->ModelIndex, dark, 0, nullptr, nullptr,
                            0, flares, opacity, false);
          break;
        }
        case 7: {
          MoxModel* m = ModelAtIndex(o->ModelIndex);
          // The pose below has exactly two entries, one per node, so a model with any other number
          // of nodes is not drawn.
          if (!m || m->Nodes.size() != 2) break;
          const float T = AnimationClock;
          for (ModelNode& n : m->Nodes) n.Values[3] = 1;
          NodeState angles[2];
          // The first node swings up to 0.3 radians either way and the second turns steadily. Both
          // speeds come from the position, so no two placements need move alike.
          angles[0].Angles[1] = 0.3f * ReducedSin((Remainder(std::fabs(x.z), 2.0f) + 2.0f) * 0.1f * T);
          angles[1].Angles[2] = -std::fmod((Remainder(std::fabs(x.x), 2.0f) + 2.0f) * T, 6.2832f);
          DrawModel(HeadingMatrix(p.Angle), x.x, x.y, x.z, p.Scale, o->ModelIndex, dark, 0, nullptr, angles,
                            0, flares, 1.0f, false);
          break;
        }
        case 8: {
          Matrix3 m = HeadingMatrix(p.Angle);
          const float roll = 0.24f * ReducedSin((Remainder(x.x + x.z, 1.5f) + 3.0f) * AnimationClock);
          // The heading is replaced by a matrix turned to the camera, rolled by up to 0.24 radians
          // so that the flat model seems to sway.
          FaceCameraMatrixRolled(cam, m, x.x, x.y, x.z, roll);
          DrawModel(m, x.x, x.y, x.z, p.Scale, o->ModelIndex, dark, 0, nullptr, nullptr, 0, flares, 1.0f, false);
          break;
        }
        case kObjectTypeTree:
          if (pass == 1) drawLeaves(HeadingMatrix(p.Angle), x, p.Scale, o->ModelIndex, dark);
          break;
        default:
          DrawModel(HeadingMatrix(p.Angle), x.x, x.y, x.z, p.Scale, o->ModelIndex, dark, 0, nullptr, nullptr,
                            0, flares, 1.0f, false);

          break;
      }
      break;
    }
    case kTagTrackObject: {
      const TrackObject& t = Tracks.Objects[static_cast<std::size_t>(index)];
      const LevelObject* o = ObjectAt(t.ObjectIndex);
      const float dark = static_cast<float>(t.Shade);
      const Triple& x = t.Position;
      if (o->Type == kObjectTypeTree) {
        if (pass == 1) drawLeaves(t.Orientation, x, t.Scale, o->ModelIndex, dark);
      } else if (o->Type == 8) {
        Matrix3 m = t.Orientation;
        const float roll = 0.24f * ReducedSin((Remainder(x.x + x.z, 1.5f) + 3.0f) * AnimationClock);
        FaceCameraMatrixRolled(cam, m, x.x, x.y, x.z, roll);
        DrawModel(m, x.x, x.y, x.z, t.Scale, o->ModelIndex, dark, 0, nullptr, nullptr, 0, flares, 1.0f, false);
      } else {
        DrawModel(t.Orientation, x.x, x.y, x.z, t.Scale, o->ModelIndex, dark, 0, nullptr, nullptr, 0, flares, 1.0f, false);
      }
      break;
    }
    case kTagModelInstance: {
      const ModelInstance& m = ModelDrawList.Entries[index];
      const bool glass = m.Option != 0 || m.PieceIndex > 0;
      // Flares are passed on only in the first viewport and only for draw kinds from 3 up.
      DrawModel(m.Orientation, m.X, m.Y, m.Z, m.Scale, m.ModelIndex, m.Shade, m.PoseWeight, m.Light,
                        m.PartData, m.PieceIndex, f.First && m.DrawKind >= 3 ? 3 : 0, 1.0f, glass);
      break;
    }
    case kTagCheckpoint: {
      DrawCheckpoint(f, index);
      break;
    }
    case kTagArrow: {
      if (pass != 1 || static_cast<std::size_t>(index) >= Tracks.Arrows.size()) break;
      const TrackArrow& a = Tracks.Arrows[static_cast<std::size_t>(index)];
      DrawTrackArrows(index, RaceModels.TrackArrowModel, a.Orientation, a.Position.x, a.Position.y, a.Position.z,
                      CameraCarIndex);
      gModelStateBound = false;
      break;
    }
    case kTagFinishBand: {
      if (pass != 1) break;
      const int point = Tracks.ValidLast >= 0 ? Tracks.ValidLast : Tracks.ValidFirst;
      if (point < 0 || static_cast<std::size_t>(point) >= Tracks.Points.size()) break;
      const TrackPoint& tp = Tracks.Points[static_cast<std::size_t>(point)];
      DrawSpriteQuad(tp.Orientation, tp.Position.x, tp.Position.y, tp.Position.z, tp.LeftLimit * 0.1f - 12.5f,
                     tp.RightLimit * 0.1f + 12.5f);
      gModelStateBound = false;
      break;
    }
    default:
      break;
  }
  // Leaves bind their own shaders and buffers, so the next model has to begin the model drawing
  // again.
  if (tree) gModelStateBound = false;
  lastWasTree = tree;
  lastWasBatch = batch;
}

void DrawObjects(const FrameContext& f, int pass) {
  // The model drawing learns the pass from this value, 1 or 2; DrawScenario sets it back to 0
  // after the last pass.
  ModelPassMode = pass + 1;
  gModelStateBound = true;  // BeginModelDrawing ran just before
  if (pass == 0) {
    DrawTrunks();
    // Trunks bind their own state, so the first model after them starts the model drawing again.
    gModelStateBound = false;
  }
  bool lastWasBatch = false, lastWasTree = false;
  // Additive arrows would take the fog colour on; a run of them draws with black fog.
  bool arrowRun = false;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // Walks from the far end to the near one, because blended surfaces must be laid over what stands
  // behind them.
  for (std::size_t k = gObjects.size(); k-- > 0;) {
    if (gSkip[k]) continue;
    const bool arrow = pass == 1 && TagOf(gObjects[k].Pair.Value) == kTagArrow;
    // The fog colour changes only where a run of arrows begins or ends, not for every arrow.
    if (arrow != arrowRun) dev->SetRenderState(D3DRS_FOGCOLOR, arrow ? 0u : FogColour());
    arrowRun = arrow;
    DrawEntry(f, k, pass, lastWasBatch, lastWasTree);
  }
  if (arrowRun) dev->SetRenderState(D3DRS_FOGCOLOR, FogColour());
}

}  // namespace

void DrawScenario(bool firstViewport) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  ScenarioDrawStatistics = ScenarioDrawStats{};
  if (!dev || !CurrentCamera) {
    // Models queued for a view that cannot be drawn are dropped, or they would appear in the next
    // one.
    ModelDrawList.Count = 0;
    return;
  }
  FrameContext f;
  f.Cam = CurrentCamera;
  f.First = firstViewport;
  f.Reflection = f.Cam->Reflection != 0;
  f.Mirror = f.Cam->Mirror != 0;
  f.Replay = ReplayMode != 0;
  f.Stadt = ScenarioIsStadt();
  f.HHeim = ScenarioIsHHeimRing();
  f.Level = ViewLevel();
  f.Time = f.Replay ? ReplayTime : RaceTime;

  // Preparation.
  SceneLightDirection = Scenario.SunDirection;
  // Everything that queues models has to run before GatherObjects, which reads the list once and
  // resets it.
  if (!f.Reflection) QueueMovingObjects();
  if (Scenario.StartSignalModel >= 0) {
    if (Tracks.ValidFirst >= 0) QueueStartGantry(Tracks.ValidFirst, f.First);
    // On a course where start and finish share a track point, a single gantry is queued.
    if (Tracks.ValidLast >= 0 && Tracks.ValidLast != Tracks.ValidFirst) QueueStartGantry(Tracks.ValidLast, f.First);
  }

  // Visible cells and chunks.
  const int range = ViewRangeCells(f.Reflection, f.Level, ViewportCount, RaceSetup.SplitScreen != 0, f.Stadt,
                                   f.Mirror, WeatherRangeCap != 0);
  SelectVisibleCells(Scenario.Grid, *f.Cam, range, f.Reflection, gCells);
  BuildChunkList(f);
  ScenarioDrawStatistics.VisibleCells = static_cast<std::int32_t>(gCells.size());
  ScenarioDrawStatistics.Chunks = static_cast<std::int32_t>(gChunks.size());

  dev->SetViewport(&f.Cam->Viewport);
  ClearView(f);
  for (int pass = 0; pass < 2; ++pass) {
    // Repeated for the second pass because the shadows and objects of the first have changed
    // camera and states.
    SetLevelDeviceState(f);
    // The first pass's level geometry is opaque or alpha-tested and writes
    // its depth: the sky dome, which lies behind all of it, is drawn after it
    // at the far depth and so shades only the pixels where the sky shows.
    // The software renderer pays for every pixel shaded; the picture is the
    // one of the dome drawn first.
    const SkyDomeState sky = pass == 0 ? SkyDomeStateNow() : SkyDomeState{};
    DrawLevelGeometry(f, pass);
    if (pass == 0) DrawSkyDome(&sky);
    if (pass == 0 && !f.Reflection) {
      RaceLinks.DrawSkidMarks(!f.First);
      DrawGrass();
    }
    BeginModelDrawing();
    if (pass == 0) {
      DrawTrainingGuide(f);
      QueueNextCheckpointMarker(f);
      if (RaceType == 17) {
        RaceLinks.DrawGoalMarker();
        BeginModelDrawing();  // the marker ends its own model drawing
      }
      // Restricted to the first viewport so that a flare is not queued again for each further
      // view.
      if (f.First) QueueBlinkingLights(f);
      // The object lists are built once, in the first pass, and reused by the second. This comes
      // after the training guide and the checkpoint marker, so that the queued arrow is included.
      GatherObjects(f);
      BudgetObjects(f);
    }
    if (!gObjects.empty()) DrawObjects(f, pass);
    if (pass == 0) {
      // The last object drawn may have bound its own shaders, and the crash models need those of
      // the model drawing.
      if (!gModelStateBound) BeginModelDrawing();
      DrawCrashModels();
    }
    EndModelDrawing();
    if (pass == 0 && !f.Reflection) {
      // The model drawing may leave other matrices in place, so the camera is set again before the
      // shadows are drawn on the ground.
      SetSceneCamera(*f.Cam);
      DrawCarShadows();
      DrawTrafficShadows();
    }
  }
  ModelPassMode = 0;
  ModelDrawList.Count = 0;
  if (!f.Reflection) DrawRain();
}

// The argument is ignored; the view is drawn as a further viewport, so without flares.
void DrawScenarioForm(int) { DrawScenario(false); }

// Runs only the cell selection and the gathering for a camera, without drawing or budgets, and
// with the range of a single full view. It overwrites the shared cell list and empties the model
// queue. The returned reference is the working list itself, so its contents last only until the
// next gathering or draw.
const std::vector<SortPair>& GatherScenarioObjects(Camera& camera, bool firstViewport) {
  FrameContext f;
  f.Cam = &camera;
  f.First = firstViewport;
  f.Reflection = camera.Reflection != 0;
  f.Mirror = camera.Mirror != 0;
  f.Replay = ReplayMode != 0;
  f.Stadt = ScenarioIsStadt();
  f.HHeim = ScenarioIsHHeimRing();
  f.Level = ViewLevel();
  f.Time = f.Replay ? ReplayTime : RaceTime;
  const int range = ViewRangeCells(f.Reflection, f.Level, 1, false, f.Stadt, f.Mirror, WeatherRangeCap != 0);
  SelectVisibleCells(Scenario.Grid, camera, range, f.Reflection, gCells);
  GatherObjects(f);
  return gSortList;
}
