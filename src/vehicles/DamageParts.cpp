#include "vehicles/DamageParts.h"

#include "models/MoxModel.h"

void BindDamageParts(int modelIndex, RigidBody* owner, DamagePartSet& set) {
  set.ModelIndex = modelIndex;
  MoxModel* model = modelIndex >= 0 ? ModelAt(modelIndex) : nullptr;
  if (model == nullptr) {
    set.PartCount = 0;
    return;
  }
  set.Owner = owner;
  set.Model = model;
  const int nodes = static_cast<int>(model->Nodes.size());
  set.PartCount = nodes >= 2 && nodes <= kMaxDamageParts ? nodes : 0;
  set.WarmUp = 2;
  for (int i = 0; i < kMaxDamageParts; ++i) {
    set.Parts[i] = DamagePart{};
    set.NodeStates[i] = NodeState{};
    if (i < set.PartCount) set.Parts[i].JointType = model->Nodes[static_cast<std::size_t>(i)].Values[3];
  }
}
