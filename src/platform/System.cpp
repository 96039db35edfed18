#include "platform/System.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string UserName() {
  std::vector<char> buf(16384);
  passwd pw;
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name &&
      result->pw_name[0])
    return result->pw_name;
  // Containers often run with a uid that has no passwd entry.
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

BOOL GetUserNameA(char* buffer, DWORD* size) {
  if (!size) return FALSE;
  std::string name = UserName();
  if (name.empty()) return FALSE;
  DWORD need = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < need) {
    *size = need;  // Windows reports the size needed, terminator included
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), need);
  *size = need;
  return TRUE;
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
  if (!size) return FALSE;
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return FALSE;
  // The Windows computer name is a single label: keep the host's short name.
  std::string name(host);
  size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  DWORD len = static_cast<DWORD>(name.size());
  if (!buffer || *size <= len) {
    *size = len + 1;
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), len + 1);
  *size = len;
  return TRUE;
}

WORD GetUserDefaultLangID() {
  // Language part of a locale name ("de_DE.UTF-8" -> "de") to its Windows id with the usual sub-language.
  static const struct {
    const char* code;
    WORD id;
  } kLanguages[] = {{"de", 0x0407}, {"en", 0x0409}, {"fr", 0x040C}, {"it", 0x0410}, {"es", 0x0C0A},
                    {"nl", 0x0413}, {"pl", 0x0415}, {"cs", 0x0405}, {"ru", 0x0419}, {"pt", 0x0816},
                    {"sv", 0x041D}, {"da", 0x0406}, {"fi", 0x040B}, {"hu", 0x040E}, {"tr", 0x041F}};
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string lang(v);
    size_t cut = lang.find_first_of("_.@");
    if (cut != std::string::npos) lang.resize(cut);
    for (const auto& l : kLanguages)
      if (lang == l.code) return l.id;
    // The first variable that is set decides, as the C library's own lookup does.
    break;
  }
  return 0x0409;
}

void OutputDebugStringA(const char* text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

namespace plat {

namespace {
// The value of the first "key : value" line of /proc/cpuinfo whose key is key.
std::string CpuInfoField(const char* key) {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return {};
  std::string value;
  char line[8192];
  const std::size_t keyLen = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, keyLen) != 0) continue;
    const char* colon = std::strchr(line + keyLen, ':');
    if (!colon) continue;
    // Only blanks may stand between the key and its colon.
    if (std::strspn(line + keyLen, " \t") != static_cast<std::size_t>(colon - line - static_cast<long>(keyLen))) continue;
    value = colon + 1;
    break;
  }
  std::fclose(f);
  const std::size_t first = value.find_first_not_of(" \t");
  const std::size_t last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}
}  // namespace

int ProcessorCount() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string ProcessorModel() { return CpuInfoField("model name"); }

std::string ProcessorVectorExtensions() {
  const std::string flags = " " + CpuInfoField("flags") + " ";
  std::string have;
  const struct {
    const char* flag;
    const char* name;
  } known[] = {{"sse4_2", "sse4.2"}, {"avx", "avx"}, {"avx2", "avx2"}, {"avx512f", "avx512f"}};
  for (const auto& k : known)
    if (flags.find(std::string(" ") + k.flag + " ") != std::string::npos) have += (have.empty() ? "" : " ") + std::string(k.name);
  return have;
}

int SoftwareRasterThreads() {
  if (const char* given = std::getenv("LP_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(given, &end, 10);
    if (end != given && n >= 0) return static_cast<int>(std::min(n, 1024L));
  }
  return ProcessorCount();
}

bool LoadAverages(double out[3]) { return ::getloadavg(out, 3) == 3; }

}  // namespace plat
