/*
 * Turns log calls into WM_COPYDATA messages for an outside console window and drops them when that
 * window is not found. The styled writers and the named-stream writers meet in SendStyled, which
 * shows the piece to the test tap and hands it to SendLogStyleToWindow, where the window is looked
 * up afresh. Number writers look for a reader first, so that no string is built in vain.
 * ScopedTimer and LogText assemble a line from several pieces through DebugWrite, each piece a
 * message of its own.
 */
#include "system/Log.h"

#include "platform/Time.h"
#include "platform/Window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale>

// Both streams are sent with the same style and without their name, so the console cannot tell
// them apart; the writers use the stream argument only to return it for chaining.
DebugLogFile LogStreamMain(".\\log.txt", 0);
DebugLogFile LogStreamObjects("cq_object_log.txt", 0);

namespace {

// Formats a value the way a classic-locale output string stream does.
template <typename T>
std::string Format(const T& v) {
  std::ostringstream os;
  // Keeps a global locale from adding grouping marks or a decimal comma. Floats have the stream's
  // default six significant digits: 1234567.0f becomes 1.23457e+06.
  os.imbue(std::locale::classic());
  os << v;
  return os.str();
}

LogTapForTest gLogTap = nullptr;

void SendStyled(int style, const std::string& text) {
  if (gLogTap) gLogTap(style, text);
  SendLogStyleToWindow(style, text.c_str(), 0, "DebugHost", "#32770");
}

}  // namespace

void SetLogTapForTest(LogTapForTest tap) { gLogTap = tap; }

namespace {

void SendCopyData(HWND target, const char* text, WPARAM wParam) {
  COPYDATASTRUCT cds;
  cds.dwData = 0;
  // The terminating zero is not counted, so the receiver has to go by cbData.
  cds.cbData = static_cast<DWORD>(std::strlen(text));
  cds.lpData = text;
  // SendMessageA returns only once the receiver has handled the message, so cds and text may be
  // locals; a slow receiver holds up the caller.
  SendMessageA(target, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds));
}

// Whether the debug host listens: the numbers are formatted only for it.
bool DebugHostListens() { return FindWindowA("#32770", "DebugHost") != nullptr; }

// A number is formatted only for someone who reads it: a console, or the
// tests' tap.
bool NumbersWanted() { return gLogTap != nullptr || DebugHostListens(); }

}  // namespace

// True means that a window was found, not that it accepted the message. FindWindowA takes the
// class before the title, the reverse of this parameter list.
bool SendCopyDataToWindow(const char* windowTitle, const char* windowClass, const char* text, WPARAM wParam) {
  if (!windowTitle || !windowClass || !text) return false;
  HWND target = FindWindowA(windowClass, windowTitle);
  if (!target) return false;
  SendCopyData(target, text, wParam);
  return true;
}

bool SendToDebugHost(const char* text) { return SendCopyDataToWindow("DebugHost", "#32770", text, 0); }

bool SendLogStyleToWindow(int style, const char* text, WPARAM wParam, const char* windowTitle,
                          const char* windowClass) {
  if (!windowTitle || !windowClass) return false;
  // Every log piece comes here: with no window to receive it, nothing is built.
  HWND target = FindWindowA(windowClass, windowTitle);
  if (!target) return false;
  // Style 20 with text abc gives --luadh:log_style(20,[[abc]]); a null text leaves the brackets
  // empty.
  const std::string message = "--luadh:log_style(" + std::to_string(style) + ",[[" + (text ? text : "") + "]])";
  SendCopyData(target, message.c_str(), wParam);
  return true;
}

DebugStyle& DebugWriteText(DebugStyle& style, const char* text) {
  SendStyled(style, text ? text : "");
  return style;
}
DebugStyle& DebugWriteString(DebugStyle& style, const std::string& text) {
  SendStyled(style, text);
  return style;
}
DebugStyle& DebugWriteInt(DebugStyle& style, int value) {
  if (NumbersWanted()) SendStyled(style, Format(value));
  return style;
}
DebugStyle& DebugWriteUInt(DebugStyle& style, unsigned int value) {
  if (NumbersWanted()) SendStyled(style, Format(value));
  return style;
}
DebugStyle& DebugWriteUShort(DebugStyle& style, std::uint16_t value) {
  if (NumbersWanted()) SendStyled(style, Format(value));
  return style;
}
DebugStyle& DebugWriteFloat(DebugStyle& style, float value) {
  if (NumbersWanted()) SendStyled(style, Format(value));
  return style;
}
DebugStyle& DebugWriteChar(DebugStyle& style, char value) {
  SendStyled(style, std::string(1, value));
  return style;
}

DebugLogFile::DebugLogFile(const char* fileName, std::uint8_t flag) : FileName(fileName ? fileName : ""), Flag(flag) {}

DebugLogFile& LogFileWriteText(DebugLogFile& log, const char* text) {
  SendStyled(kStyleLogStream, text ? text : "");
  return log;
}
DebugLogFile& LogFileWriteString(DebugLogFile& log, const std::string& text) {
  SendStyled(kStyleLogStream, text);
  return log;
}
DebugLogFile& LogFileWriteFloat(DebugLogFile& log, float value) {
  if (DebugHostListens()) SendStyled(kStyleLogStream, Format(value));
  return log;
}
DebugLogFile& LogFileWriteUShort(DebugLogFile& log, std::uint16_t value) {
  if (DebugHostListens()) SendStyled(kStyleLogStream, Format(value));
  return log;
}
DebugLogFile& DebugLogInt(DebugLogFile& log, int value) {
  if (DebugHostListens()) SendStyled(kStyleLogStream, Format(value));
  return log;
}

ScopedTimer::ScopedTimer(const char* name) : Name(name ? name : ""), Start(GetTickCount()) {}

ScopedTimer::~ScopedTimer() {
  DWORD now = GetTickCount();
  // The unsigned subtraction stays right when the 32-bit millisecond counter wraps once: from
  // 0xFFFFFFF0 to 0x10 is 32 ms, logged as 0.032.
  float seconds = static_cast<float>(now - Start) * 0.001f;
  DebugWrite(kStyleGeneral, "Zeit f\xfcr ", Name, ": ", seconds, " sec\n");
}

namespace {

// The two static buffers of LogText: the text, cut at 1024 characters like
// the platform formatter the game was written for, and the time stamp.
char gLogTextBuffer[1024];
char gLogStampBuffer[64];

void LogTextWith(const char* prefix, const char* format, va_list args) {
  // vsnprintf ends the text with a zero inside the buffer, so at most 1023 characters remain.
  std::vsnprintf(gLogTextBuffer, sizeof gLogTextBuffer, format ? format : "", args);
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::snprintf(gLogStampBuffer, sizeof gLogStampBuffer, "%02u.%02u.%04u %02u.%02u.%02u.%03u", t.wDay, t.wMonth,
                t.wYear, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  DebugWrite(kStyleLogText, prefix, static_cast<const char*>(gLogStampBuffer), "] ",
             static_cast<const char*>(gLogTextBuffer), "\r\n");
}

}  // namespace

void LogText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogTextWith("{LogText}[", format, args);
  va_end(args);
}

void LogTextEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogTextWith("{LogTextEx}[", format, args);
  va_end(args);
}
