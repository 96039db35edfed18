/*
 * Registers the folder's class name once and keeps its token number.
 */
#include "MOSKCommon/Vgk/VGK_Folder.h"

#include "MOSKCommon/Vgk/VGK_Tokenizer.h"

namespace VGK {

std::uint16_t CQ_Folder::ClassToken = 0;

void CQ_Folder::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

}  // namespace VGK
