// Every model of the sample content as the game loads it: no face shows
// black where its author meant a colour. A part whose texture coordinates
// leave 0..1 on an axis its material leaves at the border samples the
// border's black there; a material whose colour and texture are both dark
// draws black even in full sunlight.
#include "ModelTestDevice.h"

#include "graphics/shaders/ShaderReference.h"
#include "models/ModelDrawing.h"
#include "runfolder/Content.h"
#include "support/ContentCache.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SampleModelMaterialsTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The cars with their drivers, cockpits, rims and trailer; the race's
    // standard models; the scenario's objects and the traffic's vehicles.
    for (testsupport::ContentWriter write : {&content::WriteCarContent, &content::WriteModelContent,
                                             &content::WriteScenarioContent})
      ASSERT_TRUE(testsupport::WriteCached(write, dir_.Path()));
  }

  // Every MOX file below the run folder as a game path, with the folder its
  // textures lie in (the "Textures" folder beside it). A driver's body in its
  // three steering poses ("..._drNN_1.MOX" to "_3") is one model of three
  // files with one MTL, loaded as the car loader loads it.
  struct ModelFile {
    std::string Path, TextureFolder;
    bool Poses = false;
  };
  static int Load(const ModelFile& f) {
    ModelLoadOptions.poseFiles = f.Poses;
    const int index = LoadMoxModel(f.Path.c_str(), f.TextureFolder.c_str(), false, nullptr, nullptr);
    ResetModelLoadOptions();
    return index;
  }
  std::vector<ModelFile> SampleModels() const {
    std::vector<ModelFile> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.Path())) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!e.is_regular_file() || ext != ".mox") continue;
      const fs::path rel = fs::relative(e.path(), dir_.Path());
      auto game = [](const fs::path& p) {
        std::string s = p.generic_string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
      };
      std::string path = game(rel);
      const std::string stem = e.path().stem().string();
      const std::size_t dr = stem.rfind("_dr");
      const bool poses = dr != std::string::npos && stem.size() == dr + 7 && stem.compare(dr + 3, 2, "00") != 0;
      if (poses && stem.back() != '1') continue;
      if (poses) path.resize(path.size() - 6);  // "_1.MOX"
      out.push_back({path, game(rel.parent_path() / "Textures"), poses});
    }
    std::sort(out.begin(), out.end(), [](const ModelFile& a, const ModelFile& b) { return a.Path < b.Path; });
    return out;
  }
};

// Bits of an axis in the first TexFlags byte: 0 border, 1 wrap, 2 mirror, 3 clamp.
constexpr int kBorder = 0;

