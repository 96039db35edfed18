// The materials of a MOX model: the MTL text beside the model, the vinyl
// rename and the shared, reference-counted textures.
#include "graphics/Textures.h"
#include "models/ModelsLocal.h"
#include "models/TreeModel.h"
#include "system/Log.h"
#include "system/TextTokenizer.h"
#include "system/Utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

namespace models_local {

// Formats into a 512-byte buffer, so a message is cut at 511 characters. The newline is appended
// to the string afterwards, which means even a cut message still ends its line.
void LogLine(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::string line(buf);
  line += '\n';
  DebugWrite(kStyleGeneral, line);
}

// The length test counts the terminator: a field of 8 bytes takes at most 7 characters. The test
// comes before the copy, so a refused text leaves the old contents whole.
bool CopyName(char* field, std::size_t size, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n + 1 > size) return false;
  std::memcpy(field, text, n + 1);
  return true;
}

namespace {

// Saturating conversions: a broken number in a text must not make an
// undefined float-to-integer conversion.
std::int16_t ToInt16(float v) {
  // The negated comparison is also true for NaN, which no ordering test would catch; v != v then
  // picks it out and gives 0. Everything else that lands here is at or below the lower limit and
  // becomes -32768.
  if (!(v > -32768.0f)) return v != v ? 0 : -32768;
  if (v >= 32767.0f) return 32767;
  return static_cast<std::int16_t>(v);
}

// The values of the rest of the line as ints.
int ReadInts(TextTokenizer& tok, std::int32_t* out, int max) {
  // Returns how many values the line really had, at most max. Callers copy only that many, so a
  // short line leaves the remaining elements of a material field as they were.
  int n = 0;
  while (n < max && NextTextField(tok)) out[n++] = ParseIntField(tok);
  return n;
}
int ReadFloats(TextTokenizer& tok, float* out, int max) {
  int n = 0;
  while (n < max && NextTextField(tok)) out[n++] = ParseFloatField(tok);
  return n;
}

// A colour keyword may list one value per paint variant.
void ReadColour(TextTokenizer& tok, std::uint32_t& colour) {
  // The variant is a zero-based position in the line. A negative one reads the first value, and 15
  // or more reads the seventh (index 6).
  int variant = ModelLoadOptions.colourVariant;
  if (variant < 0) variant = 0;
  if (variant >= 15) variant = 6;
  std::int32_t last = 0;
  int i = 0;
  bool any = false;
  // Stops at the variant's value, or keeps the last one when the line is shorter. With variant 2,
  // "10 20 30 40" gives 30 and "10 20" gives 20. A keyword without values leaves the colour
  // unchanged.
  while (NextTextField(tok)) {
    last = ParseIntField(tok);
    any = true;
    if (i++ == variant) break;
  }
  if (any) colour = static_cast<std::uint32_t>(last);
}

// Applies one keyword line to one material; tok stands just behind the keyword. Lines take effect
// in file order, so a repeated keyword overwrites the earlier one, and unknown keywords are
// ignored.
void ApplyKeyword(ModelMaterial& mat, int index, TextTokenizer& tok, const char* key, const char* mtlPath,
                  std::vector<std::uint8_t>& firstNameFailed) {
  std::int32_t iv[4];
  float fv[2];
  if (EqualNoCase(key, "MatClass")) {
    const int n = ReadInts(tok, iv, 4);
    for (int k = 0; k < n; ++k) mat.MatClass[k] = static_cast<std::uint8_t>(iv[k]);
  } else if (EqualNoCase(key, "Diffuse")) {
    ReadColour(tok, mat.Diffuse);
  } else if (EqualNoCase(key, "Ambient")) {
    ReadColour(tok, mat.Ambient);
  } else if (EqualNoCase(key, "Specular")) {
    ReadColour(tok, mat.Specular);
  } else if (EqualNoCase(key, "Reflect2")) {
    ReadColour(tok, mat.Reflect2);
  } else if (EqualNoCase(key, "Specular2")) {
    ReadColour(tok, mat.Specular2);
  } else if (EqualNoCase(key, "XDiffuse")) {
    ReadColour(tok, mat.XDiffuse);
  } else if (EqualNoCase(key, "XSpecular")) {
    ReadColour(tok, mat.XSpecular);
  } else if (EqualNoCase(key, "Transparency")) {
    if (ReadFloats(tok, fv, 1) == 1) {
      // Alpha is kept in percent beside the fraction: 0.5 gives 50. An Alpha line writes the same
      // field, so whichever of the two comes later in the text wins.
      mat.Transparency = fv[0];
      mat.Alpha = ToInt16(fv[0] * 100.0f);
    }
  } else if (EqualNoCase(key, "Tex1Name") || EqualNoCase(key, "Tex2Name") || EqualNoCase(key, "Tex3Name")) {
    // The digit in the keyword gives the slot: "Tex2Name" has '2' at position 3, so slot 1.
    const int slot = key[3] - '1';
    if (!NextTextField(tok)) return;
    char* field = mat.TexName(slot);
    if (CopyName(field, kMaterialNameSize, tok.FieldBuffer)) {
      // A later Tex1Name that fits takes back the failure mark of an earlier one that was too
      // long.
      if (slot == 0) firstNameFailed[static_cast<std::size_t>(index)] = 0;
    } else {
      LogLine("LoadMoxModel: %s: texture name \"%s\" of material %d is longer than %d characters", mtlPath,
              tok.FieldBuffer, mat.Id, kMaterialNameSize - 1);
      field[0] = 0;
      if (slot == 0) firstNameFailed[static_cast<std::size_t>(index)] = 1;
    }
  } else if (EqualNoCase(key, "TexFlags")) {
    const int n = ReadInts(tok, iv, 4);
    for (int k = 0; k < n; ++k) mat.TexFlags[k] = static_cast<std::uint8_t>(iv[k]);
  } else if (EqualNoCase(key, "TexOffset")) {
    const int n = ReadFloats(tok, fv, 2);
    for (int k = 0; k < n; ++k) mat.TexOffset[k] = fv[k];
  } else if (EqualNoCase(key, "TexScale")) {
    const int n = ReadFloats(tok, fv, 2);
    for (int k = 0; k < n; ++k) mat.TexScale[k] = fv[k];
  } else if (EqualNoCase(key, "TexAngle")) {
    if (ReadFloats(tok, fv, 1) == 1) mat.TexAngle = fv[0];
  } else if (EqualNoCase(key, "SpecProps")) {
    const int n = ReadInts(tok, iv, 3);
    for (int k = 0; k < n; ++k) mat.SpecProps[k] = static_cast<std::int16_t>(iv[k]);
  } else if (EqualNoCase(key, "Alpha")) {
    if (ReadInts(tok, iv, 1) == 1) mat.Alpha = static_cast<std::int16_t>(iv[0]);
  } else if (EqualNoCase(key, "Fresnel")) {
    const int n = ReadInts(tok, iv, 3);
    for (int k = 0; k < n; ++k) mat.Fresnel[k] = static_cast<std::int16_t>(iv[k]);
  } else if (EqualNoCase(key, "FallOff")) {
    const int n = ReadInts(tok, iv, 2);
    for (int k = 0; k < n; ++k) mat.FallOff[k] = static_cast<std::int16_t>(iv[k]);
  } else if (EqualNoCase(key, "Reflect")) {
    if (ReadInts(tok, iv, 1) != 1) return;
    const std::int32_t r = iv[0];
    // Reflect 0 only clears Fresnel[2]. Any other value makes Reflect2 white and, for flagged
    // materials, turns the low byte into a percentage: 128 gives 128 * 100 / 255 = 50. The flag is
    // read from MatClass as it stands now, so a MatClass line further down has no influence here.
    if (r == 0) {
      mat.Fresnel[2] = 0;
    } else {
      mat.Reflect2 = 0x00FFFFFFu;
      if (mat.MatClass[3] & kMatFlagReflectFresnel) {
        mat.Fresnel[0] = 0;
        mat.Fresnel[2] = static_cast<std::int16_t>((r & 0xFF) * 100 / 255);
      }
    }
  }
}

// Slot 0 counts only while its material is textured; the other two slots have no such condition.
bool TexturedFirstSlotCounts(const ModelMaterial& m, int slot) { return slot != 0 || m.Textured(); }

// The texture of a material that may be shared: the first one whose folder
// matches and that names the same texture in one of its slots.
struct ShareMatch {
  bool Found = false;
  IDirect3DTexture9* Texture = nullptr;
  ModelMaterial* Owner = nullptr;
};

// Keeps the first hit and does nothing once there is one. A hit may carry a null Texture when the
// matching slot holds none; the caller then skips loading the file. Owner points into the material
// vector, so that vector must not grow while the match is in use.
void SearchMaterial(ModelMaterial& cand, const ModelMaterial& m, const char* name, ShareMatch& match) {
  if (match.Found || !EqualNoCase(cand.TextureFolder, m.TextureFolder)) return;
  for (int s = 0; s < 3; ++s) {
    if (!TexturedFirstSlotCounts(cand, s) || !EqualNoCase(cand.TexName(s), name)) continue;
    match.Found = true;
    match.Texture = cand.Textures[s];
    match.Owner = &cand;
    return;
  }
}

// folder\name (or name alone without a folder) with the extension made "PTX";
// empty when it does not fit.
std::string TexturePath(const char* folder, const char* name) {
  // The first character of the name chooses the folder: '|' takes the vinyl folder of the load
  // options, '~' is dropped and the rest goes below the given folder. "~Vinyls\A.TGA" with folder
  // "cars" becomes "cars\Vinyls\A.PTX".
  char buf[256];
  int n;
  if (name[0] == '|')
    n = std::snprintf(buf, sizeof buf, "%s\\%s", ModelLoadOptions.vinylFolder.c_str(), name + 1);
  else if (name[0] == '~')
    n = folder ? std::snprintf(buf, sizeof buf, "%s\\%s", folder, name + 1) : std::snprintf(buf, sizeof buf, "%s", name + 1);
  else
    n = folder ? std::snprintf(buf, sizeof buf, "%s\\%s", folder, name) : std::snprintf(buf, sizeof buf, "%s", name);
  // snprintf returns the length it needed, so 256 or more means the path was cut.
  if (n < 0 || n >= static_cast<int>(sizeof buf) || !ChangeExtension("PTX", buf, sizeof buf)) return {};
  return buf;
}

}  // namespace

