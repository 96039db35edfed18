/*
 * Maps paths with Windows separators and letter case onto a case-sensitive file system and wraps
 * the file calls around that mapping. ResolvePath looks at the disk anew on each call, so a result
 * holds only for the current directory and the names present at that moment. A durable file
 * replacement runs in order: CloseFileToDisk on the new file, RenamePath onto the target, then
 * SyncFolderOf on the target. Both sync steps consult one process-wide hook.
 */
#include "platform/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace plat {

namespace {

// Folds ASCII only and ignores the locale, so bytes above 0x7F, such as accented letters, must
// match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StatPath(const std::string& p, struct stat* st) { return ::stat(p.c_str(), st) == 0; }

// Finds the entry of dir whose name equals name without regard to case; the
// exact name when it exists, else the first match by byte order so that the
// choice does not depend on the directory's internal order.
bool FindEntryNoCase(const std::string& dir, const std::string& name, std::string* found) {
  // An empty dir stands for the current directory, which is what ResolvePath passes while its
  // output is still empty.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool have = false;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
    if (EqualsNoCase(n, name)) {
      if (!have || std::string_view(n) < best) best = n;
      have = true;
      if (name == n) { best = n; break; }
    }
  }
  ::closedir(d);
  if (have) *found = best;
  return have;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string ResolvePath(std::string_view gamePath) {
  std::string p(gamePath);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return p;
  struct stat st;
  // A path that exists as written skips the directory scans below.
  if (StatPath(p, &st)) return p;

  // Walk the components; once one is missing, the rest are kept as written.
  std::string out;
  // With "data/Cars" on disk, "Data\CARS\new.txt" becomes "data", then "data/Cars"; "new.txt" has
  // no match and is appended unchanged, giving "data/Cars/new.txt".
  size_t i = 0;
  if (p[0] == '/') { out = "/"; i = 1; }
  bool missing = false;
  // The last component sets i to p.size() + 1, which ends the loop; i equal to p.size() only
  // yields an empty component, which is skipped.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;  // doubled separators
    std::string next;
    // "." and ".." are copied rather than collapsed, so the system resolves ".." itself, also
    // behind symbolic links.
    if (comp == "." || comp == ".." || missing) {
      next = comp;
    } else {
      std::string candidate = out.empty() ? comp : (out.back() == '/' ? out + comp : out + "/" + comp);
      if (StatPath(candidate, &st)) {
        next = comp;
      } else {
        std::string found;
        if (FindEntryNoCase(out, comp, &found)) next = found;
        else { next = comp; missing = true; }
      }
    }
    if (out.empty() || out.back() == '/') out += next;
    else out += "/" + next;
  }
  // The loop drops empty components, so a trailing separator has to be put back; the root "/"
  // already has its own.
  if (!p.empty() && p.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

std::FILE* OpenFile(std::string_view gamePath, const char* mode) {
  std::string p = ResolvePath(gamePath);
  if (p.empty()) return nullptr;
  return std::fopen(p.c_str(), mode);
}

bool FileExists(std::string_view gamePath) {
  struct stat st;
  std::string p = ResolvePath(gamePath);
  return !p.empty() && StatPath(p, &st);
}

bool IsDirectory(std::string_view gamePath) {
  struct stat st;
  std::string p = ResolvePath(gamePath);
  return !p.empty() && StatPath(p, &st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::string_view gamePath) {
  struct stat st;
  std::string p = ResolvePath(gamePath);
  return !p.empty() && StatPath(p, &st) && S_ISREG(st.st_mode);
}

bool RegularFileSize(std::string_view gamePath, std::uint64_t* size) {
  struct stat st;
  std::string p = ResolvePath(gamePath);
  if (p.empty() || !StatPath(p, &st) || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CreateDir(std::string_view gamePath) {
  std::string p = ResolvePath(gamePath);
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // mkdir also fails when the folder is already there, which counts as success here.
  return IsDirectory(p);
}

bool DeletePath(std::string_view gamePath) {
  std::string p = ResolvePath(gamePath);
  if (p.empty()) return false;
  return ::remove(p.c_str()) == 0;
}

namespace {
DiskSyncHook gDiskSyncHook = nullptr;
}  // namespace

void SetDiskSyncHook(DiskSyncHook hook) { gDiskSyncHook = hook; }

// The flush must come before fsync, which only reaches data the kernel already holds.
bool CloseFileToDisk(std::FILE* f) {
  if (!f) return false;
  bool ok = std::fflush(f) == 0;
  if (gDiskSyncHook && !gDiskSyncHook(false)) ok = false;
  ok = ok && ::fsync(::fileno(f)) == 0;
  // fclose stands first in the condition so that the stream is closed even when an earlier step
  // failed.
  return std::fclose(f) == 0 && ok;
}

bool SyncFolderOf(std::string_view gamePath) {
  std::string p = ResolvePath(gamePath);
  const std::size_t slash = p.find_last_of('/');
  // "save.dat" gives ".", "/save.dat" gives "/", and "a/save.dat" gives "a".
  p = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  if (gDiskSyncHook && !gDiskSyncHook(true)) return false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool RenamePath(std::string_view from, std::string_view to) {
  std::string a = ResolvePath(from), b = ResolvePath(to);
  if (a.empty() || b.empty()) return false;
  return ::rename(a.c_str(), b.c_str()) == 0;
}

std::vector<std::string> ListDirectory(std::string_view gamePath) {
  std::vector<std::string> names;
  std::string p = ResolvePath(gamePath);
  DIR* d = ::opendir(p.empty() ? "." : p.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir returns entries in no particular order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink writes no terminator, so the string is built from the returned length.
  std::string s(buf, static_cast<size_t>(n));
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
}

}  // namespace plat

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
  char tmp[PATH_MAX];
  if (!::getcwd(tmp, sizeof tmp)) return 0;
  DWORD len = static_cast<DWORD>(std::strlen(tmp));
  // Like Windows: when the buffer is too small, return the size it needs (with the terminator).
  if (!buffer || bufferLength <= len) return len + 1;
  std::memcpy(buffer, tmp, len + 1);
  return len;
}

BOOL SetCurrentDirectoryA(const char* path) {
  if (!path) return FALSE;
  return ::chdir(plat::ResolvePath(path).c_str()) == 0 ? TRUE : FALSE;
}

BOOL PathFileExistsA(const char* path) { return path && plat::FileExists(path) ? TRUE : FALSE; }

BOOL PathIsRelativeA(const char* path) {
  if (!path || !*path) return TRUE;
  if (path[0] == '/' || path[0] == '\\') return FALSE;
  // "C:\..." is absolute on Windows; content never uses it, but keep the rule.
  if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') return FALSE;
  return TRUE;
}

// Unlike CreateDir, this returns FALSE when the folder already exists.
BOOL CreateDirectoryA(const char* path, void*) {
  if (!path) return FALSE;
  std::string p = plat::ResolvePath(path);
  return ::mkdir(p.c_str(), 0777) == 0 ? TRUE : FALSE;
}

// Refuses directories, where DeletePath would remove an empty one.
BOOL DeleteFileA(const char* path) {
  if (!path) return FALSE;
  std::string p = plat::ResolvePath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
  return ::unlink(p.c_str()) == 0 ? TRUE : FALSE;
}
