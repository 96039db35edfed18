// The sample run folder as makecontent writes it, for the tests that load it.
//
// Writing it costs seconds under the sanitizers (most of a minute with the
// intro film), far more than most of the tests that read it. A test run
// writes each kind once (the content/... set-up steps in tests/CMakeLists.txt)
// and the tests copy it into their own folders, so that what they change
// stays their own.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Fills `folder` (created when missing) with the sample content makecontent
// writes with `flags` ("--no-film", "--no-demo-replays", in any order): a
// copy of the one written for this test run when there is one no older than
// makecontent itself, else makecontent's own output. True on success; a
// failure is logged on stderr.
bool MakeSampleContent(const std::string& folder, const std::vector<std::string>& flags, int timeoutMs = 600000);

// Where the set-up step writes the content for `flags`, and the file it
// writes once that content is complete.
std::string SharedSampleContentDir(const std::vector<std::string>& flags);
std::string SharedSampleContentStamp(const std::vector<std::string>& flags);

}  // namespace testsupport
