// COM has no counterpart here; the game's calls stay in place as no-ops.
#pragma once
#include "platform/Win32Types.h"

inline std::int32_t CoInitialize(void*) { return 0; }
inline void CoUninitialize() {}
