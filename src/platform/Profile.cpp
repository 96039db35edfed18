#include "platform/Profile.h"

#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The file is read anew on every call (the game reads a few dozen keys at
// start-up and again per race set-up), so a file changed by the setup tool
// or by hand is always seen as it is on disk. Writes keep every line they do
// not change (comments, blank lines, unknown keys) and replace the file in
// one rename, so a crash leaves either the old or the new file.

namespace {

std::mutex& ProfileMutex() {
  static std::mutex m;
  return m;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

enum class LineKind { Other, Section, Key };

struct Line {
  std::string text;  // without the line break
  LineKind kind = LineKind::Other;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
};

struct IniFile {
  bool bom = false;  // a UTF-8 byte-order mark is kept when the file is rewritten
  std::vector<Line> lines;
};

void Classify(Line& line) {
  std::string_view s(line.text);
  std::string_view t = Trim(s);
  line.kind = LineKind::Other;
  line.name.clear();
  line.value.clear();
  if (t.empty() || t.front() == ';') return;
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.kind = LineKind::Section;
      line.name = Trim(t.substr(1, close - 1));
      return;
    }
    // A '[' line without ']' is an ordinary line, as in the Windows reader.
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return;  // a name without value is never found as a key
  line.kind = LineKind::Key;
  line.name = Trim(t.substr(0, eq));
  line.value = Trim(t.substr(eq + 1));
}

// Splits the bytes at LF; a CR before the LF (and a lone CR at the very end) belongs to the line break.
IniFile Parse(const std::string& bytes) {
  IniFile f;
  size_t pos = 0;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    f.bom = true;
    pos = 3;
  }
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    size_t end = nl == std::string::npos ? bytes.size() : nl;
    size_t textEnd = end;
    if (textEnd > pos && bytes[textEnd - 1] == '\r') --textEnd;
    Line line;
    line.text.assign(bytes, pos, textEnd - pos);
    Classify(line);
    f.lines.push_back(std::move(line));
    pos = nl == std::string::npos ? bytes.size() : nl + 1;
  }
  return f;
}

bool ReadAll(const char* fileName, std::string* out) {
  std::FILE* fp = plat::OpenFile(fileName, "rb");
  if (!fp) return false;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out->append(buf, n);
  std::fclose(fp);
  return true;
}

// Index range [begin, end) of the lines that belong to the first section of that name; begin is the
// header line. False when there is no such section.
bool FindSection(const IniFile& f, std::string_view section, size_t* begin, size_t* end) {
  section = Trim(section);
  for (size_t i = 0; i < f.lines.size(); ++i) {
    if (f.lines[i].kind != LineKind::Section || !plat::EqualsNoCase(f.lines[i].name, section)) continue;
    size_t j = i + 1;
    while (j < f.lines.size() && f.lines[j].kind != LineKind::Section) ++j;
    *begin = i;
    *end = j;
    return true;
  }
  return false;
}

// Index of the first key of that name in the section; npos when missing.
size_t FindKey(const IniFile& f, size_t begin, size_t end, std::string_view key) {
  key = Trim(key);
  for (size_t i = begin + 1; i < end; ++i)
    if (f.lines[i].kind == LineKind::Key && plat::EqualsNoCase(f.lines[i].name, key)) return i;
  return std::string::npos;
}

