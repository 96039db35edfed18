/*
 * Runs each writer into a temporary folder that lives as long as the program, and serves calls by
 * copying out of it. The function pointer is the key, and one mutex is held through both the
 * writing and the copying.
 */
#include "support/ContentCache.h"

#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace testsupport {

bool WriteCached(ContentWriter write, const std::string& runFolder) {
  static std::mutex lock;
  // Removed with the program's other statics at its end.
  static std::map<ContentWriter, std::unique_ptr<TempDir>> written;
  std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<TempDir>& folder = written[write];
  if (!folder) {
    auto fresh = std::make_unique<TempDir>();
    // A folder enters the map after its writer succeeded; on failure `fresh` removes the partial
    // files and the null entry makes the next call start over.
    if (!write(fresh->Path())) return false;
    folder = std::move(fresh);
  }
  std::error_code ec;
  std::filesystem::copy(folder->Path(), runFolder,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  if (ec) {
    std::fprintf(stderr, "copying the written content from %s to %s failed: %s\n", folder->Path().c_str(),
                 runFolder.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace testsupport
