// The sample content's writers build every file from scratch on each call,
// seconds of a fixture's set-up under the sanitizers, and the fixtures call
// them for every test (and for every car of a table). They read nothing but
// their own code: their files are the same on every call.
#pragma once
#include <string>

namespace testsupport {

using ContentWriter = bool (*)(const std::string& runFolder);

// Runs `write` once per test program into a folder of its own and copies that
// folder's files into `runFolder`, on the first call and every call after it
// (copies: a test may change or damage its files). False when the writer
// failed or a file could not be copied; a writer that failed runs again on
// the next call.
bool WriteCached(ContentWriter write, const std::string& runFolder);

}  // namespace testsupport
