// Paths as the game writes them: '\' or '/' separators and any letter case
// (content authored on Windows names its files with mixed case). Everything
// that opens or tests a file goes through ResolvePath.
#pragma once
#include "platform/Win32Types.h"

#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Native form of a game path: separators become '/', and each component that
// exists on disk is found without regard to ASCII letter case (an exact match
// wins). Components that do not exist are kept as written, so a path for a
// new file resolves to where it will be created. Relative paths stay relative
// to the current directory.
std::string ResolvePath(std::string_view gamePath);

// fopen on the resolved path.
std::FILE* OpenFile(std::string_view gamePath, const char* mode);

bool FileExists(std::string_view gamePath);       // a file or a directory
bool IsDirectory(std::string_view gamePath);
bool IsRegularFile(std::string_view gamePath);
// The size of a regular file; false (size untouched) for anything else.
bool RegularFileSize(std::string_view gamePath, std::uint64_t* size);
bool CreateDir(std::string_view gamePath);        // one level; true when it exists afterwards
bool DeletePath(std::string_view gamePath);       // a file or an empty directory
// Atomic rename within one file system; replaces the target.
bool RenamePath(std::string_view from, std::string_view to);
// Writes what stdio holds of f and then the file's data to the disk, and
// closes f (always). False when any step fails: the file on disk may then
// not hold what was written.
bool CloseFileToDisk(std::FILE* f);
// Writes the entries of the folder holding gamePath (a rename or a new file
// there) to the disk.
bool SyncFolderOf(std::string_view gamePath);
// Tests only: called before each write to the disk (folder: whether it is a
// folder's); returning false makes that step fail as a disk error would.
// Null: none.
using DiskSyncHook = bool (*)(bool folder);
void SetDiskSyncHook(DiskSyncHook hook);
// Names of the entries of a directory (without "." and ".."), sorted by byte value.
std::vector<std::string> ListDirectory(std::string_view gamePath);

// Folder of the running program (native form, no trailing separator).
std::string ExecutableDir();

// Compares two bytes strings with A to Z taken as a to z (Windows' own rule for file names is wider;
// this one is what content authored with mixed case needs).
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace plat

// Win32-shaped helpers used by the game code.
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
BOOL SetCurrentDirectoryA(const char* path);
BOOL PathFileExistsA(const char* path);
BOOL PathIsRelativeA(const char* path);
BOOL CreateDirectoryA(const char* path, void* securityAttributes);
BOOL DeleteFileA(const char* path);
