// Run-time error numbers, the outcome of an operation that may fail, and the
// per-procedure error slot that a failed statement writes.
#pragma once

#include <cstdint>
#include <utility>

namespace telgen {

// Every run-time error number the program produces.
namespace err {
inline constexpr std::uint8_t ArgumentOutOfRange = 5;
inline constexpr std::uint8_t MemoryExhausted = 7;
inline constexpr std::uint8_t InternalError = 51;
inline constexpr std::uint8_t BadChannelNumber = 52;
inline constexpr std::uint8_t FileNotFound = 53;
inline constexpr std::uint8_t BadFileMode = 54;
inline constexpr std::uint8_t ChannelAlreadyOpen = 55;
inline constexpr std::uint8_t DeviceIoError = 57;
inline constexpr std::uint8_t DiskFull = 61;
inline constexpr std::uint8_t InputPastEnd = 62;
inline constexpr std::uint8_t BadFileName = 64;
inline constexpr std::uint8_t TooManyFiles = 67;
inline constexpr std::uint8_t DeviceUnavailable = 68;
inline constexpr std::uint8_t PermissionDenied = 70;
inline constexpr std::uint8_t DiskNotReady = 71;
inline constexpr std::uint8_t DiskMediaError = 72;
inline constexpr std::uint8_t NotSameDevice = 74;
inline constexpr std::uint8_t PathFileAccessError = 75;
inline constexpr std::uint8_t PathNotFound = 76;
inline constexpr std::uint8_t SystemBlocksDamaged = 241;
inline constexpr std::uint8_t ChannelListDamaged = 242;
}  // namespace err

// What an operation that may fail reports to its caller: 0 for success,
// otherwise the run-time number of the failure. A failure without a number of
// its own is 51, made so here and nowhere else. One byte, so that it stays in
// a register on the common path.
struct [[nodiscard]] Outcome {
  std::uint8_t number = 0;

  constexpr bool failed() const { return number != 0; }

  static constexpr Outcome Success() { return {}; }
  static constexpr Outcome Failure(std::uint8_t n) { return {n != 0 ? n : err::InternalError}; }
};

// What an operation that makes a value reports: the value and the outcome. A
// failed result holds T{}: it is made from its outcome alone, so that no value
// travels beside a failure, and a caller may hand its value on either way.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Outcome outcome{};

  constexpr Result() = default;
  constexpr Result(T made) : value(std::move(made)) {}
  constexpr Result(Outcome failure) : outcome(failure) {}

  constexpr bool failed() const { return outcome.failed(); }
};

inline constexpr std::uint32_t kErrorPending = 0x8000;

// One per running procedure, 0 when it begins. `word` is 0x8000 plus the
// latest error's number. `first` keeps the first number recorded, so that a
// run that met a failure does not end as if it had succeeded.
struct ErrorSlot {
  std::uint32_t word = 0;
  std::uint8_t first = 0;

  std::uint8_t number() const { return static_cast<std::uint8_t>(word & 0xFF); }
};

// Ends a statement: a failure is recorded in the slot, and the procedure goes
// on. The slot's only writer.
inline void RecordError(ErrorSlot& slot, Outcome outcome) {
  if (!outcome.failed()) return;
  slot.word = kErrorPending + outcome.number;
  if (slot.first == 0) slot.first = outcome.number;
}

}  // namespace telgen
