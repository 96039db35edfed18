// The game's device in a fresh run folder for the model tests, with helpers
// that write small models there. Every model and tree model still loaded is
// freed before the device goes, so that a leaked reference shows up as a
// device that outlives the test.
#pragma once
#include "graphics/TextureTestDevice.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "models/MoxModel.h"
#include "models/MoxWriter.h"
#include "models/TreeModel.h"

#include <string>
#include <vector>

class ModelDeviceTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    ResetModelLoadOptions();
    Start(true);
  }
  void TearDown() override {
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    for (int i = 0; i < kMaxTreeModels; ++i) FreeTreeModel(i);
    EXPECT_EQ(ModelCount, 0);
    ResetModelLoadOptions();
    TextureDeviceTest::TearDown();
  }

  // Writes bytes below the run folder under a game path ('\' separators).
  void Put(const std::string& gamePath, const std::vector<std::uint8_t>& bytes) {
    std::string rel = gamePath;
    for (char& c : rel)
      if (c == '\\') c = '/';
    dir_.Write(rel, std::string(bytes.begin(), bytes.end()));
  }
  void Put(const std::string& gamePath, const std::string& text) {
    Put(gamePath, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // A 4 x 4 texture of one colour as a PTX file.
  void PutTexture(const std::string& gamePath, std::uint32_t colour) {
    TgaImage img;
    img.Width = img.Height = 4;
    img.BitsPerPixel = 32;
    img.Pixels.assign(16, colour);
    Put(gamePath, EncodePtx(img, {}));
  }
};

// A model of quads: quad q lies at z = q, with its own part and material
// (id 10 + q), four vertices and two faces; one node "body" holding every part.
inline MoxFileData QuadModel(int quads, std::uint32_t version = 0x02020000u) {
  MoxFileData d;
  d.Version = version;
  for (int q = 0; q < quads; ++q) {
    const std::uint32_t base = static_cast<std::uint32_t>(d.Vertices.size());
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& c : corners) {
      MoxFileVertex v;
      v.Position[0] = c[0];
      v.Position[1] = c[1];
      v.Position[2] = static_cast<float>(q);
      v.Normal[0] = 0;
      v.Normal[1] = 0;
      v.Normal[2] = -1;
      v.Uv1[0] = (c[0] + 1) * 0.5f;
      v.Uv1[1] = (1 - c[1]) * 0.5f;
      d.Vertices.push_back(v);
    }
    const std::uint32_t firstFace = static_cast<std::uint32_t>(d.Indices.size() / 3);
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) d.Indices.push_back(base + i);
    d.Parts.push_back({static_cast<std::uint32_t>(q), 0, firstFace, 2, base, base + 3});
    d.MaterialIds.push_back(10 + q);
  }
  MoxFileNode node;
  node.Name = "body";
  node.PartCount = static_cast<std::uint16_t>(quads);
  d.Nodes.push_back(node);
  return d;
}
