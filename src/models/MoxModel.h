// The game's drawn models: a MOX file with the MTL material text beside it,
// loaded into the global model table. The returned model index names the
// model everywhere else (draw list, damage parts, vertex keys, light points).
//
// Threads: the race loader and the car viewer's loader call LoadMoxModel and
// FreeModel while the main thread neither loads nor draws models; the table
// has no lock. Buffers and textures are managed-pool resources with CPU
// copies, so a loader thread may create them.
#pragma once
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <cstdint>
#include <string>
#include <vector>

class CollBase;

constexpr int kMaxModels = 320;
constexpr int kMoxVertexSize = 40;      // position, normal, first u v, second u v
constexpr int kMoxPoseVertexSize = 24;  // position, normal
constexpr int kMoxHeaderSize = 32;
constexpr int kMoxMaterialRecordSize = 336;
constexpr int kMoxNodeRecordSize = 196;
constexpr int kMoxLightRecordSize = 88;
constexpr std::uint32_t kMoxMagic = 0x4D4F5821u;  // the bytes "!XOM"
constexpr int kMaterialNameSize = 32;
constexpr int kMaterialFolderSize = 64;
constexpr int kNodeNameSize = 24;

// One indexed triangle list drawn with one material.
struct ModelMeshPart {
  std::int32_t FirstFace = 0;
  std::int32_t FaceCount = 0;
  std::int32_t FirstVertex = 0;
  std::int32_t LastVertex = -1;  // inclusive
  std::int32_t MaterialIndex = 0;
  std::int32_t Kept = 0;         // a word of the file nothing reads
};

// Blend classes of MatClass[2]; 0 and 4 are drawn in the solid pass.
constexpr std::uint8_t kBlendOpaque = 0;
constexpr std::uint8_t kBlendAlpha = 1;
constexpr std::uint8_t kBlendAddInverseAlpha = 2;
constexpr std::uint8_t kBlendAdditive = 3;
constexpr std::uint8_t kBlendAlphaTested = 4;
inline bool IsSolidBlendClass(std::uint8_t blendClass) { return blendClass == 0 || blendClass == 4; }

// Flag bits of MatClass[3].
constexpr std::uint8_t kMatFlagVinyl = 0x01;
constexpr std::uint8_t kMatFlagDirt = 0x04;
constexpr std::uint8_t kMatFlagReflectFresnel = 0x08;

struct ModelMaterial {
  std::int32_t Id = 0;  // from the MOX file; the MTL addresses materials by it
  std::uint32_t Ambient = 0, Diffuse = 0, Specular = 0, Specular2 = 0, XDiffuse = 0, XSpecular = 0, Reflect2 = 0;
  // [0] kept; [1] shader index 0..7 (0 untextured); [2] blend class; [3] flag bits.
  std::uint8_t MatClass[4] = {0, 0, 0, 0};
  float Transparency = 0.0f;
  float TexOffset[2] = {0.0f, 0.0f};
  float TexScale[2] = {0.0f, 0.0f};  // 0 counts as 1
  float TexAngle = 0.0f;
  std::int16_t Alpha = 0;
  std::int16_t SpecProps[3] = {79, 10, 50};
  std::int16_t FallOff[2] = {0, 0};
  std::int16_t Fresnel[3] = {97, 50, 80};
  std::uint8_t ShatterGlass = 0;  // bit 0
  std::uint8_t TexFlags[4] = {0, 0, 0, 0};
  char Tex1Name[kMaterialNameSize] = {};
  char Tex2Name[kMaterialNameSize] = {};
  char Tex3Name[kMaterialNameSize] = {};
  char Reserved[kMaterialNameSize] = {};
  // Shared between materials and models; each holds one reference.
  IDirect3DTexture9* Textures[3] = {nullptr, nullptr, nullptr};
  // The folder given at load; two materials share a texture only when it matches.
  char TextureFolder[kMaterialFolderSize] = {};

