/*
 * Turns in-memory model descriptions into the bytes of MOX and COB files and the text of MTL
 * files. The binary encoders append fields to a ByteWriter in file order, so the order of the
 * calls is the format. The MTL encoder builds its lines through Line and Join, one for a value
 * that is set. Encoding touches no disk and no shared state; WriteModelFile stores the finished
 * result. Indices, ranges and node links are written without checks, so the caller must supply
 * consistent ones.
 */
#include "models/MoxWriter.h"

#include "graphics/TgaFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace {

// Appends values low byte first whatever the host's byte order: U32(0x4D4F5821) gives 21 58 4F 4D.
// Nothing is aligned or padded, so a record is exactly as long as the calls that write it.
class ByteWriter {
 public:
  void U32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  // The bit pattern is copied, not the value converted: 1.0 gives 00 00 80 3F.
  void F32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
  }
  void Zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> EncodeMox(const MoxFileData& d) {
  const MoxLayout layout = MoxLayoutOf(d.Version);
  ByteWriter w;
  // Covers the header, the vertices and the widest indices; the smaller records after them may
  // still grow the buffer.
  w.bytes.reserve(32 + d.Vertices.size() * 40 + d.Indices.size() * 4);
  w.U32(0x4D4F5821u);  // "!XOM"
  w.U32(d.Version);
  w.I32(static_cast<std::int32_t>(d.Vertices.size()));
  w.I32(static_cast<std::int32_t>(d.Indices.size() / 3));
  w.I32(static_cast<std::int32_t>(d.Parts.size()));
  w.I32(static_cast<std::int32_t>(d.MaterialIds.size()));
  w.I32(static_cast<std::int32_t>(d.Nodes.size()));
  w.I32(static_cast<std::int32_t>(d.Lights.size()));
  for (const MoxFileVertex& v : d.Vertices) {
    for (float f : v.Position) w.F32(f);
    for (float f : v.Normal) w.F32(f);
    for (float f : v.Uv1) w.F32(f);
    for (float f : v.Uv2) w.F32(f);
  }
  // A trailing incomplete triple is dropped so that the indices agree with the face count in the
  // header: 8 indices give 2 faces and 6 written indices.
  for (std::size_t i = 0; i < d.Indices.size() / 3 * 3; ++i) {
    // In a 16-bit layout indices must stay below 65536, because the cast keeps only the low 16
    // bits.
    if (layout.Indices32)
      w.U32(d.Indices[i]);
    else
      w.U16(static_cast<std::uint16_t>(d.Indices[i]));
  }
  for (const MoxFilePart& p : d.Parts) {
    // The file's field order differs from that of ModelMeshPart. The six words take 24 bytes at
    // full width and 12 as 16-bit words.
    const std::uint32_t words[6] = {p.Material, p.Kept, p.FirstFace, p.FaceCount, p.FirstVertex, p.LastVertex};
    for (std::uint32_t word : words) {
      if (layout.PartRecordSize == 24)
        w.U32(word);
      else
        w.U16(static_cast<std::uint16_t>(word));
    }
  }
  for (std::int32_t id : d.MaterialIds) {
    w.I32(id);
    // 4 + 332 bytes make the 336-byte material record. The properties travel in the MTL text,
    // which finds the material by its id.
    w.Zeros(332);
  }
  if (layout.HasNodes) {
    for (const MoxFileNode& n : d.Nodes) {
      char name[24] = {};
      // Copying at most 23 bytes leaves the last one zero, so the stored name is always
      // terminated.
      std::memcpy(name, n.Name.data(), std::min<std::size_t>(n.Name.size(), 23));
      w.bytes.insert(w.bytes.end(), name, name + 24);
      // 24 name bytes and these 40 put the matrix at offset 64, where the piece loader reads it.
      w.Zeros(40);
      for (int k = 0; k < 16; ++k) w.F32(n.Local.m[k / 4][k % 4]);
      w.I16(n.Parent);
      w.I16(n.FirstChild);
      w.I16(n.Kept);
      w.I16(n.NextSibling);
      w.U16(n.FirstPart);
      w.U16(n.PartCount);
      for (float f : n.KeptFloats) w.F32(f);
      w.F32(n.Radius);
      for (std::int16_t v : n.Values) w.I16(v);
      for (float f : n.RotationLimits) w.F32(f);
      w.U32(n.Flags);
      // Completes the 196-byte node record; a missing byte would shift the nodes and lights that
      // follow.
      w.Zeros(4);
    }
  }
  if (layout.HasLightPoints) {
    for (const MoxFileLight& l : d.Lights) {
      w.I32(l.Kind);
      w.F32(l.Size);
      w.F32(l.Phase);
      w.F32(l.Duty);
      w.U32(l.Colour);
      w.U16(l.Flags);
      w.I16(l.Node);
      for (float f : l.Values) w.F32(f);
    }
  }
  // A member of a local object is not moved by a plain return, so without std::move the whole file
  // would be copied.
  return std::move(w.bytes);
}

namespace {

void Line(std::string& out, const char* key, const std::string& values) {
  out += key;
  out += ' ';
  out += values;
  out += "\r\n";
}

// The element type picks the format at compile time. Floats keep six significant digits, so
// 0.1234567 is written as 0.123457.
template <typename T>
std::string Join(const T* v, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    char buf[32];
    if constexpr (std::is_floating_point_v<T>)
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v[i]));
    else if constexpr (std::is_unsigned_v<T>)
      std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(v[i]));
    else
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v[i]));
    s += buf;
  }
  return s;
}

