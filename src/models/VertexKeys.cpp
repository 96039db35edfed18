/*
 * Keeps the time-ordered, doubly linked list of a vehicle model's shapes and writes the shape for
 * a given time into the model's vertex buffer, dirt weights and light points. Appending works at
 * the newest end and trimming at the oldest, while playback searches back from the newest. Current
 * remembers which key the model shows, so repeated calls within one key's span do no copying.
 */
#include "models/VertexKeys.h"

#include "models/MoxModel.h"
#include "race/state/RaceState.h"

#include <algorithm>
#include <cstring>
#include <new>

// Times are not compared, so callers must append in ascending order; trimming and playback rely on
// it. The key starts without vertices, which means the undeformed shape until the caller fills it.
VertexKey* AppendVertexKey(VertexKeyTrack& track, float time) {
  auto* key = new (std::nothrow) VertexKey;
  if (!key) return nullptr;
  key->Time = time;
  key->Previous = track.Last;
  if (track.Last)
    track.Last->Next = key;
  else
    track.First = key;
  track.Last = key;
  track.Current = key;
  return key;
}

void TrimVertexKeys(VertexKeyTrack& track, float time) {
  // With keys at 0, 5 and 9 and time 6, the key at 0 is freed and the one at 5 stays, since it
  // still describes the shape at 6.
  while (track.First && track.First->Next && !(track.First->Next->Time > time)) {
    VertexKey* old = track.First;
    track.First = old->Next;
    // The applied key may be among the trimmed ones; it must not dangle.
    if (track.Current == old) track.Current = nullptr;
    delete old;
  }
  // The new oldest key still points back at a freed one, which the backward search in
  // ApplyVertexKeys would follow.
  if (track.First) track.First->Previous = nullptr;
}

void ClearVertexKeys(VertexKeyTrack& track) {
  VertexKey* key = track.First;
  while (key) {
    VertexKey* next = key->Next;
    delete key;
    key = next;
  }
  track.First = track.Last = track.Current = nullptr;
}

void ApplyVertexKeys(VertexKeyTrack& track, float time) {
  // A time before the oldest key ends the search with null, which is shown as the undeformed
  // shape.
  VertexKey* key = track.Last;
  while (key && key->Time > time) key = key->Previous;
  if (key == track.Current) return;
  track.Current = key;
  if (!key || key->Vertices.empty()) {
    RestoreModelVertices(track, false);
    return;
  }
  MoxModel* model = ModelAt(track.ModelIndex);
  if (!model) return;
  // The smaller count wins, so neither the key's values nor the model's vertices are overrun; 700
  // values cover 100 vertices.
  const int count = std::min(model->VertexCount, static_cast<int>(key->Vertices.size() / kVertexKeyValues));
  void* data = nullptr;
  if (model->VertexBuffer && SUCCEEDED(model->VertexBuffer->Lock(0, 0, &data, 0)) && data) {
    auto* out = static_cast<std::uint8_t*>(data);
    // Only position and normal, the first 24 bytes of each vertex, are replaced; the rest of the
    // stride keeps its contents.
    for (int v = 0; v < count; ++v)
      std::memcpy(out + static_cast<std::size_t>(v) * kMoxVertexSize, &key->Vertices[static_cast<std::size_t>(v) * kVertexKeyValues],
                  6 * sizeof(float));
    model->VertexBuffer->Unlock();
    // The shape on show is no longer the loaded one, whoever dented it: a
    // replay opened from a file has never run the dent code, and the restore
    // must still put the undeformed shape back.
    model->Deformed = 1;
  }
  data = nullptr;
  if (model->DirtWeights && SUCCEEDED(model->DirtWeights->Lock(0, 0, &data, 0)) && data) {
    auto* out = static_cast<float*>(data);
    // The dirt weight is the last of the seven values: vertex 2 reads element 2 * 7 + 6 = 20.
    for (int v = 0; v < count; ++v) out[v] = key->Vertices[static_cast<std::size_t>(v) * kVertexKeyValues + 6];
    model->DirtWeights->Unlock();
    model->DirtState = 1;
  }
  const std::size_t lights = std::min(model->LightPoints.size(), key->Lights.size());
  for (std::size_t i = 0; i < lights; ++i) {
    ModelLightPoint& lp = model->LightPoints[i];
    const VertexKeyLight& kl = key->Lights[i];
    lp.SetPosition(Triple(kl.Position[0], kl.Position[1], kl.Position[2]));
    if (kl.Visible)
      lp.Flags = static_cast<std::uint16_t>(lp.Flags & ~kLightPointHidden);
    else
      lp.Flags = static_cast<std::uint16_t>(lp.Flags | kLightPointHidden);
  }
}

void RestoreModelVertices(VertexKeyTrack& track, bool forget) {
  MoxModel* model = ModelAt(track.ModelIndex);
  if (!model) return;
  if (model->Deformed && !model->RestVertices.empty() && model->VertexBuffer) {
    void* data = nullptr;
    if (SUCCEEDED(model->VertexBuffer->Lock(0, 0, &data, 0)) && data) {
      auto* out = static_cast<std::uint8_t*>(data);
      const int count = std::min(model->VertexCount, static_cast<int>(model->RestVertices.size() / 6));
      for (int v = 0; v < count; ++v)
        std::memcpy(out + static_cast<std::size_t>(v) * kMoxVertexSize, &model->RestVertices[static_cast<std::size_t>(v) * 6],
                    6 * sizeof(float));
      model->VertexBuffer->Unlock();
    }
  }
  // Dirt and lights are reset even when the vertices were never deformed.
  model->DirtAmount = 0.0f;
  if (model->DirtWeights) {
    void* data = nullptr;
    if (SUCCEEDED(model->DirtWeights->Lock(0, 0, &data, 0)) && data) {
      std::memset(data, 0, static_cast<std::size_t>(model->VertexCount) * sizeof(float));
      model->DirtWeights->Unlock();
    }
  }
  model->DirtState = 0;
  for (ModelLightPoint& lp : model->LightPoints) {
    lp.SetPosition(lp.RestPosition);
    lp.Flags = static_cast<std::uint16_t>(lp.Flags & ~kLightPointHidden);
  }
  if (forget) {
    ClearVertexKeys(track);
  } else if (!ReplayMode && track.Last && !track.Last->Vertices.empty()) {
    // An empty key marks the moment of repair. None is added to an empty track or after another
    // empty key, because the undeformed shape already holds there.
    AppendVertexKey(track, RaceClock);
  }
}