// The value as GetPrivateProfileString hands it out: cut at a zero byte, and one pair of matching
// quotes around it removed.
std::string_view Unquote(std::string_view v) {
  size_t zero = v.find('\0');
  if (zero != std::string_view::npos) v = v.substr(0, zero);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

DWORD CopyOut(std::string_view s, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  if (n) std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Copies names as a list of zero-terminated strings with a final extra zero. When they do not fit,
// the list is cut, ends with two zeros and the result is size - 2, as on Windows.
DWORD CopyList(const std::vector<std::string_view>& names, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (std::string_view n : names) {
    size_t zero = n.find('\0');
    if (zero != std::string_view::npos) n = n.substr(0, zero);
    if (pos + n.size() + 2 > size) {
      size_t room = pos < size - 2 ? size - 2 - pos : 0;
      if (room) std::memcpy(buffer + pos, n.data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + pos, n.data(), n.size());
    pos += static_cast<DWORD>(n.size());
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  return pos;
}

bool ContainsAny(std::string_view s, const char* chars) { return s.find_first_of(chars) != std::string_view::npos; }

bool WriteAtomically(const std::string& target, const std::string& bytes) {
  std::string dir = ".";
  std::string base = target;
  size_t slash = target.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  std::string tmp = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates 0600; a profile is an ordinary file, so give it the usual mode (or keep the old one).
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::string Serialize(const IniFile& f) {
  std::string out;
  if (f.bom) out = "\xEF\xBB\xBF";
  for (const Line& l : f.lines) {
    out += l.text;
    out += "\r\n";
  }
  return out;
}

void AddLine(IniFile& f, size_t at, std::string text) {
  Line line;
  line.text = std::move(text);
  Classify(line);
  f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void RemoveLines(IniFile& f, size_t begin, size_t end) {
  f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(begin), f.lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// The Windows integer reader with base 0: blanks and control characters are skipped, then an
// optional sign, then "0x" (hexadecimal), "0o" (octal) or "0b" (binary) or else decimal digits up
// to the first character that is not a digit of the base. The value wraps at 32 bits.
UINT ReadProfileInteger(const char* s) {
  while (*s && static_cast<unsigned char>(*s) <= ' ') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  UINT base = 10;
  if (s[0] == '0') {
    if (s[1] == 'x') { base = 16; s += 2; }
    else if (s[1] == 'o') { base = 8; s += 2; }
    else if (s[1] == 'b') { base = 2; s += 2; }
  }
  UINT value = 0;
  for (;; ++s) {
    char c = *s;
    UINT digit;
    if (c >= '0' && c <= '9') digit = static_cast<UINT>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<UINT>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<UINT>(c - 'A' + 10);
    else break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

}  // namespace

UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName) {
  // The Windows reader reads the value through a 30-character buffer, so only the first 29
  // characters count.
  char buffer[30];
  if (!section || !key) return static_cast<UINT>(defaultValue);
  DWORD n = GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, fileName);
  if (n == 0) return static_cast<UINT>(defaultValue);
  return ReadProfileInteger(buffer);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName) {
  if (!buffer || size == 0) return 0;
  std::string_view def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);  // Windows drops trailing blanks of the default

  std::string bytes;
  bool haveFile = fileName && ReadAll(fileName, &bytes);
  IniFile f = haveFile ? Parse(bytes) : IniFile{};

  if (!section) {
    std::vector<std::string_view> names;
    for (const Line& l : f.lines)
      if (l.kind == LineKind::Section) names.push_back(l.name);
    return CopyList(names, buffer, size);
  }
  size_t begin, end;
  bool found = FindSection(f, section, &begin, &end);
  if (!key) {
    std::vector<std::string_view> names;
    if (found)
      for (size_t i = begin + 1; i < end; ++i)
        if (f.lines[i].kind == LineKind::Key) names.push_back(f.lines[i].name);
    return CopyList(names, buffer, size);
  }
  if (found) {
    size_t k = FindKey(f, begin, end, key);
    if (k != std::string::npos) return CopyOut(Unquote(f.lines[k].value), buffer, size);
  }
  return CopyOut(def, buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName) {
  if (!fileName) return FALSE;
  if (!section) return key || value ? FALSE : TRUE;  // all null: flush, and nothing is cached here
  // Names that would change the structure of the file are refused; a value is cut at a line break.
  std::string_view sec = Trim(section);
  if (sec.empty() || ContainsAny(sec, "]\r\n")) return FALSE;
  std::string_view k = key ? Trim(key) : std::string_view();
  if (key && (k.empty() || ContainsAny(k, "=\r\n") || k.front() == '[' || k.front() == ';')) return FALSE;
  std::string_view v;
  if (value) {
    v = value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    size_t br = v.find_first_of("\r\n");
    if (br != std::string_view::npos) v = v.substr(0, br);
  }

  std::lock_guard<std::mutex> lock(ProfileMutex());
  std::string target = plat::ResolvePath(fileName);
  if (target.empty()) return FALSE;
  std::string bytes;
  ReadAll(target.c_str(), &bytes);
  IniFile f = Parse(bytes);
  bool changed = false;

  size_t begin, end;
  if (!key) {
    // Every section of that name goes, with its lines.
    while (FindSection(f, sec, &begin, &end)) {
      RemoveLines(f, begin, end);
      changed = true;
    }
  } else if (!value) {
    if (FindSection(f, sec, &begin, &end)) {
      size_t i = FindKey(f, begin, end, k);
      if (i != std::string::npos) {
        RemoveLines(f, i, i + 1);
        changed = true;
      }
    }
  } else if (FindSection(f, sec, &begin, &end)) {
    size_t i = FindKey(f, begin, end, k);
    if (i != std::string::npos) {
      if (f.lines[i].value != v) {
        // The key keeps the spelling it has in the file.
        f.lines[i].text = f.lines[i].name + "=" + std::string(v);
        Classify(f.lines[i]);
        changed = true;
      }
    } else {
      // After the section's last non-blank line, so a blank line before the next section stays there.
      size_t at = end;
      while (at > begin + 1 && Trim(f.lines[at - 1].text).empty()) --at;
      AddLine(f, at, std::string(k) + "=" + std::string(v));
      changed = true;
    }
  } else {
    if (!f.lines.empty() && !Trim(f.lines.back().text).empty()) AddLine(f, f.lines.size(), "");
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "[" + s + "]".
    std::string header = "[";
    header.append(sec);
    header.push_back(']');
    AddLine(f, f.lines.size(), header);
    AddLine(f, f.lines.size(), std::string(k) + "=" + std::string(v));
    changed = true;
  }
  if (!changed) return TRUE;
  return WriteAtomically(target, Serialize(f)) ? TRUE : FALSE;
}
