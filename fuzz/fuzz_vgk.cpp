// Fuzz target: any bytes as project text go through the one tokenizing pass
// and the object readers (script owner, event, properties) and are written
// back; none of it may crash, overrun or hang.
#include "MOSKCommon/Vgk/VGK_Folder.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

using namespace VGK;

namespace {

class FuzzDataSet : public CQ_NamedObject, public ICellSource {
 public:
  // Table 1 leads to the one held cell whatever its row and column; every other table number gets
  // the shared empty variant.
  CNDVariant& GetCellAt(int table, int, int) override { return table == 1 ? Cell : EmptyVariant(); }
  CNDVariant Cell;
};

bool Setup() {
  RegisterFrontEndClasses();
  CQ_ModStampedObject().GetClassToken();
  GetKeywordToken(TokenDef("goto", kAttrCommand));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static local is initialised once per process, so the classes and the keyword are registered
  // before the first input and not again for later ones.
  static bool ready = Setup();
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  CQ_Tokenizer::ResetOnceForTests();
  // The input length picks the constructor argument, so both values get exercised: 7 bytes pass 1,
  // 8 bytes pass 0.
  CQ_Tokenizer tokenizer(size % 2 ? 1 : 0);
  TokenVector t = tokenizer.TokenizeText(text);
  // Both pointers refer to the storage of t, so t must keep its size and outlive every reader
  // below.
  TokenPos first = t.data();
  TokenPos end = t.data() + t.size();

  CQ_Folder folder;
  ExtractUntilEnd(folder, t, first, end, nullptr);
  std::ostringstream os;
  WriteObjectText(folder, os, 0);

  FuzzDataSet cells;
  SetVariantString(cells.Cell, "2.5");
  CScriptContext ctx;
  // The context is given the address of cells, which is declared earlier and therefore destroyed
  // after it.
  ctx.Objects.insert(&cells);
  std::unique_ptr<CQ_Property> props[] = {
      std::make_unique<CQ_Int>(),  std::make_unique<CQ_float>(),  std::make_unique<CQ_bool>(),
      std::make_unique<CQ_UID>(),  std::make_unique<CQ_Vector>(), std::make_unique<CQ_Variant>(),
      std::make_unique<CQ_List>(), std::make_unique<CQ_Flags>(),  std::make_unique<CQ_ModStamp>(),
      std::make_unique<CQ_String>(), std::make_unique<CQ_Identifier>()};
  for (auto& p : props) {
    // Each property starts again at the first token with its own cursor, whatever the one before
    // it consumed.
    TokenPos cur = first;
    p->Extract(t, cur, end, &ctx);
    WriteObjectText(*p, os, 1);
  }
  CQ_ModStampedObject stamped;
  ExtractUntilEnd(stamped, t, first, end, nullptr);
  CQ_Event event;
  ExtractUntilEnd(event, t, first, end, nullptr);
  WriteObjectText(event, os, 0);
  CQ_ParsableObject plain;
  TokenPos cur = first;
  plain.ExtractCommandBrackets(t, cur, end);
  return 0;
}
