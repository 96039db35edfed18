// Private-profile (INI) files with the Windows reader's and writer's rules:
// sections and keys match without regard to case, a missing key yields the
// default, integers are read the way the Windows integer reader reads them,
// and written files use CR LF. The file name is a game path (Path.h).
#pragma once
#include "platform/Win32Types.h"

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName);
// Copies the value (or the default) into the buffer, cut to size - 1 bytes; returns the count copied.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName);
// A null key deletes the section, a null value deletes the key. Creates the file when needed.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName);