// Colours are written as unsigned decimals, 0xFF0000FF as 4278190335. Several values on one line
// are the variants that colourVariant chooses from at load.
void Colour(std::string& out, const char* key, const std::vector<std::uint32_t>& values) {
  if (!values.empty()) Line(out, key, Join(values.data(), values.size()));
}

}  // namespace

std::string EncodeMtl(const std::vector<MtlMaterial>& materials) {
  std::string out = "; materials\r\n";
  for (const MtlMaterial& m : materials) {
    char id[32];
    // The hexadecimal form goes through unsigned: 26 becomes x1A and -1 becomes xFFFFFFFF.
    if (m.HexId)
      std::snprintf(id, sizeof id, "x%X", static_cast<unsigned>(m.Id));
    else
      std::snprintf(id, sizeof id, "%d", m.Id);
    Line(out, "#", id);
    if (m.MatClass) Line(out, "MatClass", Join(m.MatClass->data(), 4));
    Colour(out, "Ambient", m.Ambient);
    Colour(out, "Diffuse", m.Diffuse);
    Colour(out, "Specular", m.Specular);
    Colour(out, "Specular2", m.Specular2);
    Colour(out, "XDiffuse", m.XDiffuse);
    Colour(out, "XSpecular", m.XSpecular);
    Colour(out, "Reflect2", m.Reflect2);
    // The test asks whether the optional is set, not whether it is nonzero, so an explicit 0 is
    // still written. The same holds for the other optional values here.
    if (m.Transparency) Line(out, "Transparency", Join(&*m.Transparency, 1));
    if (!m.Tex1Name.empty()) Line(out, "Tex1Name", m.Tex1Name);
    if (!m.Tex2Name.empty()) Line(out, "Tex2Name", m.Tex2Name);
    if (!m.Tex3Name.empty()) Line(out, "Tex3Name", m.Tex3Name);
    if (m.TexFlags) Line(out, "TexFlags", Join(m.TexFlags->data(), 4));
    if (m.TexOffset) Line(out, "TexOffset", Join(m.TexOffset->data(), 2));
    if (m.TexScale) Line(out, "TexScale", Join(m.TexScale->data(), 2));
    if (m.TexAngle) Line(out, "TexAngle", Join(&*m.TexAngle, 1));
    if (m.SpecProps) Line(out, "SpecProps", Join(m.SpecProps->data(), 3));
    if (m.Alpha) Line(out, "Alpha", Join(&*m.Alpha, 1));
    if (m.Fresnel) Line(out, "Fresnel", Join(m.Fresnel->data(), 3));
    if (m.FallOff) Line(out, "FallOff", Join(m.FallOff->data(), 2));
    if (m.Reflect) Line(out, "Reflect", Join(&*m.Reflect, 1));
    // Extra lines must come without a line end. They stay in this material's block because the
    // next "#" line follows them.
    for (const std::string& l : m.ExtraLines) out += l + "\r\n";
  }
  return out;
}

void CobExtent(const std::vector<Triple>& vertices, float out[6]) {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (std::size_t i = 0; i < vertices.size(); ++i)
    for (int a = 0; a < 3; ++a) {
      // The first vertex seeds both limits, so the origin is not drawn into the box: x values 3
      // and 5 give 3..5, not 0..5. An empty list leaves zeros.
      lo[a] = i == 0 ? vertices[i][static_cast<std::size_t>(a)] : std::min(lo[a], vertices[i][static_cast<std::size_t>(a)]);
      hi[a] = i == 0 ? vertices[i][static_cast<std::size_t>(a)] : std::max(hi[a], vertices[i][static_cast<std::size_t>(a)]);
    }
  out[0] = lo[0];
  out[1] = hi[0];
  out[2] = lo[1];
  out[3] = hi[1];
  out[4] = lo[2];
  out[5] = hi[2];
}

// The two counts and three slots take 20 bytes, which puts the extent floats at offsets 20 to 40
// and the first vertex at 44. Face indices are 16-bit, and the further data follows them without
// padding.
std::vector<std::uint8_t> EncodeCob(const std::vector<Triple>& vertices, const std::vector<std::uint16_t>& faces,
                                    const float headerFloats[6], const std::vector<std::uint8_t>& extra) {
  ByteWriter w;
  w.I32(static_cast<std::int32_t>(vertices.size()));
  w.I32(static_cast<std::int32_t>(faces.size() / 3));
  w.Zeros(12);  // the reader's address slots
  for (int k = 0; k < 6; ++k) w.F32(headerFloats[k]);
  for (const Triple& v : vertices) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
  }
  for (std::size_t i = 0; i < faces.size() / 3 * 3; ++i) w.U16(faces[i]);
  w.bytes.insert(w.bytes.end(), extra.begin(), extra.end());
  return std::move(w.bytes);
}

bool WriteModelFile(const std::string& nativePath, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(nativePath).parent_path();
  // A failure here is not reported by itself, as the write below then fails and returns false. A
  // bare file name has no parent and needs no folder.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return WriteWholeFile(nativePath, bytes);
}

bool WriteModelFile(const std::string& nativePath, const std::string& text) {
  return WriteModelFile(nativePath, std::vector<std::uint8_t>(text.begin(), text.end()));
}
