#include "platform/processor.h"

namespace host {

void LoadFloatingPointControlWord(std::uint16_t word) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fldcw %0" : : "m"(word));
#else
  (void)word;
#endif
}

bool ProcessorHasMmx() {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

}  // namespace host
