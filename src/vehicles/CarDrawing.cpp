#include "vehicles/CarDrawing.h"

#include "models/MoxModel.h"
#include "system/D3DMatrix.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <vector>

namespace {

void StoreWorld(ModelNode& node, const D3DMATRIX& world) {
  node.WorldMatrix = world;
  node.WorldTranslation = Triple(world._41, world._42, world._43);
}

}  // namespace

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
  std::vector<Pending> stack;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(count), 0);
  stack.push_back({node, parent});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.node < 0 || p.node >= count || seen[static_cast<std::size_t>(p.node)]) continue;
    seen[static_cast<std::size_t>(p.node)] = 1;
    ModelNode& n = model->Nodes[static_cast<std::size_t>(p.node)];
    D3DMATRIX local = n.LocalMatrix;
    if (states && n.Kind() != 0) {
      const NodeState& s = states[p.node];
      if (s.Angles[0] != 0.0f || s.Angles[1] != 0.0f || s.Angles[2] != 0.0f) {
        D3DMATRIX turn;
        EulerToMatrix4(turn, s.Angles[0], s.Angles[1], s.Angles[2]);
        Matrix4Multiply(n.LocalMatrix, local, turn);  // the turn applies first
      }
    }
    D3DMATRIX world;
    Matrix4Multiply(p.parent, world, local);
    StoreWorld(n, world);
    // The sibling shares the parent; the child goes on top so that the
    // subtree is finished before the sibling, as a recursive walk would.
    stack.push_back({n.NextSibling, p.parent});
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
