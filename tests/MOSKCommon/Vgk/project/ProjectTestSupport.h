// Helpers of the project and processor tests: every test that reads a
// project re-arms the once-per-run tokenizing pass, and a recording process
// starter shows which scripts the processor started, for which caller.
#pragma once

#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VgkTestUtil.h"
#include "input/FrontEndMessages.h"

#include <sstream>
#include <string>
#include <vector>

namespace projtest {

inline bool Load(VGK::CQ_Project& project, const std::string& text) {
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  return project.ReadFromText(text);
}

inline std::string Write(const VGK::CQ_Project& project) {
  std::ostringstream os;
  project.WriteToStream(os);
  return os.str();
}

struct Started {
  std::string Caller;
  std::string Script;
};

// Every process the processor started since Clear(), in order.
inline std::vector<Started>& StartedLog() {
  static std::vector<Started> log;
  return log;
}

class RecordingProcess : public VGK::IScriptProcess {
 public:
  bool Update(int) override {
    Ended = true;
    return true;
  }
  bool IsEnded() const override { return Ended; }
  VGK::IScriptProcess* Clone() const override { return new RecordingProcess(*this); }
  bool Ended = false;
};

inline VGK::IScriptProcess* RecordStart(VGK::CQ_Processor&, const std::string& caller, const std::string& script,
                                        VGK::CQ_Project&) {
  StartedLog().push_back({caller, script});
  return new RecordingProcess();
}

inline std::vector<std::string> StartedScripts() {
  std::vector<std::string> out;
  for (const auto& s : StartedLog()) out.push_back(s.Script);
  return out;
}

inline FrontEndMessage Msg(std::uint8_t cat, std::uint8_t code, std::uint8_t state, std::uint8_t port = 0) {
  FrontEndMessage m;
  m.idPrim = VGK::EventCode{cat, code, state};
  m.port = port;
  return m;
}

// A loaded project joined with a processor as the player joins them.
struct Runtime {
  VGK::CQ_Project Project;
  VGK::CQ_Processor Processor;
  bool Loaded = false;

  explicit Runtime(const std::string& text) {
    FrontEndMessageQueue.clear();
    StartedLog().clear();
    VGK::SetProcessStarter(&RecordStart);
    Loaded = Load(Project, text);
    Processor.SetParent(&Project);
    Project.SetParent(&Processor);
    Processor.InitializeIndex();
    Processor.InitializeEvents();
  }
  ~Runtime() {
    VGK::SetProcessStarter(nullptr);
    FrontEndMessageQueue.clear();
    // The project goes first; the processor's index must not outlive it.
    Processor.ObjectIndex.clear();
    Processor.HitList.clear();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One front-end frame as the player runs it.
  bool Frame(const VGK::ElementTriple& mouse = {}, int ms = 20) {
    Processor.ProcessMessageQueue(mouse);
    Processor.EmptyMessages();
    return Processor.Update(ms);
  }
};

}  // namespace projtest
