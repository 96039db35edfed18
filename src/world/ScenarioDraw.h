// Drawing the scenario for one viewport: the visible level cells, the level
// geometry by material in two passes, the scenery objects, track objects and
// queued model instances in one distance-sorted list thinned by triangle
// budgets, and the merged static batches.
//
//   per viewport, after the cars, traffic and trailers queued their models:
//     DrawScenario(firstViewport);
//
// The pure pieces (cell choice, sort keys, material table, budgets, the
// static-batch hide) are declared here so that they can be checked alone.
#pragma once
#include "system/Camera.h"
#include "system/Sort.h"
#include "world/Scenario.h"
#include "world/Tracks.h"

#include <cstdint>
#include <vector>

// ----------------------------------------------------------------- cells

constexpr int kMaxVisibleCells = 961;

struct VisibleCell {
  std::int32_t Cell = 0;             // index into the grid
  std::int32_t DistanceSquared = 0;  // in cells
  float ShiftX = 0, ShiftZ = 0;      // units: a candidate outside the grid draws its border cell moved
};

// View range in cells for the view-distance level (0..2) and the view's kind.
int ViewRangeCells(bool reflection, int viewLevel, int viewportCount, bool splitScreen, bool stadt, bool mirror,
                   bool weatherRangeCap);
// The visible cells, nearest first, cut before the cell whose triangles make
// the running sum pass the budget (50000 in reflection views, else 1000000).
void SelectVisibleCells(const LevelGrid& grid, const Camera& camera, int range, bool reflection,
                        std::vector<VisibleCell>& out);

// The chunk sort key: slot, material and the cell's distance.
std::uint32_t ChunkSortKey(int slot, int texChunk, std::uint16_t material, int cellDistanceSquared);
// Maximum anisotropy of the level samplers for a cell.
int LevelAnisotropy(bool reflection, int setting, int configured, int cellDistanceSquared);

// What a material kind binds.
enum LevelBlend : std::uint8_t { kLevelOpaque = 0, kLevelAlphaTest = 1, kLevelWater = 2 };
struct LevelKindState {
  std::uint8_t StageMask = 1;   // bits 0, 2, 4: texture stages used
  std::uint8_t ColourSets = 0;  // 0 none, 1 the first set, 2 both
  LevelBlend Blend = kLevelOpaque;
  std::int32_t Shader = 0;      // level pixel program
};
// Kinds the table does not know take the previous kind's state.
LevelKindState LevelMaterialKind(int kind, const LevelKindState& previous);
// Material kind of a tex chunk's material word.
inline int MaterialKindOf(std::uint16_t material) { return material >> 4; }
// Whether a kind is drawn in the second pass (the water).
inline bool IsSecondPassKind(int kind) { return kind >= 20; }

// ----------------------------------------------------------------- objects

// Tags of the object sort list (bits 16-19 of the value).
enum ObjectTag : std::int32_t {
  kTagPlacement = 1,
  kTagTrackObject = 2,
  kTagModelInstance = 3,
  kTagCheckpoint = 4,
  kTagArrow = 5,
  kTagFinishBand = 6,
};
constexpr int kObjectSortCapacity = 4096;
inline std::int32_t TaggedIndex(int tag, int index) { return (tag << 16) | (index & 0xffff); }
inline int TagOf(std::int32_t value) { return (value >> 16) & 0xf; }
inline int IndexOf(std::int32_t value) { return value & 0xffff; }

// Budget classes.
enum BudgetClass : std::uint8_t {
  kBudgetTree = 0,
  kBudgetVegetation = 1,
  kBudgetBatch = 2,
  kBudgetLoose = 3,
  kBudgetOther = 4,
  kBudgetArrow = 5,
  kBudgetNone = 6,
};
struct BudgetEntry {
  SortPair Pair;  // distance key and tagged index, sorted nearest first
  BudgetClass Class = kBudgetNone;
  std::int32_t Triangles = 0;  // before the weight
};

// A fade pair moved toward the budget's distance with a rate limit.
struct FadePair {
  float Start = 15350.0f;
  float End = 15360.0f;
  float Target = 0;
};
// Moves value toward goal by the rate limit (400 units/s within 400 units,
// faster beyond); a value of 0 or less jumps to the goal.
float MoveFadeValue(float value, float goal, float dt);

struct BudgetSettings {
  std::int32_t Weight = 2;
  std::int32_t TreeBudget = 500000;
  std::int32_t OtherBudget = 45000;
  std::int32_t OtherMinimumCount = 60;
  bool NearView = false;  // reflection or mirror: the pair targets start at 500
  float FrameTime = 0;
};
// Walks the sorted entries nearest first and removes what the budgets drop
// (keeping the order); moves the two fade pairs.
void ApplyObjectBudgets(std::vector<BudgetEntry>& entries, const BudgetSettings& settings, FadePair& trees,
                        FadePair& vegetation);
// The cap on the list after the budgets.
int ObjectListCap(bool reflection, bool hheimRing, bool stadt, int viewLevel);

// Whether an arrow board of a running zone joins the list for the car: its
// radius value is within the zone's run time and its fraction at least the
// zone's phase, and it faces the camera (flag bit 0 admits a camera on the
// positive side of its first axis, bit 1 one on the negative side).
bool TrackArrowShown(const TrackArrow& arrow, const TrackZone& zone, int car, const Triple& camera);

// Height above the next checkpoint of its turning arrow at angle a: the
// larger of 50 and the checkpoint model's top (box maximum y x the middle
// element of the checkpoint's orientation; 50 without a model), bobbing by
// 25 sin(2a).
float NextCheckpointMarkerHeight(bool hasModel, float boxMaxY, float orientationMiddle, float angle);

// ----------------------------------------------------------------- static batches

// The car-contact hide of a merged placement: updates the hit time (-1 not
// hit) from whether a car touches it now and returns the fade (0: hidden).
// The contact test is not run in a replay or within 30 s after a hit.
bool StaticBatchContactTestDue(float hitTime, float raceClock, bool replay);
float StaticBatchFade(float& hitTime, bool contactTested, bool contact, float raceClock, bool replay,
                      float replayTime);

// ----------------------------------------------------------------- drawing

// Vegetation fade pair of the current frame (type-6 opacity).
extern FadePair VegetationFade;
extern FadePair TreeFade;

// Draw statistics of the last DrawScenario (not shown to the user).
struct ScenarioDrawStats {
  std::int32_t LevelDrawCalls = 0;
  std::int32_t LevelTriangles = 0;
  std::int32_t VisibleCells = 0;
  std::int32_t Chunks = 0;
  std::int32_t Objects = 0;
  std::int32_t BatchDrawCalls = 0;
};
extern ScenarioDrawStats ScenarioDrawStatistics;

// Scenario-name rules, set from the current scenario name.
bool ScenarioIsStadt();
bool ScenarioIsHHeimRing();

void DrawScenario(bool firstViewport);
// The first pass's gathering alone: fills the distance-sorted object list for
// the camera (and empties the model draw list into it). For tests and tools.
const std::vector<SortPair>& GatherScenarioObjects(Camera& camera, bool firstViewport);
bool DrawStaticBatchPlacement(int placement, int mode);

// The environment-cube form (argument ignored beyond the first-viewport rule).
void DrawScenarioForm(int form);
