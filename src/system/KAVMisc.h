// Utility functions of the front end's helper library. None of them is on a
// path the game takes; they are kept for tools and debugging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace KAVMisc {

// Folder of the program file with a trailing separator; with stripBuildFolder
// a last folder "RELEASE" and then a last folder "DEBUG" are removed (any case).
std::string GetProgramFolder(bool stripBuildFolder);
// Creates each directory of a relative path below the program folder.
bool CreatePath(const char* relativePath);
// Writes a block to a new file.
bool SaveMemoryBlockAs(const void* memory, std::size_t size, const char* fileName);
// Logs 8 bytes a line: "%s0x%08x - ", the bytes in hex, in decimal within
// parentheses and as characters; the last line padded.
void HexDump(const void* memory, const char* prefix, std::size_t size);
// Creates each missing directory up to the last backslash of the path.
bool CreateDirectoriesForFile(const char* path);

bool IsNumberText(const char* text);  // only digits and "."
void CopyBlock(void* dst, const void* src, std::size_t size);
void Fill32(void* dst, std::uint32_t value, std::size_t count);
void Fill24(void* dst, std::uint32_t value, std::size_t count);  // three bytes repeated
void Fill16(void* dst, std::uint16_t value, std::size_t count);
void Fill8(void* dst, std::uint8_t value, std::size_t count);
// printf-style into a static buffer (one thread at a time).
const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KAVMisc
