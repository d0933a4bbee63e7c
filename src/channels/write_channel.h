// Writing to an open channel. Unbuffered: each text and each line end is one
// system write, straight from its bytes.
#pragma once

#include <cstdint>

#include "channels/channel_table.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace telgen {

// Writes the text's bytes; consumes the text whatever happens.
void WriteChannelText(std::int16_t channelNumber, TextValue text, ErrorSlot& slot);

// Writes CR LF and starts a new column count.
void WriteChannelLineEnd(std::int16_t channelNumber, ErrorSlot& slot);

}  // namespace telgen
