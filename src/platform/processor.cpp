#include "platform/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// The C library asks the processor at start-up and keeps the answers; an
// identification instruction costs a trap on a virtual machine.
#if defined(__clang__)
// The header's inline functions return C's _Bool, which clang does not take
// in C++ (GCC does).
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TELGEN_C_LIBRARY_CPUID 1
#else
#include <cpuid.h>
#endif
#endif

namespace host {

void LoadFloatingPointControlWord(std::uint16_t word) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fldcw %0" : : "m"(word));
#else
  (void)word;
#endif
}

bool ProcessorHasMmx() {
#if defined(TELGEN_C_LIBRARY_CPUID)
  return CPU_FEATURE_PRESENT(MMX);
#elif defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

std::uint32_t ProcessorSignature() {
#if defined(TELGEN_C_LIBRARY_CPUID)
  return __x86_get_cpuid_feature_leaf(CPUID_INDEX_1)->cpuid_array[0];
#elif defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Every processor that runs this build has leaf 1 (the refusal is unreachable).
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;  // GCOVR_EXCL_BR_LINE
  return eax;
#else
  return 0;
#endif
}

}  // namespace host
