// World matrices of a model's node tree: parents before children, siblings
// under the same parent, bent parts turned before their local matrix.
#include "models/MoxModel.h"
#include "system/D3DMatrix.h"
#include "vehicles/CarDrawing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m;
  MakeIdentityMatrix(m);
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// Root 0 with children 1 and 2 (siblings); 3 is a child of 2; 4 is unreached.
void Tree(MoxModel& m) {
  m.Nodes.assign(5, ModelNode{});
  m.NodeCount = 5;
  m.Nodes[0].LocalMatrix = Translation(100, 0, 0);
  m.Nodes[0].FirstChild = 1;
  m.Nodes[1].LocalMatrix = Translation(0, 10, 0);
  m.Nodes[1].NextSibling = 2;
  m.Nodes[2].LocalMatrix = Translation(0, 0, 20);
  m.Nodes[2].FirstChild = 3;
  m.Nodes[3].LocalMatrix = Translation(1, 1, 1);
  m.Nodes[4].LocalMatrix = Translation(5, 5, 5);
}

TEST(NodeMatricesTest, ChildrenAddTheirParentsTransforms) {
  MoxModel m;
  Tree(m);
  const D3DMATRIX parent = Translation(0, 0, -1000);
  UpdateNodeMatrices(&m, parent, 0, nullptr);
  const struct {
    int node;
    Triple world;
  } rows[] = {{0, {100, 0, -1000}}, {1, {100, 10, -1000}}, {2, {100, 0, -980}}, {3, {101, 1, -979}}, {4, {0, 0, 0}}};
  for (const auto& r : rows) {
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(r.node)].WorldTranslation, r.world) << r.node;
    EXPECT_EQ(m.Nodes[static_cast<std::size_t>(r.node)].WorldMatrix._43, r.world.z) << r.node;
  }
}

TEST(NodeMatricesTest, BentPartsTurnOnlyMovableNodes) {
  MoxModel m;
  Tree(m);
  NodeState states[5];
  states[1].Angles[1] = 1.5707964f;  // a quarter turn
  states[3].Angles[0] = 0.5f;
  m.Nodes[1].Values[3] = 2;  // node 1 is a movable part; node 3 is not
  D3DMATRIX identity;
  MakeIdentityMatrix(identity);
  UpdateNodeMatrices(&m, identity, 0, states);
  D3DMATRIX turn;
  EulerToMatrix4(turn, 0, 1.5707964f, 0);
  // The turn applies before the node's translation: the translation stays.
  EXPECT_FLOAT_EQ(m.Nodes[1].WorldTranslation.y, 10);
  EXPECT_FLOAT_EQ(m.Nodes[1].WorldMatrix._11, turn._11);
  EXPECT_FLOAT_EQ(m.Nodes[1].WorldMatrix._13, turn._13);
  EXPECT_EQ(m.Nodes[3].WorldMatrix._22, 1.0f);
}

TEST(NodeMatricesTest, DamagedLinksEndTheWalk) {
  MoxModel m;
  Tree(m);
  m.Nodes[3].FirstChild = 0;   // a cycle made after loading
  m.Nodes[1].NextSibling = 77;  // out of range
  D3DMATRIX identity;
  MakeIdentityMatrix(identity);
  UpdateNodeMatrices(&m, identity, 0, nullptr);
  EXPECT_EQ(m.Nodes[1].WorldTranslation, Triple(100, 10, 0));
  UpdateNodeMatrices(&m, identity, 9, nullptr);
  UpdateNodeMatrices(nullptr, identity, 0, nullptr);
  // A long sibling chain is walked without deep recursion.
  MoxModel chain;
  chain.Nodes.resize(50000);
  for (int i = 0; i < 50000; ++i) {
    ModelNode& n = chain.Nodes[static_cast<std::size_t>(i)];
    MakeIdentityMatrix(n.LocalMatrix);
    if (i + 1 < 50000) n.NextSibling = static_cast<std::int16_t>((i + 1) & 0x7FFF);
  }
  UpdateNodeMatrices(&chain, Translation(1, 2, 3), 0, nullptr);
  EXPECT_EQ(chain.Nodes[40000].WorldTranslation, Triple(0, 0, 0));  // beyond 16-bit links: unreached
  EXPECT_EQ(chain.Nodes[32767].WorldTranslation, Triple(1, 2, 3));
}

TEST(NodeMatricesTest, PlacedModelUsesTheWorldMatrix) {
  const int slot = 5;
  Models[slot] = new MoxModel;
  Models[slot]->Nodes.resize(1);
  MakeIdentityMatrix(Models[slot]->Nodes[0].LocalMatrix);
  Matrix3 turn;
  RotationYMatrix3(turn, 0.0f);
  UpdatePlacedModelNodes(slot, 10, 20, 30, 2.0f, turn, nullptr);
  EXPECT_EQ(Models[slot]->Nodes[0].WorldTranslation, Triple(10, 20, 30));
  EXPECT_EQ(Models[slot]->Nodes[0].WorldMatrix._11, 2.0f);
  UpdatePlacedModelNodes(-1, 0, 0, 0, 1, turn, nullptr);
  UpdatePlacedModelNodes(6, 0, 0, 0, 1, turn, nullptr);
  delete Models[slot];
  Models[slot] = nullptr;
}

}  // namespace
