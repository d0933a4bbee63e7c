// Writing to and closing an open channel. Unbuffered: each text and each line
// end is one system write, straight from its bytes.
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

// Takes the channel out of the table, cuts an output file behind what was
// written, closes the handle unless the caller supplied it and frees the
// record. A channel that is not open is left alone without a word.
void CloseChannel(std::int16_t channelNumber, ErrorSlot& slot);

}  // namespace telgen
