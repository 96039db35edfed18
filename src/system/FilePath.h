// Path value of the front end: components split at backslashes, joined with
// the separator on demand.
#pragma once

#include <list>
#include <string>

class FilePath {
 public:
  FilePath();
  explicit FilePath(const char* text);  // null means empty
  explicit FilePath(const std::string& text);
  FilePath(const FilePath& other);
  FilePath& operator=(const FilePath& other);
  ~FilePath();

  FilePath& Assign(const char* text);  // null means empty
  // Splits at each backslash: empty pieces count (a leading backslash gives
  // an empty first component), a trailing backslash adds none, an empty
  // text gives one empty component.
  FilePath& Parse(const char* text);
  FilePath& UpdateString();
  // Drops "." components and each ".." with the component before it.
  FilePath& Normalize();
  // Unless the path starts with a drive ("X:"), puts base in front, then normalises.
  FilePath& MakeAbsolute(const FilePath& base);
  bool FileExists();

  // The joined text (the cache is brought up to date first).
  const std::string& String();
  const std::list<std::string>& Components() const { return Components_; }
  const std::string& Separator() const { return Separator_; }

 private:
  std::string Separator_ = "\\";
  std::list<std::string> Components_;
  std::string Cache_;
  bool CacheValid_ = false;
};