// A '#' line selects a material by its id and the following keyword lines go to it.
// firstNameFailed is indexed by material without a check, so it needs an entry for each one before
// the call.
void ReadMaterialText(std::vector<ModelMaterial>& materials, const char* mtlPath,
                      std::vector<std::uint8_t>& firstNameFailed) {
  TextTokenizer tok;
  if (!LoadTextFile(tok, mtlPath)) return;  // no MTL: every material keeps its defaults
  int selected = -1;
  char key[TextTokenizer::kFieldSize];
  while (NextTextLine(tok)) {
    if (!NextTextField(tok)) continue;
    if (tok.FieldBuffer[0] == '#') {
      // Cleared before the id is read, so the lines below an unknown or missing id are skipped
      // instead of changing the previous material.
      selected = -1;
      if (!NextTextField(tok)) continue;
      const std::int32_t id = ParseIntOrHexField(tok);
      for (std::size_t i = 0; i < materials.size(); ++i) {
        // With duplicate ids only the first material receives the settings.
        if (materials[i].Id == id) {
          selected = static_cast<int>(i);
          break;
        }
      }
      continue;
    }
    if (selected < 0) continue;
    // The keyword is copied because reading its values reuses FieldBuffer.
    std::snprintf(key, sizeof key, "%s", tok.FieldBuffer);
    ApplyKeyword(materials[static_cast<std::size_t>(selected)], selected, tok, key, mtlPath, firstNameFailed);
  }
  FreeTextFile(tok);
}

