// The two files telgen writes, derived independently of the run time: the
// generator's integer recurrence and a plain text layout, for the program's
// count of records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "generator/directory_files.h"

namespace telgen::testing {

inline constexpr std::size_t kFileBytes = 131887;
// The generator's state after the draws of both files.
inline constexpr std::uint32_t kFinalState = 0xFE0C3217u;

struct ExpectedFiles {
  std::string first;
  std::string second;
};

// Line i with the random number r, line end included.
inline std::string ExpectedLine(int i, int r) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "Name  %d,function  %d, %d,location,number %d\r\n",
                              i, i, 100 + i, r);
  return std::string(line, static_cast<std::size_t>(n));
}

inline ExpectedFiles MakeExpectedFiles() {
  ExpectedFiles files;
  std::uint32_t state = 0xFFFFFFFFu;
  for (std::string* file : {&files.first, &files.second}) {
    for (int i = 1; i <= kRecordsPerFile; ++i) {
      state = state * 134775813u + 1u;
      const std::uint64_t halved = state >> 1;
      const int r = 1000 + static_cast<int>((halved * 9000u) >> 31);
      *file += ExpectedLine(i, r);
    }
  }
  return files;
}

// The files, made once for the test program.
inline const ExpectedFiles& Expected() {
  static const ExpectedFiles files = MakeExpectedFiles();
  return files;
}

}  // namespace telgen::testing
