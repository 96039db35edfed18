/*
 * Collects helpers for folders, raw memory and text that mostly report failure through their
 * return value, some also through the log. The two folder builders differ in their base:
 * CreatePath works below the program folder and creates each piece, while CreateDirectoriesForFile
 * takes the path as given and stops at its last backslash. The fill and copy functions do nothing
 * for a null destination. Only Format keeps state between calls.
 */
#include "system/KAVMisc.h"

#include "platform/Path.h"
#include "system/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace KAVMisc {

namespace {
bool EndsWithFolder(const std::string& dir, const char* name) {
  const std::size_t slash = dir.find_last_of("/\\");
  // Just the text after the last slash is compared, so a matching folder higher up is not seen.
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return plat::EqualsNoCase(last, name);
}
std::string StripLast(const std::string& dir) {
  const std::size_t slash = dir.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}
}  // namespace

std::string GetProgramFolder(bool stripBuildFolder) {
  std::string dir = plat::ExecutableDir();
  if (stripBuildFolder) {
    // The second check sees the result of the first: "x/DEBUG/RELEASE" loses both folders,
    // "x/RELEASE/DEBUG" only the last.
    if (EndsWithFolder(dir, "RELEASE")) dir = StripLast(dir);
    if (EndsWithFolder(dir, "DEBUG")) dir = StripLast(dir);
  }
  return dir + "/";
}

bool CreatePath(const char* relativePath) {
  if (!relativePath) return false;
  std::string current = GetProgramFolder(false);
  std::string piece;
  const std::string path(relativePath);
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // One step past the end a made-up backslash closes the last piece, so "a\b" creates both a and
    // b.
    const char c = i < path.size() ? path[i] : '\\';
    if (c != '\\' && c != '/') {
      piece.push_back(c);
      continue;
    }
    // Leading, doubled and trailing separators give empty pieces; passing over them keeps "\a"
    // below the program folder.
    if (piece.empty()) continue;
    current += piece;
    if (!plat::IsDirectory(current) && !plat::CreateDir(current)) {
      // Folders already made for earlier pieces stay in place.
      DebugWrite(kStyleGeneral, "Fehler: KAVMisc.CreatePath Could'nt create directory ", piece, ".");
      return false;
    }
    if (!plat::IsDirectory(current)) {
      DebugWrite(kStyleGeneral, "Fehler: KAVMisc.CreatePath Could'nt switch to directory ", piece, ".");
      return false;
    }
    current += "/";
    piece.clear();
  }
  return true;
}

bool SaveMemoryBlockAs(const void* memory, std::size_t size, const char* fileName) {
  if (!memory) {
    DebugWrite(kStyleGeneral, "Fehler: KAVMisc.SaveMemoryBlockAs No Memory to save.");
    return false;
  }
  if (!fileName) return false;
  std::FILE* f = plat::OpenFile(fileName, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(memory, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write. It also flushes, so a
  // full disk may show up only here.
  return std::fclose(f) == 0 && ok;
}

void HexDump(const void* memory, const char* prefix, std::size_t size) {
  if (!memory) return;
  const auto* bytes = static_cast<const std::uint8_t*>(memory);
  // Each row shows eight bytes as hex, decimal and characters. Blanks fill a short last row to
  // keep the columns aligned: 10 bytes give a second row at 0x00000008 with two values and six
  // gaps.
  for (std::size_t row = 0; row < size; row += 8) {
    std::string line;
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "0x%08x - ", static_cast<unsigned>(row));
    line = std::string(prefix ? prefix : "") + tmp;
    for (std::size_t i = 0; i < 8; ++i) {
      if (row + i < size) std::snprintf(tmp, sizeof tmp, "%02x ", bytes[row + i]);
      else std::snprintf(tmp, sizeof tmp, "   ");
      line += tmp;
    }
    line += "(";
    for (std::size_t i = 0; i < 8; ++i) {
      if (row + i < size) std::snprintf(tmp, sizeof tmp, "%3u ", bytes[row + i]);
      else std::snprintf(tmp, sizeof tmp, "    ");
      line += tmp;
    }
    line += ") ";
    for (std::size_t i = 0; i < 8; ++i) {
      if (row + i < size) {
        const std::uint8_t b = bytes[row + i];
        // Control codes such as a line feed would break up the row, so they become blanks; bytes
        // from 128 up pass through.
        line.push_back((b < 32 || b == 127) ? ' ' : static_cast<char>(b));
      } else {
        line.push_back(' ');
      }
    }
    line += "\n";
    DebugWrite(kStyleGeneral, line);
  }
}

bool CreateDirectoriesForFile(const char* path) {
  if (!path) return false;
  const std::string p(path);
  // Each prefix ending before a backslash, the last one included; a leading
  // backslash or a drive ("C:") is no directory to create.
  for (std::size_t i = p.find('\\', 1); i != std::string::npos; i = p.find('\\', i + 1)) {
    const std::string dir = p.substr(0, i);
    // For "C:\a\b.txt" the prefixes are "C:", skipped here, and "C:\a"; b.txt is never created as
    // a folder.
    if (dir.back() == ':' || dir.back() == '\\' || plat::IsDirectory(dir)) continue;
    if (!plat::CreateDir(dir)) return false;
  }
  return true;
}

bool IsNumberText(const char* text) {
  if (!text) return false;
  // Checks characters, not form: "1.2.3" and an empty text pass, "-5" does not.
  for (; *text; ++text)
    if (!((*text >= '0' && *text <= '9') || *text == '.')) return false;
  return true;
}

void CopyBlock(void* dst, const void* src, std::size_t size) {
  // memmove allows the two blocks to overlap.
  if (dst && src && size) std::memmove(dst, src, size);
}

void Fill32(void* dst, std::uint32_t value, std::size_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  // Copying bytewise means dst needs no alignment; it must hold 4 * count bytes.
  for (std::size_t i = 0; d && i < count; ++i) std::memcpy(d + 4 * i, &value, 4);
}

void Fill24(void* dst, std::uint32_t value, std::size_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  for (std::size_t i = 0; d && i < count; ++i) {
    // Lowest byte first, with the top byte ignored: 0x00112233 is stored as 33 22 11.
    d[3 * i] = static_cast<std::uint8_t>(value);
    d[3 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    d[3 * i + 2] = static_cast<std::uint8_t>(value >> 16);
  }
}

void Fill16(void* dst, std::uint16_t value, std::size_t count) {
  auto* d = static_cast<std::uint8_t*>(dst);
  for (std::size_t i = 0; d && i < count; ++i) std::memcpy(d + 2 * i, &value, 2);
}

void Fill8(void* dst, std::uint8_t value, std::size_t count) {
  if (dst) std::memset(dst, value, count);
}

const char* Format(const char* format, ...) {
  // Every call overwrites this one buffer, so a result must be used or copied before the next
  // call, and threads must not overlap here. Longer text is cut to 1023 characters.
  static char buffer[1024];
  buffer[0] = 0;
  if (!format) return buffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace KAVMisc
