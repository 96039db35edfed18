// Built-in data-set commands: registration.
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDCommandsInternal.h"

namespace VGK {

void RegisterBuiltinNDCommands() {}

}  // namespace VGK
