// Models made by hand in the model table for the drawing tests: quads
// facing -z, one mesh part and one material each, under a node tree the test
// chooses. FreeModel releases them like loaded ones.
#pragma once
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "system/D3DMatrix.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct TestQuad {
  float X = 0, Y = 0, Z = 0, Half = 1;
  ModelMaterial Material;
};

// Puts the quads into slot as one model whose nodes the caller may replace;
// by default one root node holds every part.
inline MoxModel* PutQuadModel(int slot, const std::vector<TestQuad>& quads) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  auto* m = new MoxModel();
  const int n = static_cast<int>(quads.size());
  std::vector<float> v;
  std::vector<std::uint16_t> idx;
  float radius = 0;
  for (int q = 0; q < n; ++q) {
    const TestQuad& t = quads[static_cast<size_t>(q)];
    const float c[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& k : c) {
      const float x = t.X + k[0] * t.Half, y = t.Y + k[1] * t.Half;
      const float row[10] = {x, y, t.Z, 0, 0, -1, (k[0] + 1) * 0.5f, (1 - k[1]) * 0.5f, (k[0] + 1) * 0.5f,
                             (1 - k[1]) * 0.5f};
      v.insert(v.end(), row, row + 10);
      radius = std::max(radius, std::sqrt(x * x + y * y + t.Z * t.Z));
    }
    for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(static_cast<std::uint16_t>(4 * q + k));
    m->Parts.push_back({2 * q, 2, 4 * q, 4 * q + 3, q, 0});
    m->Materials.push_back(t.Material);
    if (IsSolidBlendClass(t.Material.MatClass[2]))
      ++m->SolidPartCount;
    else
      ++m->BlendedPartCount;
  }
  EXPECT_EQ(dev->CreateVertexBuffer(static_cast<UINT>(v.size() * 4), 0, 0, D3DPOOL_MANAGED, &m->VertexBuffer,
                                    nullptr),
            D3D_OK);
  EXPECT_EQ(dev->CreateIndexBuffer(static_cast<UINT>(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                   &m->IndexBuffer, nullptr),
            D3D_OK);
  void* p = nullptr;
  m->VertexBuffer->Lock(0, 0, &p, 0);
  std::memcpy(p, v.data(), v.size() * 4);
  m->VertexBuffer->Unlock();
  m->IndexBuffer->Lock(0, 0, &p, 0);
  std::memcpy(p, idx.data(), idx.size() * 2);
  m->IndexBuffer->Unlock();
  ModelNode root;
  root.PartCount = static_cast<std::uint16_t>(n);
  MakeIdentityMatrix(root.LocalMatrix);
  m->Nodes.push_back(root);
  m->PartCount = n;
  m->VertexCount = 4 * n;
  m->FaceCount = 2 * n;
  m->MaterialCount = n;
  m->NodeCount = 1;
  m->Radius = radius;
  Models[slot] = m;
  if (ModelCount <= slot) ModelCount = slot + 1;
  return m;
}

// A material of the given shader type and blend class with a texture on the
// first and third slots.
inline ModelMaterial TestMaterial(int shader, int blendClass, D3DCOLOR tex = 0xFFC08040u, D3DCOLOR tex2 = 0x80406080u) {
  ModelMaterial m;
  m.MatClass[1] = static_cast<std::uint8_t>(shader);
  m.MatClass[2] = static_cast<std::uint8_t>(blendClass);
  m.Diffuse = 0xFF806040u;
  m.Ambient = 0xFF202020u;
  m.Specular = 0xFF404040u;
  m.Specular2 = 0xFF203040u;
  m.Reflect2 = 0xFF605040u;
  m.XDiffuse = 0xFF408060u;
  m.XSpecular = 0xFF102030u;
  m.Alpha = 20;
  m.FallOff[0] = 30;
  m.FallOff[1] = 5;
  m.TexFlags[0] = 0x11;
  if (shader) {
    m.Textures[0] = CreateSolidTexture(tex);
    m.Textures[2] = CreateSolidTexture(tex2);
  }
  return m;
}
