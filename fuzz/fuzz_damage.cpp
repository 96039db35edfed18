// Damage tables ("damage.txt", "damageSim.txt") from arbitrary bytes: every
// value read is finite, the tyre wear per metre is positive, and the text
// written for the table reads back to the same table.
#include "race/state/RaceState.h"
#include "race/rules/CarWear.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LoadDamageParamsFromText(reinterpret_cast<const char*>(data), size);
  const DamageParamTable first = DamageParams;
  const float* values = &first.DAM_TEMP_COOL;
  static_assert(sizeof(DamageParamTable) == 26 * sizeof(float));
  for (int i = 0; i < 26; ++i)
    if (!std::isfinite(values[i])) std::abort();
  if (!(first.DAM_TIRE_DIST > 0.0f)) std::abort();
  const std::string text = DamageTableText(first);
  LoadDamageParamsFromText(text.data(), text.size());
  if (DamageTableText(DamageParams) != text) std::abort();
  return 0;
}
