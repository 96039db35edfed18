// Fuzz target: any bytes as the bodies of two scripts of a small project
// (dialogs, elements, a text cell, a data-set table) run as processes for a
// bounded number of frames; nothing may crash, overrun or hang, and every
// process must leave with the project.
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "input/MenuInput.h"
#include "platform/Time.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace VGK;

namespace {

// Only the frame loop moves this clock. It is not set back between inputs, so each input starts at
// the time the previous one reached.
DWORD gNow = 1000;
DWORD FakeTicks() { return gNow; }

void NoScreenshot() {}

bool Setup() {
  plat::SetTickSourceForTest(&FakeTicks);
  SetScreenshotHookForTest(&NoScreenshot);
  RegisterFrontEndClasses();
  InstallScriptInterpreter();
  // Commands that read or write files stay out of the fuzzer's reach.
  FindNDCommand("Save");
  for (const char* word : {"Save", "Load", "Dump", "DumpTabelle", "DumpSpalte"}) RegisterNDCommand(word, nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initializer runs once per process, at the first input; the hooks and command table
  // it sets are then shared by all later inputs.
  static bool ready = Setup();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first 0x01 byte separates the two bodies and is dropped: "A;", 0x01, "B;" gives "A;" and
  // "B;". Without one, the whole input is the first body and the second is empty; further 0x01
  // bytes stay in the second.
  const std::size_t split = input.find('\x01');
  const std::string first = input.substr(0, split);
  const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);

  // The bodies are pasted in unescaped, so a brace in the input can close its script early and
  // change the structure of the project around it. The first body is S, started directly below;
  // the second is Init, which the dialog's own event launches.
  const std::string text =
      "Project P {\n"
      "Script S() {\n" + first + "\n}\n"
      "Dialog D { Script Init() {\n" + second + "\n} Event I { Launch( Init ); EventID(1,17,0); } }\n"
      "Dialog E { }\n"
      "Box A { Position( 10, 10, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
      "Box B { Position( 10, 50, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
      "Text T { Position( 10, 90, 0 ); UID( 5:1:2 ); }\n"
      "List L { A B }\n"
      "Hierarchie { D :A :B :T E }\n}\n";

  // The queue is global and outlives the project, so it is emptied before and after the run to
  // keep messages of one input out of the next.
  FrontEndMessageQueue.clear();
  {
    CQ_Project project;
    CQ_Processor processor;
    CQ_Tokenizer::ResetOnceForTests();
    project.ReadFromText(text);
    CQ_NDTabelle& table = TableMapAt(project.GetDataSet(), 5);
    table.TableId = 5;
    // One integer, two strings and a float, so that scripts reading this column meet cells of
    // different types.
    CNDColumn column;
    column.Cells.resize(4);
    SetVariantInt(column.Cells[0], -3);
    SetVariantString(column.Cells[1], "Hallo");
    SetVariantString(column.Cells[2], "abc");
    SetVariantFloat(column.Cells[3], 2.5f);
    table.SetColumn(1, column);
    processor.SetParent(&project);
    project.SetParent(&processor);
    processor.InitializeIndex();
    processor.InitializeEvents();

    // A null process is accepted, and the frames below run all the same. A started one is put in
    // the processor's list before its first update.
    if (IScriptProcess* p = StartScriptProcess(processor, "P", "S", project)) {
      processor.StartedProcesses.push_back(p);
      processor.UpdateProcess(project, *p, 0);
    }
    // At most 40 frames of 50 ticks, 2000 in all, so a script that loops or waits forever still
    // ends. The clock and the step given to Update must advance by the same amount.
    for (int frame = 0; frame < 40; ++frame) {
      gNow += 50;
      processor.ProcessMessageQueue({});
      processor.EmptyMessages();
      if (!processor.Update(50)) break;
    }
    // The processor is emptied while it and the project, which hold each other as parent, both
    // still exist; they are destroyed at the end of this block.
    processor.Reset();
    processor.ObjectIndex.clear();
    processor.HitList.clear();
  }
  FrontEndMessageQueue.clear();
  // Input state is global too, so it is put back for the next input.
  bFrontEndInputEnable = 1;
  SetMenuPortFilter(0);
  return 0;
}
