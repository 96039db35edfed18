// Diagnostic output. Every piece of text goes to the outside "DebugHost"
// console as one message "--luadh:log_style(<style>,[[<text>]])"; when no
// console runs the piece is dropped. Nothing is ever written to a file.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>
#include <sstream>
#include <string>

// Console channels.
constexpr int kStyleGeneral = 1;      // general messages, timers, the script trace
constexpr int kStyleScriptError = 2;  // script error reports
constexpr int kStyleFrontEnd = 13;    // front-end markers
constexpr int kStyleDrawing = 14;     // drawing failures
constexpr int kStyleLogStream = 16;   // the two named log streams
constexpr int kStyleLogText = 20;     // LogText

using DebugStyle = int;

bool SendToDebugHost(const char* text);
bool SendCopyDataToWindow(const char* windowTitle, const char* windowClass, const char* text, WPARAM wParam);
bool SendLogStyleToWindow(int style, const char* text, WPARAM wParam, const char* windowTitle,
                          const char* windowClass);

// The debug-write family: each sends its value as one message with the style
// and returns the style, so that calls chain left to right.
DebugStyle& DebugWriteText(DebugStyle& style, const char* text);
DebugStyle& DebugWriteString(DebugStyle& style, const std::string& text);
DebugStyle& DebugWriteInt(DebugStyle& style, int value);
DebugStyle& DebugWriteUInt(DebugStyle& style, unsigned int value);
DebugStyle& DebugWriteUShort(DebugStyle& style, std::uint16_t value);
DebugStyle& DebugWriteFloat(DebugStyle& style, float value);
DebugStyle& DebugWriteChar(DebugStyle& style, char value);

// Tests only: sees every piece the debug-write family sends, also when no
// console runs (a console's queue holds only a few pieces). Null: none.
using LogTapForTest = void (*)(int style, const std::string& text);
void SetLogTapForTest(LogTapForTest tap);

// Convenience for callers: DebugWrite(13, "a", 5, "b") sends three messages of style 13.
inline void DebugWriteOne(DebugStyle& s, const char* v) { DebugWriteText(s, v); }
inline void DebugWriteOne(DebugStyle& s, const std::string& v) { DebugWriteString(s, v); }
inline void DebugWriteOne(DebugStyle& s, int v) { DebugWriteInt(s, v); }
inline void DebugWriteOne(DebugStyle& s, unsigned int v) { DebugWriteUInt(s, v); }
inline void DebugWriteOne(DebugStyle& s, std::uint16_t v) { DebugWriteUShort(s, v); }
inline void DebugWriteOne(DebugStyle& s, float v) { DebugWriteFloat(s, v); }
inline void DebugWriteOne(DebugStyle& s, double v) { DebugWriteFloat(s, static_cast<float>(v)); }
inline void DebugWriteOne(DebugStyle& s, char v) { DebugWriteChar(s, v); }
template <typename... Args>
void DebugWrite(int style, const Args&... args) {
  DebugStyle s = style;
  (DebugWriteOne(s, args), ...);
}

// A named log stream. The name is kept but no file is opened: every write
// goes to the console with style 16.
struct DebugLogFile {
  DebugLogFile(const char* fileName, std::uint8_t flag);
  std::string FileName;
  std::uint8_t Flag = 0;
  std::uint8_t Reserved[2] = {0, 0};
  std::ostringstream Stream;
};
extern DebugLogFile LogStreamMain;     // ".\log.txt": tokenizer, project and script code
extern DebugLogFile LogStreamObjects;  // "cq_object_log.txt": the framework's object classes

DebugLogFile& LogFileWriteText(DebugLogFile& log, const char* text);
DebugLogFile& LogFileWriteString(DebugLogFile& log, const std::string& text);
DebugLogFile& LogFileWriteFloat(DebugLogFile& log, float value);
DebugLogFile& LogFileWriteUShort(DebugLogFile& log, std::uint16_t value);
DebugLogFile& DebugLogInt(DebugLogFile& log, int value);

// Logs "Zeit für <name>: <seconds> sec\n" (style 1) when it goes out of scope.
class ScopedTimer {
 public:
  explicit ScopedTimer(const char* name);
  ~ScopedTimer();
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  std::string Name;
  DWORD Start;
};

// printf-style line with a local time stamp, style 20. Main thread only (static buffers).
void LogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogTextEx(const char* format, ...) __attribute__((format(printf, 1, 2)));
