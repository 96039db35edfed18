#include "platform/System.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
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
