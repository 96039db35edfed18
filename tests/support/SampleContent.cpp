#include "support/SampleContent.h"

#include "support/Spawn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// "no-film", "no-demo-replays_no-film", "all" for no flags: the flags without
// their dashes, sorted, so that their order does not matter.
std::string KindName(std::vector<std::string> flags) {
  std::sort(flags.begin(), flags.end());
  std::string name;
  for (const std::string& f : flags) {
    if (!name.empty()) name += '_';
    name += f.compare(0, 2, "--") == 0 ? f.substr(2) : f;
  }
  return name.empty() ? "all" : name;
}

std::string SharedRoot() {
  const char* d = std::getenv("M42_SAMPLE_CONTENT_DIR");
  return d ? d : M42_SAMPLE_CONTENT_DIR_DEFAULT;
}

// The shared copy is used only when its stamp is at least as new as the
// makecontent it came from: a test program run by hand after the content
// code changed must not load what an older build wrote.
bool SharedCopyIsCurrent(const std::vector<std::string>& flags) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(SharedSampleContentStamp(flags), ec);
  if (ec) return false;
  const auto tool = fs::last_write_time(ToolsDir() + "/makecontent", ec);
  if (ec) return false;
  return stamp >= tool && fs::is_directory(SharedSampleContentDir(flags), ec);
}

bool RunMakeContent(const std::string& folder, const std::vector<std::string>& flags, int timeoutMs) {
  std::vector<std::string> args{ToolsDir() + "/makecontent", folder};
  args.insert(args.end(), flags.begin(), flags.end());
  const int pid = StartChild(args, {});
  if (pid <= 0) {
    std::fprintf(stderr, "sample content: cannot start %s\n", args[0].c_str());
    return false;
  }
  ChildGuard guard(pid);
  const int code = WaitChild(pid, timeoutMs);
  if (code != 0) std::fprintf(stderr, "sample content: makecontent %s ended with %d\n", folder.c_str(), code);
  return code == 0;
}

}  // namespace

std::string SharedSampleContentDir(const std::vector<std::string>& flags) {
  return SharedRoot() + "/" + KindName(flags);
}

std::string SharedSampleContentStamp(const std::vector<std::string>& flags) {
  return SharedSampleContentDir(flags) + ".done";
}

bool MakeSampleContent(const std::string& folder, const std::vector<std::string>& flags, int timeoutMs) {
  if (!SharedCopyIsCurrent(flags)) return RunMakeContent(folder, flags, timeoutMs);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec)
    fs::copy(SharedSampleContentDir(flags), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
  if (ec) {
    std::fprintf(stderr, "sample content: copying %s to %s failed: %s\n", SharedSampleContentDir(flags).c_str(),
                 folder.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace testsupport