// Only the first material with the vinyl flag is looked at, and its name must have a three-letter
// extension. Run it before ResolveTextures, which loads by the names set here.
void ApplyVinylName(MoxModel& model, const char* path) {
  if (ModelLoadOptions.vinylOn <= 0) return;
  auto it = std::find_if(model.Materials.begin(), model.Materials.end(),
                         [](const ModelMaterial& m) { return (m.MatClass[3] & kMatFlagVinyl) != 0; });
  if (it == model.Materials.end() || !it->Textured()) return;
  const std::size_t len = std::strlen(it->Tex1Name);
  if (len <= 4 || it->Tex1Name[len - 4] != '.') return;
  const std::string name = ModelLoadOptions.vinylFolder.empty() ? "~Vinyls\\" + ModelLoadOptions.vinylName + ".TGA"
                                                                : "|" + ModelLoadOptions.vinylName + ".TGA";
  if (name.size() >= static_cast<std::size_t>(kMaterialNameSize)) {
    LogLine("LoadMoxModel: %s: vinyl texture name \"%s\" is longer than %d characters; the vinyl is left off", path,
            name.c_str(), kMaterialNameSize - 1);
    return;
  }
  // A copy is needed because the loop also renames the material the name came from; comparing with
  // its live field would miss the materials after it.
  char old[kMaterialNameSize];
  std::memcpy(old, it->Tex1Name, sizeof old);
  for (ModelMaterial& m : model.Materials)
    if (EqualNoCase(m.Tex1Name, old)) CopyName(m.Tex1Name, kMaterialNameSize, name.c_str());
}

