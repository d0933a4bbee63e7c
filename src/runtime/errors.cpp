/*
 * Writes an error into its slot; later errors replace `word` but not `first`.
 */
#include "runtime/errors.h"

namespace telgen {

void RecordError(ErrorSlot& slot, std::uint8_t number) {
  if (number == 0) number = err::InternalError;
  slot.word = kErrorPending + number;
  if (slot.first == 0) slot.first = number;
}

}  // namespace telgen
