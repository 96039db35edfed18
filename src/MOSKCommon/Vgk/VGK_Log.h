// The framework's diagnostic output. Everything goes through system/Log.h;
// the helpers here only keep the message shapes in one place and let tests
// watch what the framework reports.
#pragma once

#include <string>

namespace VGK {

// One message of the given console style.
void LogStyled(int style, const std::string& text);
// The object log "cq_object_log.txt" (the framework's object classes).
void LogObjects(const std::string& text);
// The main log ".\log.txt" (tokenizer, project and script code).
void LogMain(const std::string& text);

namespace diag {
// Tests only: every message is also appended to *sink (null switches it off).
void SetTestSink(std::string* sink);
}  // namespace diag

}  // namespace VGK
