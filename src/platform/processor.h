// What the run time asks of the processor itself, outside the service table.
#pragma once

#include <cstdint>

namespace host {

// Loads the x87 control word where the host has an x87 unit; elsewhere it
// does nothing (the run time computes extended reals in software).
void LoadFloatingPointControlWord(std::uint16_t word);

// Whether the processor's identification reports MMX.
bool ProcessorHasMmx();

// The processor's signature (family, model and stepping: EAX of
// identification leaf 1) on x86; 0 elsewhere.
std::uint32_t ProcessorSignature();

}  // namespace host