  bool Textured() const { return MatClass[1] != 0; }
  char* TexName(int slot) { return slot == 0 ? Tex1Name : slot == 1 ? Tex2Name : Tex3Name; }
  const char* TexName(int slot) const { return slot == 0 ? Tex1Name : slot == 1 ? Tex2Name : Tex3Name; }
};

// Bits of ModelNode::PartClassBits.
constexpr std::uint8_t kNodeHasBlendedParts = 0x01;
constexpr std::uint8_t kNodeHasSolidParts = 0x02;
// Bits of ModelNode::Flags.
constexpr std::uint32_t kNodeFlagDentsKeepInPlace = 0x01;

struct ModelNode {
  char Name[kNodeNameSize] = {};
  D3DMATRIX LocalMatrix{};  // row vectors, translation in the fourth row
  std::int16_t FirstLightPoint = -1;
  std::int16_t Parent = -1;
  std::int16_t FirstChild = -1;
  std::int16_t KeptLink = 0;
  std::int16_t NextSibling = -1;
  std::uint16_t FirstPart = 0;
  std::uint16_t PartCount = 0;
  std::uint8_t PartClassBits = 0;
  float KeptFloats[3] = {0.0f, 0.0f, 0.0f};
  float Radius = 0.0f;
  // Values[3] is the node kind: 0 plain; any other value lets per-node angles
  // turn the node; it is also the damage joint type (6: a trailer's damaged shape).
  std::int16_t Values[4] = {0, 0, 0, 0};
  float RotationLimits[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // x min, x max, y min, y max, z min, z max
  std::uint32_t Flags = 0;
  Triple WorldTranslation;
  D3DMATRIX WorldMatrix{};
  float BoxMin[3] = {0.0f, 0.0f, 0.0f};
  float BoxMax[3] = {0.0f, 0.0f, 0.0f};

  std::int16_t Kind() const { return Values[3]; }
};

// Bit 15 of ModelLightPoint::Flags: not drawn.
constexpr std::uint16_t kLightPointHidden = 0x8000;

struct ModelLightPoint {
  std::int32_t Kind = 0;
  float Size = 0.0f;
  float Phase = 0.0f;  // blinking: start of the cycle in seconds; rotating: start angle in degrees
  float Duty = 0.0f;   // blinking: the lit fraction of each second
  std::uint32_t Colour = 0;  // ARGB; an alpha of 0 in the file reads as 255
  std::uint16_t Flags = 0;
  std::int16_t Next = -1;    // next light point of the same node, -1 ends
  // The light's local frame as a 4x4 matrix: row 0 its second axis, row 2 its
  // direction, row 3 its position in model space; the other words are kept.
  float Values[16] = {};
  Triple RestPosition;  // the position as loaded

