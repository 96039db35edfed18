// Shared between the files of the model loader; nobody else's business.
#pragma once
#include "models/MoxModel.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace models_local {

// One log line "<what>: <message>" as a single message of the general channel.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies text into a fixed field of size bytes; false (field untouched) when
// it does not fit with its terminator.
bool CopyName(char* field, std::size_t size, const char* text);

// The MTL text at mtlPath applied to the materials (a model's or a piece model's). A name too long
// for its texture field is logged and marks the material's first texture as
// failed in firstNameFailed (one byte per material) when it was Tex1Name.
void ReadMaterialText(std::vector<ModelMaterial>& materials, const char* mtlPath,
                      std::vector<std::uint8_t>& firstNameFailed);
// The vinyl rename of ModelLoadOptions (vinylOn above 0).
void ApplyVinylName(MoxModel& model, const char* path);
// Loads or shares the textures of the model at index.
void ResolveTextures(MoxModel& model, int index, const char* textureFolder, const TextureList* list,
                     const std::vector<std::uint8_t>& firstNameFailed);

}  // namespace models_local