TEST_F(SampleModelMaterialsTest, NoPartReachesTheBlackBorderOfItsTexture) {
  const std::vector<ModelFile> files = SampleModels();
  ASSERT_GT(files.size(), 40u) << "cars, drivers, rims, trailer, standard models, objects and traffic";
  int parts = 0;
  for (const ModelFile& f : files) {
    SCOPED_TRACE(f.Path);
    const int index = Load(f);
    ASSERT_GE(index, 0);
    const MoxModel& m = *Models[index];
    void* vp = nullptr;
    void* ip = nullptr;
    ASSERT_EQ(m.VertexBuffer->Lock(0, 0, &vp, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(m.IndexBuffer->Lock(0, 0, &ip, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const float*>(vp);
    for (const ModelMeshPart& p : m.Parts) {
      const ModelMaterial& mat = m.Materials[static_cast<std::size_t>(p.MaterialIndex)];
      if (!mat.Textured()) continue;
      float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
      for (int k = 3 * p.FirstFace; k < 3 * (p.FirstFace + p.FaceCount); ++k) {
        const std::uint32_t i = m.Indices32 ? static_cast<const std::uint32_t*>(ip)[k]
                                            : static_cast<const std::uint16_t*>(ip)[k];
        for (int a = 0; a < 2; ++a) {
          lo[a] = std::min(lo[a], v[i * 10 + 6 + a]);
          hi[a] = std::max(hi[a], v[i * 10 + 6 + a]);
        }
      }
      ++parts;
      const int address[2] = {mat.TexFlags[0] & 3, (mat.TexFlags[0] >> 4) & 3};
      for (int a = 0; a < 2; ++a) {
        const bool outside = lo[a] < -0.01f || hi[a] > 1.01f;
        EXPECT_FALSE(outside && address[a] == kBorder)
            << mat.Tex1Name << ": " << (a ? "v" : "u") << " runs " << lo[a] << " .. " << hi[a]
            << " with the border (black) outside 0..1";
      }
    }
    m.VertexBuffer->Unlock();
    m.IndexBuffer->Unlock();
    FreeModel(index);
  }
  EXPECT_GT(parts, 100);
}

// The mean colour of a texture's largest level, decoded from sRGB as the
// model drawing's samplers read it.
ShaderRef::Color MeanTexel(IDirect3DTexture9* t) {
  D3DSURFACE_DESC desc;
  EXPECT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_TRUE(desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) << "the sample writes 32-bit textures";
  D3DLOCKED_RECT lr;
  if (t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return {};
  double sum[3] = {0, 0, 0};
  for (UINT y = 0; y < desc.Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(lr.pBits) + y * lr.Pitch);
    for (UINT x = 0; x < desc.Width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += std::pow(((row[x] >> (16 - 8 * c)) & 255) / 255.0, 2.2);
  }
  t->UnlockRect(0);
  const double n = static_cast<double>(desc.Width) * desc.Height;
  return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n), 1.0f};
}

// The brightest channel of a face turned to the sun, seen from aside (no
// highlight), in bytes of the sRGB picture.
int LitByte(const ModelMaterial& mat, const ShaderRef::Color& texel) {
  ShaderRef::MaterialInputs in;
  float c[10][4];
  MaterialShaderConstants(mat, false, c);
  for (int r = 0; r < 10; ++r) in.c[r] = {c[r][0], c[r][1], c[r][2], c[r][3]};
  in.normal = Triple(0, 1, 0);
  in.light = Triple(0, 1, 0);
  in.view = Triple(0.866f, 0.5f, 0.0f);
  in.T = texel;
  in.U = {1, 1, 1, 1};
  in.env = {0.2f, 0.2f, 0.2f, 1.0f};
  const ShaderRef::Color out = ShaderRef::MaterialPixel(mat.MatClass[1], in);
  const float brightest = std::max({ShaderRef::Sat(out.r), ShaderRef::Sat(out.g), ShaderRef::Sat(out.b)});
  return static_cast<int>(std::pow(brightest, 1.0f / 2.2f) * 255.0f + 0.5f);
}

// A dark material keeps its darkness, but the light still shows on it: the
// tread of a tyre, the grain of the trim, the shape of a steering wheel.
TEST_F(SampleModelMaterialsTest, EverySolidMaterialShowsItsColourInSunlight) {
  constexpr int kAboveBlack = 24;
  int materials = 0;
  for (const ModelFile& f : SampleModels()) {
    SCOPED_TRACE(f.Path);
    const int index = Load(f);
    ASSERT_GE(index, 0);
    for (const ModelMaterial& mat : Models[index]->Materials) {
      // See-through materials (glass, glows, flames) show what lies behind them.
      if (!IsSolidBlendClass(mat.MatClass[2])) continue;
      ShaderRef::Color texel{1, 1, 1, 1};
      if (mat.Textured()) {
        ASSERT_NE(mat.Textures[0], nullptr) << mat.Tex1Name;
        texel = MeanTexel(mat.Textures[0]);
      }
      ++materials;
      EXPECT_GE(LitByte(mat, texel), kAboveBlack) << mat.Tex1Name << " draws black in full sunlight";
    }
    FreeModel(index);
  }
  EXPECT_GT(materials, 100);
}

}  // namespace
