/*
 * Holds the process-wide record, which is built on the first call.
 */
#include "runtime/runtime_data.h"

namespace telgen {

RuntimeData& Runtime() {
  static RuntimeData data;
  return data;
}

}  // namespace telgen
