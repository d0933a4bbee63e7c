// What the tests know of the program itself: the files it writes, in the
// order it writes them, and how a procedure's slot reads once an error is
// recorded.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

namespace telgen::testing {

inline constexpr const char* kFirstName = "telephone.txt";
inline constexpr const char* kSecondName = "telephon2.txt";
inline constexpr const char* kFileNames[2] = {kFirstName, kSecondName};

// The slot's word after `number` was recorded; 0 for none.
constexpr std::uint32_t Recorded(std::uint8_t number) {
  return number == 0 ? 0 : kErrorPending + number;
}

}  // namespace telgen::testing
