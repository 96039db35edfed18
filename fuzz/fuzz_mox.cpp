// MOX models with their MTL text from arbitrary bytes, through the real
// loader on a device in a hidden window. Byte 0 chooses the load options,
// bytes 1-2 the length of the MTL text that follows; the rest is the MOX
// file. A load either fails (and leaves the model table empty) or gives a
// model whose arrays match its counts and whose records stay inside them.
#include "FuzzModelDevice.h"
#include "models/MoxModel.h"

#include <cstddef>
#include <cstdint>

using fuzzmodels::Check;
using fuzzmodels::WriteBytes;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmodels::SetUpModelFuzzing("mox");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  std::size_t mtlLength = static_cast<std::size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (mtlLength > size) mtlLength = size;
  WriteBytes("f/m.MTL", data, mtlLength);
  WriteBytes("f/m.mox", data + mtlLength, size - mtlLength);
  ModelLoadOptions.colourVariant = (flags >> 4) - 2;
  ModelLoadOptions.vinylOn = flags & 1;
  ModelLoadOptions.vinylFolder = (flags & 2) ? "f" : "";
  const TyreSize tyre{4.0f, 6.0f, 10.0f};
  // A second model first, so that sharing between models runs as well.
  const int first = (flags & 8) ? LoadMoxModel("f\\m.mox", "f", false, nullptr, nullptr) : -1;
  const int index = LoadMoxModel("f\\m.mox", "f", (flags & 4) != 0, nullptr, (flags & 2) ? &tyre : nullptr);
  if (index >= 0) {
    const MoxModel& m = *Models[index];
    Check(static_cast<int>(m.Parts.size()) == m.PartCount && static_cast<int>(m.Materials.size()) == m.MaterialCount);
    Check(static_cast<int>(m.Nodes.size()) == m.NodeCount && m.NodeCount >= 1);
    Check(static_cast<int>(m.LightPoints.size()) == m.LightPointCount);
    for (const ModelMeshPart& p : m.Parts) {
      Check(p.MaterialIndex >= 0 && p.MaterialIndex < m.MaterialCount);
      Check(p.FirstFace >= 0 && p.FirstFace + p.FaceCount <= m.FaceCount);
      Check(p.LastVertex < m.VertexCount);
    }
    for (const ModelNode& n : m.Nodes) Check(n.PartCount == 0 || n.FirstPart + n.PartCount <= m.PartCount);
    for (const ModelLightPoint& l : m.LightPoints) Check(l.Next >= -1 && l.Next < m.LightPointCount);
  }
  FreeModel(index);
  FreeModel(first);
  Check(ModelCount == 0);
  ResetModelLoadOptions();
  return 0;
}
