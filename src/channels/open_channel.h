// Opening a file under a channel number.
#pragma once

#include <cstdint>

#include "channels/channel_table.h"
#include "platform/win32.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace telgen {

// Opens `fileName` (its first 255 bytes) under `channelNumber` as `flags`
// say, or takes over `callerHandle` when it is not null. Consumes the name.
// A failure goes to `slot` and leaves the number free.
void OpenChannel(std::int16_t channelNumber, TextValue fileName, std::uint16_t flags,
                 std::int32_t recordLength, std::uint16_t option, win32::HANDLE callerHandle,
                 ErrorSlot& slot);

}  // namespace telgen