  Triple Axis2() const { return {Values[0], Values[1], Values[2]}; }
  Triple Direction() const { return {Values[8], Values[9], Values[10]}; }
  Triple Position() const { return {Values[12], Values[13], Values[14]}; }
  void SetPosition(const Triple& p) { Values[12] = p.x; Values[13] = p.y; Values[14] = p.z; }
};

struct MoxModel {
  IDirect3DVertexBuffer9* VertexBuffer = nullptr;  // managed, 40-byte vertices
  void* LockedVertices = nullptr;                  // transient, while filling
  void* LockedIndices = nullptr;
  IDirect3DVertexBuffer9* DirtWeights = nullptr;   // one float per vertex
  IUnknown* Reserved = nullptr;
  IDirect3DTexture9* DirtTexture = nullptr;
  IDirect3DTexture9* ScratchTexture = nullptr;
  float DirtAmount = 0.0f;  // set by the car damage code
  std::uint8_t DirtState = 0;
  IDirect3DVertexBuffer9* PoseVertices2 = nullptr;  // 24-byte vertices
  IDirect3DVertexBuffer9* PoseVertices3 = nullptr;
  std::uint32_t ReservedWords[2] = {0, 0};
  std::uint8_t PoseBlend = 0;  // both pose buffers exist
  std::uint8_t ArmsBend = 0;   // set by the cockpit loader on the arms model
  IDirect3DIndexBuffer9* IndexBuffer = nullptr;  // managed, 16- or 32-bit, three per face
  std::vector<ModelMeshPart> Parts;
  std::vector<ModelMaterial> Materials;
  std::vector<ModelNode> Nodes;
  std::vector<ModelLightPoint> LightPoints;
  // Undeformed position and normal (6 floats) per vertex, when kept.
  std::vector<float> RestVertices;
  std::uint8_t Indices32 = 0;
  std::uint8_t Deformed = 0;      // set by the dent code, read by RestoreModelVertices
  std::uint8_t HasDirtLayer = 0;  // set by AttachDirtLayers
  std::int16_t BlendedPartCount = 0;
  std::int16_t SolidPartCount = 0;
  std::int32_t TextureMarker = -1;
  std::int32_t VertexDataSize = 0;  // VertexCount x 40
  std::int32_t PartCount = 0, VertexCount = 0, FaceCount = 0, MaterialCount = 0, NodeCount = 0, LightPointCount = 0;
  float BoxMin[3] = {0.0f, 0.0f, 0.0f};
  float BoxMax[3] = {0.0f, 0.0f, 0.0f};
  float Radius = 0.0f;  // largest distance of a vertex from the model origin

  MoxModel() = default;
  MoxModel(const MoxModel&) = delete;
  MoxModel& operator=(const MoxModel&) = delete;
};

// The model table: a new model takes the first empty slot below ModelCount,
// else the slot ModelCount. ModelCount is one past the highest slot in use.
extern MoxModel* Models[kMaxModels];
extern std::int32_t ModelCount;
// One collision-shape chain per model index, filled by the scenario loader;
// loading a model clears its slot, freeing the model frees the chain.
extern CollBase* ModelShapeSlots[kMaxModels];

// Set by the caller before LoadMoxModel and reset after it (ResetModelLoadOptions).
struct ModelLoadOptionsRecord {
  std::int32_t colourVariant = 0;     // which value of a multi-value MTL colour is taken
  std::int32_t vinylOn = 0;           // above 0: the vinyl material gets the vinyl texture
  std::string vinylFolder;            // folder of an add-on vinyl, empty for a built-in one
  std::string vinylName = "nix";      // the vinyl's texture name without extension
  bool poseFiles = false;             // read "%s_1.MOX" and the pose files "%s_2.MOX", "%s_3.MOX"
};
extern ModelLoadOptionsRecord ModelLoadOptions;
void ResetModelLoadOptions();

// Textures a model takes instead of files: names without extension.
struct TextureList {
  std::int32_t Count = 0;
  const char* const* Names = nullptr;
  IDirect3DTexture9* const* Textures = nullptr;
};

// A rim model is fitted to its tyre: width, rim radius and tyre radius (units).
struct TyreSize {
  float Width = 0.0f;
  float RimRadius = 0.0f;
  float TyreRadius = 0.0f;
};

// Loads path (and the MTL beside it) into the model table; returns the model
// index, or -1 with one log line. textureFolder is what texture names are
// relative to (null: names as they are). keepVertexCopy keeps the undeformed
// vertices for dents and vertex keys.
int LoadMoxModel(const char* path, const char* textureFolder, bool keepVertexCopy, const TextureList* textures,
                 const TyreSize* tyre);
// Releases the model's texture references, buffers and arrays, empties its
// slot and its collision-shape chain, and lowers ModelCount. A negative index
// or an empty slot does nothing.
void FreeModel(int index);
// Gives the model the dirt and scratch overlay: "Dirt.tga" and "Scratch.tga"
// from folder, or the device's shared ones without a folder.
void AttachDirtLayers(int index, const char* folder);

// The loaded model at index, or null.
MoxModel* ModelAt(int index);
