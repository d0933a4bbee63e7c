// Exact non-negative integers for the tests: enough to prove that a table
// entry or a decimal constant is the extended value nearest to an exact
// rational, without the arithmetic under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "numeric/extended.h"

namespace telgen::testing {

class BigInteger {
 public:
  BigInteger() = default;
  explicit BigInteger(std::uint64_t value) {
    while (value != 0) {
      words_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }

  static BigInteger Power(std::uint32_t base, std::uint32_t exponent) {
    BigInteger result(1);
    for (std::uint32_t i = 0; i < exponent; ++i) result.MultiplyBy(base);
    return result;
  }

  bool IsZero() const { return words_.empty(); }

  std::uint32_t BitLength() const {
    if (words_.empty()) return 0;
    std::uint32_t top = words_.back();
    std::uint32_t bits = 0;
    while (top != 0) {
      ++bits;
      top >>= 1;
    }
    return static_cast<std::uint32_t>(32 * (words_.size() - 1)) + bits;
  }

  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& word : words_) {
      const std::uint64_t product = std::uint64_t{word} * factor + carry;
      word = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) words_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  void ShiftLeft(std::uint32_t count) {
    if (words_.empty()) return;
    const std::uint32_t wordShift = count / 32;
    const std::uint32_t bitShift = count % 32;
    std::vector<std::uint32_t> shifted(words_.size() + wordShift + 1, 0);
    for (std::size_t i = 0; i < words_.size(); ++i) {
      const std::uint64_t moved = std::uint64_t{words_[i]} << bitShift;
      shifted[i + wordShift] |= static_cast<std::uint32_t>(moved);
      shifted[i + wordShift + 1] |= static_cast<std::uint32_t>(moved >> 32);
    }
    words_ = std::move(shifted);
    Trim();
  }

  void ShiftRightOne() {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      const std::uint32_t next = i + 1 < words_.size() ? words_[i + 1] : 0;
      words_[i] = (words_[i] >> 1) | (next << 31);
    }
    Trim();
  }

  // *this − other, for other not above *this.
  void Subtract(const BigInteger& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      std::int64_t difference = std::int64_t{words_[i]} - borrow -
                                (i < other.words_.size() ? std::int64_t{other.words_[i]} : 0);
      borrow = difference < 0 ? 1 : 0;
      if (difference < 0) difference += std::int64_t{1} << 32;
      words_[i] = static_cast<std::uint32_t>(difference);
    }
    Trim();
  }

  friend int Compare(const BigInteger& a, const BigInteger& b) {
    if (a.words_.size() != b.words_.size()) return a.words_.size() < b.words_.size() ? -1 : 1;
    for (std::size_t i = a.words_.size(); i-- > 0;) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!words_.empty() && words_.back() == 0) words_.pop_back();
  }

  std::vector<std::uint32_t> words_;  // least significant first
};

// The extended value nearest to numerator / denominator (both positive, the
// quotient in the normal range), ties to even, by long division bit by bit.
inline Extended NearestExtended(BigInteger numerator, BigInteger denominator) {
  // Scale so that the quotient lies in [2^63, 2^64): value = q × 2^−shift.
  std::int32_t shift = 63 - (static_cast<std::int32_t>(numerator.BitLength()) -
                             static_cast<std::int32_t>(denominator.BitLength()));
  if (shift >= 0) {
    numerator.ShiftLeft(static_cast<std::uint32_t>(shift));
  } else {
    denominator.ShiftLeft(static_cast<std::uint32_t>(-shift));
  }
  BigInteger top = denominator;
  top.ShiftLeft(63);
  if (Compare(numerator, top) < 0) {
    numerator.ShiftLeft(1);
    ++shift;
  }
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    quotient <<= 1;
    if (Compare(numerator, top) >= 0) {
      numerator.Subtract(top);
      quotient |= 1;
    }
    top.ShiftRightOne();
  }
  // numerator is now the remainder, below the denominator.
  numerator.ShiftLeft(1);
  const int half = Compare(numerator, denominator);
  std::int32_t exponent = Extended::kExponentBias + 63 - shift;
  if (half > 0 || (half == 0 && (quotient & 1) != 0)) {
    if (++quotient == 0) {
      quotient = Extended::kLeadingBit;
      ++exponent;
    }
  }
  return Extended::FromBits(static_cast<std::uint16_t>(exponent), quotient);
}

inline Extended NearestExtended(const BigInteger& integer) {
  return NearestExtended(integer, BigInteger(1));
}

// numerator ÷ denominator, nearest.
inline Extended Ratio(std::uint64_t numerator, std::uint64_t denominator) {
  return NearestExtended(BigInteger(numerator), BigInteger(denominator));
}

// 10^exponent as the nearest extended value, for either sign of exponent.
inline Extended NearestPowerOfTen(std::int32_t exponent) {
  const BigInteger power = BigInteger::Power(10, static_cast<std::uint32_t>(std::abs(exponent)));
  return exponent >= 0 ? NearestExtended(power) : NearestExtended(BigInteger(1), power);
}

}  // namespace telgen::testing
