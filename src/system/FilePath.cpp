/*
 * Holds a path as a list of components and rebuilds the joined text only when FileExists or String
 * needs it. Changing the components clears CacheValid_, and UpdateString sets it again; a new
 * method that touches Components_ must clear it too, or callers get the old text. Normalising
 * works on the text alone, without looking at the disk.
 */
#include "system/FilePath.h"

#include "platform/Path.h"

#include <cstdio>

FilePath::FilePath() { Parse(""); }
FilePath::FilePath(const char* text) { Parse(text ? text : ""); }
FilePath::FilePath(const std::string& text) { Parse(text.c_str()); }
FilePath::FilePath(const FilePath& other) { *this = other; }
FilePath::~FilePath() = default;

FilePath& FilePath::operator=(const FilePath& other) {
  if (this == &other) return *this;
  Separator_ = other.Separator_;
  Components_ = other.Components_;
  Cache_.clear();
  CacheValid_ = false;
  return *this;
}

FilePath& FilePath::Assign(const char* text) { return Parse(text ? text : ""); }

FilePath& FilePath::Parse(const char* text) {
  Components_.clear();
  CacheValid_ = false;
  if (!text) text = "";
  std::string piece;
  const char* p = text;
  for (; *p; ++p) {
    if (*p == '\\') {
      Components_.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(*p);
    }
  }
  // A trailing backslash adds no empty last component; an empty text is one empty component.
  if (!piece.empty() || p == text) Components_.push_back(piece);
  return *this;
}

FilePath& FilePath::UpdateString() {
  Cache_.clear();
  bool first = true;
  for (const std::string& c : Components_) {
    if (!first) Cache_ += Separator_;
    Cache_ += c;
    first = false;
  }
  CacheValid_ = true;
  return *this;
}

FilePath& FilePath::Normalize() {
  for (auto it = Components_.begin(); it != Components_.end();) {
    if (*it == ".") {
      it = Components_.erase(it);
    } else if (*it == "..") {
      // A ".." at the front has nothing before it and is simply dropped: "..\a" becomes "a", and
      // "a\b\..\c" becomes "a\c". Erasing the previous list node leaves the iterator valid.
      if (it != Components_.begin()) Components_.erase(std::prev(it));
      it = Components_.erase(it);
    } else {
      ++it;
    }
  }
  CacheValid_ = false;
  return *this;
}

FilePath& FilePath::MakeAbsolute(const FilePath& base) {
  // The emptiness checks must come first, since front() and back() need an element. A path with a
  // drive returns as it is, dots included.
  if (!Components_.empty() && !Components_.front().empty() && Components_.front().back() == ':') return *this;
  std::list<std::string> joined = base.Components_;
  joined.insert(joined.end(), Components_.begin(), Components_.end());
  Components_.swap(joined);
  // This call also clears CacheValid_, which the swap does not.
  return Normalize();
}

bool FilePath::FileExists() {
  if (!CacheValid_) UpdateString();
  // fopen succeeds on a directory here, unlike opening a file stream on Windows.
  if (!plat::IsRegularFile(Cache_)) return false;
  std::FILE* f = plat::OpenFile(Cache_, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

const std::string& FilePath::String() {
  if (!CacheValid_) UpdateString();
  return Cache_;
}
