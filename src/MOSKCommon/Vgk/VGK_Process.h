// A script process: one cooperative task of the front end that runs a
// script's statements until the script waits, jumps backwards, or ends. The
// processor steps every running process once per frame; scripts call other
// scripts (a bounded call stack), keep text variables in scopes and reach
// dialogs, focus, the edit control, the data set and the race through their
// command words.
#pragma once

#include "MOSKCommon/Vgk/VGK_Context.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Scope.h"

#include <cstdint>
#include <list>
#include <string>

namespace VGK {

class CQ_Project;
class CQ_Script;
class CQ_ScriptOwner;
class CQ_Identifier;

// What runs and where.
struct ExecState {
  CQ_Script* Script = nullptr;
  CQ_ScriptOwner* Owner = nullptr;
  TokenPos Position = nullptr;
  std::int32_t Spare = -1;
};

class CQ_Process : public CQ_NamedObject, public IScriptProcess {
 public:
  static constexpr std::uint32_t kFlagEnded = 2;
  static constexpr std::uint32_t kFlagSignalWait = 4;
  // More than this many states on the call stack: the next call ends the process.
  static constexpr std::size_t kMaxCallDepth = 50;
  // Processes started from inside running processes (a script that starts
  // itself, a dialog whose opening script opens it again) nest on the
  // machine stack: beyond this depth a start is refused as a script error.
  static constexpr int kMaxStartNesting = 24;
  // Expression functions nest on the machine stack too.
  static constexpr int kMaxExpressionDepth = 64;

  CQ_Process();
  CQ_Process(const CQ_Process& other);
  CQ_Process& operator=(const CQ_Process& other);
  ~CQ_Process() override;

  CQ_Process* Clone() const override;
  CQ_Process* Create() const override { return NewObject<CQ_Process>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Process"; }
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  // Registers the interpreter's command words once.
  void GetClassToken() override;
  CQ_NamedObject* Assign(const CQ_NamedObject*) override { return this; }

  // IScriptProcess: one frame's step; false only after "Exit".
  bool Update(int milliseconds) override;
  bool IsEnded() const override { return (Flags & kFlagEnded) != 0; }

  virtual bool Execute(CQ_Project* project);
  virtual bool Terminate(bool value);

  CQ_Processor* GetProcessor();
  bool StartScript(const std::string& scriptName, CQ_Process& process, CQ_Project& project);
  void PushScope();
  void PopScope();
  TokenPos FindLabel(const char* label, TokenPos first, TokenPos last) const;
  CQ_NamedObject* ResolveObjectName(const std::string& name, CScope& scope);
  void EvalExpr(const TokenVector& tokens, TokenPos& first, TokenPos last, CScope& scope);
  void ReportScriptError(const std::string& message);
  std::string ReadIdentifierOperand(const TokenVector& tokens, TokenPos end, CScriptContext& context);
  void ApplyBackupCommand(const std::string& name, int command);

  std::string Caller;
  std::list<CScope> Scopes;  // front is the current scope
  ExecState State;
  std::list<ExecState> CallStack;  // front is the most recent caller
  float WaitTimer = 0.0f;
  std::uint32_t Flags = 0;
  std::int32_t Signal = 0;

  static std::uint16_t ClassToken;
  // Token numbers of the command words, indexed like ProcessKeywordSpecs().
  static std::uint16_t Words[56];

  // How the step of a statement continues.
  enum class Flow { Next, Yield, Exit, EndScript, Enter };

 private:
  Flow Statement(CQ_Project& project, CQ_Processor& processor, CScope& scope, CScriptContext& context);
  Flow Declaration(CQ_Processor& processor, CScope& scope, bool global);
  Flow ObjectStatement(CQ_Project& project, CQ_Processor& processor, CScope& scope, CScriptContext& context);
  Flow HandToReader(CQ_NamedObject& reader, TokenPos end, CScriptContext& context);
  Flow CallScript(CQ_Script& script, CQ_ScriptOwner& owner, TokenPos returnPosition);
  Flow JumpTo(TokenPos label, TokenPos reached);
  Flow Command(int command, CQ_Project& project, CQ_Processor& processor, CScope& scope, CScriptContext& context);
  Flow DataSetCommand(CQ_Project& project, CScriptContext& context);
  Flow ConditionalCommand(int command, CQ_Project& project, CQ_Processor& processor);
  Flow JumpIfNotEmpty(CScope& scope);
  Flow SetFocusCommand(CQ_Processor& processor, CScope& scope);
  Flow EditInit(CQ_Project& project, CQ_Processor& processor, CScope& scope, bool withFilter);
  Flow EditInsert(CQ_Project& project, CQ_Processor& processor);
  Flow DumpVars(CQ_Processor& processor);
  Flow CreateProcessCommand(CQ_Project& project, CQ_Processor& processor, const std::string& script);
  bool TextElementOperand(const TokenVector& tokens, TokenPos end, CScope& scope, std::string& name);
  bool TakeTopText(CScope& scope, const char* prefix, std::string& text);
  void WriteTrace(TokenPos end);
  std::string ScriptContextText() const;
  const TokenVector& Tokens() const;
  TokenPos End() const;

  void EvalExprAt(const TokenVector& tokens, TokenPos& first, TokenPos last, CScope& scope, int depth);
  std::string NewName();
};

// The statement text the trace writes: strings quoted and escaped, a blank
// only after "goto", "global" and "Identifier".
std::string WriteStatementTokens(TokenPos first, TokenPos last);

// The processor's way to start a script process (the starter seam).
IScriptProcess* StartScriptProcess(CQ_Processor& processor, const std::string& caller, const std::string& scriptName,
                                   CQ_Project& project);
// What the player does at start-up: registers the command words on a
// temporary process and lets the processor start real script processes.
void InstallScriptInterpreter();

// Tests: the hook that "ScreenShot" calls (default: the dated screenshot).
using ScreenshotHook = void (*)();
void SetScreenshotHookForTest(ScreenshotHook hook);
// The screenshot hook in use.
void RunScreenshotHook();

}  // namespace VGK
