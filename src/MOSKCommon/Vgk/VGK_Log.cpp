/*
 * Sends messages to the console or a file log, first appending each to the shared gTestSink when
 * set; that string belongs to the caller and must outlive its use.
 */
#include "MOSKCommon/Vgk/VGK_Log.h"

#include "system/Log.h"

namespace VGK {

namespace {
std::string* gTestSink = nullptr;
}

void LogStyled(int style, const std::string& text) {
  if (gTestSink) gTestSink->append(text);
  DebugWrite(style, text);
}

void LogObjects(const std::string& text) {
  if (gTestSink) gTestSink->append(text);
  LogFileWriteString(LogStreamObjects, text);
}

void LogMain(const std::string& text) {
  if (gTestSink) gTestSink->append(text);
  LogFileWriteString(LogStreamMain, text);
}

namespace diag {
void SetTestSink(std::string* sink) { gTestSink = sink; }
}  // namespace diag

}  // namespace VGK
