// Writers of the model formats for the content tool and the tests: MOX files
// in every version layout, the MTL material text and ".cob" collision meshes.
#pragma once
#include "models/MoxLayout.h"
#include "platform/D3D9Types.h"
#include "system/Math3D.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MoxFileVertex {
  float Position[3] = {0.0f, 0.0f, 0.0f};
  float Normal[3] = {0.0f, 1.0f, 0.0f};
  float Uv1[2] = {0.0f, 0.0f};
  float Uv2[2] = {0.0f, 0.0f};
};

// In the file's own order: material index, kept word, first face, face count,
// first vertex, last vertex.
struct MoxFilePart {
  std::uint32_t Material = 0;
  std::uint32_t Kept = 0;
  std::uint32_t FirstFace = 0;
  std::uint32_t FaceCount = 0;
  std::uint32_t FirstVertex = 0;
  std::uint32_t LastVertex = 0;
};

struct MoxFileNode {
  std::string Name;  // at most 23 characters are stored
  D3DMATRIX Local{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  std::int16_t Parent = -1, FirstChild = -1, Kept = 0, NextSibling = -1;
  std::uint16_t FirstPart = 0, PartCount = 0;
  float KeptFloats[3] = {0.0f, 0.0f, 0.0f};
  float Radius = 0.0f;
  std::int16_t Values[4] = {0, 0, 0, 0};  // the last is the node kind
  float RotationLimits[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::uint32_t Flags = 0;
};

struct MoxFileLight {
  std::int32_t Kind = 0;
  float Size = 0.0f, Phase = 0.0f, Duty = 0.0f;
  std::uint32_t Colour = 0xFFFFFFFFu;
  std::uint16_t Flags = 0;
  std::int16_t Node = -1;
  // Row 0 the second axis, row 2 the direction, row 3 the position.
  float Values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  void SetPosition(const Triple& p) { Values[12] = p.x; Values[13] = p.y; Values[14] = p.z; }
  void SetDirection(const Triple& d) { Values[8] = d.x; Values[9] = d.y; Values[10] = d.z; }
};

// What a MOX file holds. The header counts are the sizes of the arrays; the
// records the version's layout has no room for (nodes of the first layout,
// light points before 2.02) are not written.
struct MoxFileData {
  std::uint32_t Version = 0x02020000u;
  std::vector<MoxFileVertex> Vertices;
  std::vector<std::uint32_t> Indices;  // three per face
  std::vector<MoxFilePart> Parts;
  std::vector<std::int32_t> MaterialIds;
  std::vector<MoxFileNode> Nodes;
  std::vector<MoxFileLight> Lights;
};

std::vector<std::uint8_t> EncodeMox(const MoxFileData& data);

// The first TexFlags byte that wraps the texture in u (bits 0-1) and in v
// (bits 4-5). A material without TexFlags has the border in both: every
// texture coordinate outside 0..1 samples black.
constexpr int kMtlTexFlagsWrap = 0x11;

// One "#" block of an MTL text. Unset values are not written.
struct MtlMaterial {
  std::int32_t Id = 0;
  bool HexId = false;  // write the id as "x<hex>"
  std::optional<std::array<int, 4>> MatClass;
  std::vector<std::uint32_t> Ambient, Diffuse, Specular, Specular2, XDiffuse, XSpecular, Reflect2;
  std::optional<float> Transparency;
  std::string Tex1Name, Tex2Name, Tex3Name;
  std::optional<std::array<int, 4>> TexFlags;
  std::optional<std::array<float, 2>> TexOffset, TexScale;
  std::optional<float> TexAngle;
  std::optional<std::array<int, 3>> SpecProps, Fresnel;
  std::optional<std::array<int, 2>> FallOff;
  std::optional<int> Alpha, Reflect;
  std::vector<std::string> ExtraLines;  // written as they are, after the rest
};

// The MTL text with Windows line ends and a comment line at the top.
std::string EncodeMtl(const std::vector<MtlMaterial>& materials);

// A ".cob" file: the header (counts, three empty slots, six extent floats),
// the vertices, the faces and the further data.
std::vector<std::uint8_t> EncodeCob(const std::vector<Triple>& vertices, const std::vector<std::uint16_t>& faces,
                                    const float headerFloats[6], const std::vector<std::uint8_t>& extra);
// The extent floats of a vertex list as the markers read them: offsets 24
// largest x, 32 largest y, 36 smallest z, 40 largest z (20 smallest x and 28
// smallest y filled the same way).
void CobExtent(const std::vector<Triple>& vertices, float out[6]);

// Writes bytes to a native path, creating its folder; false on failure.
bool WriteModelFile(const std::string& nativePath, const std::vector<std::uint8_t>& bytes);
bool WriteModelFile(const std::string& nativePath, const std::string& text);
