// The processor's frame step: animators in key order and removed when done,
// processes stepped until one asks the front end to end.
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace processor_update_test {

namespace {

std::vector<int>& Steps() {
  static std::vector<int> steps;
  return steps;
}

class CountingAnimator : public VGK::IAnimator {
 public:
  CountingAnimator(int id, int runs, bool* deleted) : Id(id), Runs(runs), Deleted(deleted) {}
  ~CountingAnimator() override {
    if (Deleted) *Deleted = true;
  }
  bool Update(float& seconds) override {
    EXPECT_FLOAT_EQ(seconds, 0.02f);
    Steps().push_back(Id);
    return --Runs > 0;
  }
  int Id, Runs;
  bool* Deleted;
};

const char* kProject =
    "Project P { Script Ende() { Exit(); } Event E { Launch( Ende ); EventID(1,32,0); } }";

// A process that asks the front end to end in its second step.
class ExitingProcess : public VGK::IScriptProcess {
 public:
  bool Update(int) override { return ++StepsDone < 2; }
  bool IsEnded() const override { return false; }
  VGK::IScriptProcess* Clone() const override { return new ExitingProcess(*this); }
  int StepsDone = 0;
};

VGK::IScriptProcess* StartExiting(VGK::CQ_Processor&, const std::string&, const std::string&, VGK::CQ_Project&) {
  return new ExitingProcess();
}

TEST(ProcessorUpdate, FinishedAnimatorsAreDeletedOthersRunInKeyOrder) {
  projtest::Runtime rt(kProject);
  Steps().clear();
  bool firstDeleted = false, replacedDeleted = false, shortDeleted = false;
  rt.Processor.EnterAnimator(30, new CountingAnimator(1, 5, &replacedDeleted));
  rt.Processor.EnterAnimator(30, new CountingAnimator(3, 5, &firstDeleted));  // replaces the first
  rt.Processor.EnterAnimator(10, new CountingAnimator(2, 1, &shortDeleted));
  EXPECT_TRUE(replacedDeleted);
  EXPECT_TRUE(rt.Processor.Update(20));
  EXPECT_TRUE(shortDeleted);
  EXPECT_FALSE(firstDeleted);
  EXPECT_TRUE(rt.Processor.Update(20));
  EXPECT_EQ(Steps(), (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(rt.Processor.Animators.size(), 1u);
}

TEST(ProcessorUpdate, AProcessThatEndsTheFrontEndMakesUpdateAnswerFalse) {
  projtest::Runtime rt(kProject);
  VGK::SetProcessStarter(&StartExiting);
  PostFrontEndEvent();
  EXPECT_TRUE(rt.Frame());   // started and stepped once at 0 ms, then moved to the running list
  EXPECT_FALSE(rt.Frame());  // its second step asks to end
}

}  // namespace

namespace {

TEST(ProcessorEvents, EventWithACellTakesTheScriptNameFromTheCell) {
  projtest::Runtime rt(
      "Project P { Script A() { x; } Script B() { x; }\n"
      "Event E { Launch( A ); UID( 5:1:1 ); EventID(1,32,0); }\n"
      "Event Aus { Launch( A ); Enable( false ); EventID(1,33,0); } }");
  PostFrontEndEvent();
  rt.Frame();
  EXPECT_EQ(projtest::StartedScripts(), (std::vector<std::string>{"A"}));  // no such cell yet

  VGK::CQ_NDTabelle& t = VGK::TableMapAt(rt.Project.GetDataSet(), 5);
  t.TableId = 5;
  VGK::CNDColumn c;
  c.Cells.resize(2);
  VGK::SetVariantString(c.Cells[1], "B");
  t.SetColumn(1, c);
  PostFrontEndEvent();
  PostFrontEndMessage(projtest::Msg(1, 33, 0));  // disabled: nothing starts
  rt.Frame();
  EXPECT_EQ(projtest::StartedScripts(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace

}  // namespace processor_update_test
