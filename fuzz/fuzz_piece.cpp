// Piece models with their MTL text from arbitrary bytes, through the real
// loader on a device in a hidden window. Byte 0 chooses the load options,
// bytes 1-2 the length of the MTL text that follows; the rest is the MOX
// file. A load either fails (and leaves the piece table empty) or gives a
// piece model within its limits whose vertices all name one of its nodes.
#include "FuzzModelDevice.h"
#include "models/MoxModel.h"
#include "models/PieceModel.h"

#include <cstddef>
#include <cstdint>

using fuzzmodels::Check;
using fuzzmodels::WriteBytes;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmodels::SetUpModelFuzzing("piece");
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
  // A second piece model first, so that sharing between piece models runs as well.
  const int first = (flags & 8) ? LoadPieceModel("f\\m.mox", "f", nullptr) : -1;
  const int index = LoadPieceModel("f\\m.mox", "f", nullptr);
  if (index >= 0) {
    const PieceModel& p = *PieceModels[index];
    Check(p.NodeCount >= 1 && p.NodeCount <= kMaxPieceNodes && p.VertexCount >= 0 && p.FaceCount >= 0);
    Check(p.VertexBuffer != nullptr && p.IndexBuffer != nullptr);
    void* v = nullptr;
    if (p.VertexCount > 0 && SUCCEEDED(p.VertexBuffer->Lock(0, 0, &v, D3DLOCK_READONLY)) && v) {
      for (int i = 0; i < p.VertexCount; ++i)
        Check(static_cast<const std::uint8_t*>(v)[static_cast<std::size_t>(i) * kPieceVertexSize + 32] < p.NodeCount);
      p.VertexBuffer->Unlock();
    }
  }
  FreePieceModel(index);
  FreePieceModel(first);
  Check(PieceModelCount == 0);
  ResetModelLoadOptions();
  return 0;
}
