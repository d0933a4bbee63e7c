// Closing an open channel.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

namespace telgen {

// Takes the channel out of the table, cuts an output file behind what was
// written, closes the handle unless the caller supplied it and frees the
// record. A channel that is not open is left alone without a word.
void CloseChannel(std::int16_t channelNumber, ErrorSlot& slot);

}  // namespace telgen
