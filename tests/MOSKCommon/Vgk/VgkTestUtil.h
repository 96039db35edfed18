// Helpers of the framework tests: the tokenizing pass is once per run, so
// every test that needs tokens re-arms it through the test hook.
#pragma once

#include "MOSKCommon/Vgk/VGK_Event.h"
#include "MOSKCommon/Vgk/VGK_Folder.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Script.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <sstream>

#include <string>
#include <vector>

namespace vgktest {

// The classes of this area register their words in the player's order
// (the classes of other areas are left out).
inline void RegisterCoreClasses() {
  VGK::CQ_ParsableObject().GetClassToken();
  VGK::CQ_NamedObject().GetClassToken();
  VGK::CQ_Folder().GetClassToken();
  VGK::CQ_ScriptOwner().GetClassToken();
  VGK::CQ_Script().GetClassToken();
  VGK::CQ_Event().GetClassToken();
  VGK::CQ_Property().GetClassToken();
  VGK::CQ_String().GetClassToken();
  VGK::CQ_Vector().GetClassToken();
  VGK::CQ_Int().GetClassToken();
  VGK::CQ_Identifier().GetClassToken();
  VGK::CQ_bool().GetClassToken();
  VGK::CQ_float().GetClassToken();
  VGK::CQ_UID().GetClassToken();
  VGK::CQ_Variant().GetClassToken();
  VGK::CQ_List().GetClassToken();
  VGK::CQ_ModStampedObject().GetClassToken();
}

inline VGK::TokenVector Tokenize(const std::string& text, bool merge = true) {
  RegisterCoreClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  VGK::CQ_Tokenizer tokenizer(merge ? 1 : 0);
  return tokenizer.TokenizeText(text);
}

inline std::vector<std::string> Texts(const VGK::TokenVector& tokens) {
  std::vector<std::string> out;
  for (auto t : tokens) out.push_back(VGK::GetTokenText(t));
  return out;
}

inline std::vector<int> Types(const VGK::TokenVector& tokens) {
  std::vector<int> out;
  for (auto t : tokens) out.push_back(VGK::GetTokenType(t));
  return out;
}

inline std::string WriteText(const VGK::CQ_Object& object, int depth = 0) {
  std::ostringstream os;
  VGK::WriteObjectText(object, os, depth);
  return os.str();
}

// Collects everything the framework logs while it lives.
class LogCapture {
 public:
  LogCapture() { VGK::diag::SetTestSink(&Text); }
  ~LogCapture() { VGK::diag::SetTestSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  bool Contains(const std::string& s) const { return Text.find(s) != std::string::npos; }
  int Count(const std::string& s) const {
    int n = 0;
    for (auto p = Text.find(s); p != std::string::npos; p = Text.find(s, p + 1)) ++n;
    return n;
  }
  std::string Text;
};

}  // namespace vgktest
