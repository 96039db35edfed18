// User and machine identity.
#pragma once
#include "platform/Win32Types.h"

// On entry *size is the buffer size; on success it is the length copied including the terminator.
BOOL GetUserNameA(char* buffer, DWORD* size);
// On success *size is the length copied without the terminator.
BOOL GetComputerNameA(char* buffer, DWORD* size);

// The user's language as a Windows language id (primary language in the low ten bits), taken from
// the locale variables LC_ALL, LC_MESSAGES and LANG in that order; English (0x0409) when none names
// a language this table knows.
WORD GetUserDefaultLangID();

// The system's debug output: the text goes to standard error as it is (no
// line end added), for whoever watches the program run without a DebugHost.
void OutputDebugStringA(const char* text);