void ResolveTextures(MoxModel& model, int index, const char* textureFolder, const TextureList* list,
                     const std::vector<std::uint8_t>& firstNameFailed) {
  std::vector<ModelMaterial>& mats = model.Materials;
  for (std::size_t i = 0; i < mats.size(); ++i)
    if (firstNameFailed[i]) mats[i].MatClass[1] = 0;

  // With a list, only first slots are filled, by name without the last four characters ("BODY.TGA"
  // looks for "BODY"). No file is loaded and nothing is shared with other models.
  if (list) {
    for (ModelMaterial& m : mats) {
      if (!m.Textured() || !m.Tex1Name[0]) continue;
      std::string base(m.Tex1Name);
      base.resize(base.size() > 4 ? base.size() - 4 : 0);
      IDirect3DTexture9* found = nullptr;
      bool match = false;
      for (int k = 0; k < list->Count && list->Names && list->Textures; ++k) {
        if (EqualNoCase(list->Names[k], base.c_str())) {
          found = list->Textures[k];
          match = true;
          break;
        }
      }
      if (match && found) {
        // The material holds a reference of its own, apart from the list's.
        found->AddRef();
        m.Textures[0] = found;
      } else {
        m.MatClass[1] = 0;
      }
    }
    return;
  }

  // Sorts indices, not materials, so material positions stay valid. Equal names keep their file
  // order.
  std::vector<std::size_t> order(mats.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return CompareNoCase(mats[a].Tex1Name, mats[b].Tex1Name) < 0; });

  for (std::size_t pos = 0; pos < order.size(); ++pos) {
    ModelMaterial& m = mats[order[pos]];
    if (EqualNoCase(m.Tex1Name, "Shattglass.tga")) m.ShatterGlass |= 1;
    for (int slot = 0; slot < 3; ++slot) {
      const char* name = m.TexName(slot);
      if (!name[0] || (slot == 0 && !m.Textured())) continue;
      ShareMatch match;
      for (int j = 0; j < ModelCount && j < kMaxModels && !match.Found; ++j) {
        MoxModel* other = Models[j];
        if (!other) continue;
        if (j == index) {
          // Only materials already handled are searched. A later one would match by name while its
          // slot is still empty, and the texture would never be loaded. This sharing needs the
          // model to be entered in Models at index already.
          for (std::size_t e = 0; e < pos && !match.Found; ++e) SearchMaterial(mats[order[e]], m, name, match);
        } else if (name[0] != '|') {
          for (ModelMaterial& cand : other->Materials) SearchMaterial(cand, m, name, match);
        }
      }
      // Names with '|' are shared only inside this model: their path comes from the current vinyl
      // folder, which the TextureFolder comparison does not see.
      if (!match.Found && name[0] != '|') {
        match.Texture = FindTreeModelTexture(m.TextureFolder, name);
        match.Found = match.Texture != nullptr;
      }
      if (match.Found) {
        if (match.Texture) {
          // Each slot that shares a texture counts as one more reference.
          match.Texture->AddRef();
          m.Textures[slot] = match.Texture;
        } else if (match.Owner) {
          match.Owner->MatClass[1] = 0;
        }
        continue;
      }
      const std::string path = TexturePath(textureFolder, name);
      IDirect3DTexture9* tex = nullptr;
      if (path.empty())
        LogLine("LoadMoxModel: texture path of \"%s\" is too long", name);
      else
        tex = LoadPtxTexture(path.c_str(), nullptr);
      m.Textures[slot] = tex;
      // A failed load of slot 0 clears MatClass[1]; for slots 1 and 2 the texture just stays null.
      if (!tex && slot == 0) m.MatClass[1] = 0;
    }
  }
}

}  // namespace models_local
