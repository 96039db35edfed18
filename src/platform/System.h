// User and machine identity.
#pragma once
#include "platform/Win32Types.h"

// On entry *size is the buffer size; on success it is the length copied including the terminator.
BOOL GetUserNameA(char* buffer, DWORD* size);
// On success *size is the length copied without the terminator.
BOOL GetComputerNameA(char* buffer, DWORD* size);
