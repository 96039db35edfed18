/*
 * Keeps explosion debris in two fixed arrays, one to draw and one to replay. AddCrashModel fills
 * both, AgeCrashModels and PruneCrashModels thin them out, and SelectCrashModels rebuilds the
 * active list from the recorded one. Drawing computes the flight from the age, so no position is
 * ever updated.
 */
#include "physics/CrashModels.h"

#include "models/PieceModel.h"
#include "race/state/RaceState.h"

CrashModelLists CrashModels;

void AddCrashModel(int pieceModel, const Triple& position, const Triple& velocity, const Matrix3& orientation,
                   float scale) {
  CrashModelLists& lists = CrashModels;
  // A full active list drops the new model from the recording as well.
  if (lists.ActiveCount >= kMaxActiveCrashModels) return;
  CrashModelEntry entry;
  entry.PieceModel = pieceModel;
  entry.Position = position;
  entry.Velocity = velocity;
  entry.Orientation = orientation;
  entry.Scale = scale;
  entry.Time = 0.0f;
  lists.Active[lists.ActiveCount++] = entry;
  if (lists.RecordedCount < kMaxRecordedCrashModels) {
    // The same entry is reused, but its Time now holds the start on the race clock instead of an
    // age.
    entry.Time = RaceClock;
    lists.Recorded[lists.RecordedCount++] = entry;
  }
}

void AgeCrashModels(float dt) {
  CrashModelLists& lists = CrashModels;
  int kept = 0;
  for (int i = 0; i < lists.ActiveCount; ++i) {
    CrashModelEntry& e = lists.Active[i];
    e.Time += dt;
    if (e.Time >= kCrashModelLife) continue;
    // Survivors slide down over the gaps; kept never passes i, so no unread entry is overwritten.
    if (kept != i) lists.Active[kept] = e;
    ++kept;
  }
  lists.ActiveCount = kept;
}

void PruneCrashModels(float time) {
  CrashModelLists& lists = CrashModels;
  int kept = 0;
  for (int i = 0; i < lists.RecordedCount; ++i) {
    if (lists.Recorded[i].Time + kCrashModelLife < time) continue;
    if (kept != i) lists.Recorded[kept] = lists.Recorded[i];
    ++kept;
  }
  lists.RecordedCount = kept;
}

void SelectCrashModels(float time) {
  CrashModelLists& lists = CrashModels;
  lists.ActiveCount = 0;
  for (int i = 0; i < lists.RecordedCount && lists.ActiveCount < kMaxActiveCrashModels; ++i) {
    const float age = time - lists.Recorded[i].Time;
    // Skips debris not yet started or already gone at the replay time. A start at 10 replayed at
    // 11.5 gets age 1.5.
    if (!(age >= 0.0f && age < kCrashModelLife)) continue;
    CrashModelEntry e = lists.Recorded[i];
    e.Time = age;
    lists.Active[lists.ActiveCount++] = e;
  }
}

float CrashModelAlpha(float age) { return age <= kCrashModelFadeStart ? 1.0f : kCrashModelLife - age; }

void DrawCrashModels() {
  const CrashModelLists& lists = CrashModels;
  for (int i = 0; i < lists.ActiveCount; ++i) {
    const CrashModelEntry& e = lists.Active[i];
    const float a = e.Time;
    // Straight flight without gravity.
    const Triple p = e.Position + e.Velocity * a;
    DrawPieceModel(e.PieceModel, nullptr, e.Orientation, p.x, p.y, p.z, e.Scale, a, CrashModelAlpha(a));
  }
}
