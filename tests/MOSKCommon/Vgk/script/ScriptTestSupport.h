// Helpers of the script interpreter tests: a project read from a small text,
// joined with a processor that starts real script processes, a fake clock,
// and a log capture to watch what the scripts write.
#pragma once

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VgkTestUtil.h"
#include "input/FrontEndMessages.h"
#include "platform/Time.h"

#include <string>

namespace scripttest {

inline DWORD& FakeNow() {
  static DWORD now = 1000;
  return now;
}
inline DWORD FakeTicks() { return FakeNow(); }

// A project text with the interpreter installed, run frame by frame.
struct Runtime {
  VGK::CQ_Project Project;
  VGK::CQ_Processor Processor;
  vgktest::LogCapture Log;
  bool Loaded = false;

  explicit Runtime(const std::string& text) {
    plat::SetTickSourceForTest(&FakeTicks);
    FrontEndMessageQueue.clear();
    VGK::RegisterFrontEndClasses();
    VGK::InstallScriptInterpreter();
    VGK::CQ_Tokenizer::ResetOnceForTests();
    Loaded = Project.ReadFromText(text);
    Processor.SetParent(&Project);
    Project.SetParent(&Processor);
    Processor.InitializeIndex();
    Processor.InitializeEvents();
  }
  ~Runtime() {
    VGK::SetProcessStarter(nullptr);
    plat::SetTickSourceForTest(nullptr);
    FrontEndMessageQueue.clear();
    // Processes go before the project whose scripts they point into.
    Processor.Reset();
    Processor.ObjectIndex.clear();
    Processor.HitList.clear();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a process on the script as an event would (it runs at once at 0 ms).
  void Start(const std::string& script, const std::string& caller = "P") {
    VGK::IScriptProcess* p = VGK::StartScriptProcess(Processor, caller, script, Project);
    if (!p) return;
    Processor.StartedProcesses.push_back(p);
    Processor.UpdateProcess(Project, *p, 0);
    // As at the end of the frame that started it: from now on it is running.
    Processor.RunningProcesses.splice(Processor.RunningProcesses.end(), Processor.StartedProcesses);
  }
  // One front-end frame as the player runs it, with the clock moved on.
  bool Frame(int ms = 100) {
    FakeNow() += static_cast<DWORD>(ms);
    Processor.ProcessMessageQueue({});
    Processor.EmptyMessages();
    return Processor.Update(ms);
  }
  std::size_t Running() const { return Processor.RunningProcesses.size() + Processor.StartedProcesses.size(); }
  int Count(const std::string& text) const { return Log.Count(text); }
  bool Logged(const std::string& text) const { return Log.Contains(text); }

  // A table of one column with the given cells (rows from 0).
  VGK::CNDVariant& Cell(int table, int column, int row) {
    return VGK::GetCell(Project.GetDataSet(), table, row, column);
  }
  void MakeColumn(int table, int column, int rows) {
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(Project.GetDataSet(), table);
    t.TableId = table;
    VGK::CNDColumn c;
    c.Cells.resize(static_cast<std::size_t>(rows));
    t.SetColumn(column, c);
  }
};

}  // namespace scripttest
