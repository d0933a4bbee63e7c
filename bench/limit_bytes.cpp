// Writes the C header of the limit's bytes (bench/limit.c): the texts of both
// files, line ends left out, as the tests expect them (support/expected_files.h),
// so that the limit has them from the moment it starts. Run by the build.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_files.h"

namespace {

// The lines of a file without their line ends; false when a line does not end
// in one, or holds a byte that a plain string literal cannot carry as it is.
bool SplitLines(std::string_view file, std::vector<std::string_view>& lines) {
  while (!file.empty()) {
    const std::size_t end = file.find("\r\n");
    if (end == std::string_view::npos) return false;
    const std::string_view text = file.substr(0, end);
    for (const char c : text) {
      if (c < ' ' || c > '~' || c == '"' || c == '\\') return false;
    }
    lines.push_back(text);
    file.remove_prefix(end + 2);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <header>\n", argv[0]);
    return 2;
  }
  const telgen::testing::ExpectedFiles& expected = telgen::testing::Expected();
  std::vector<std::string_view> files[2];
  std::size_t longest = 0;
  for (int f = 0; f < 2; ++f) {
    if (!SplitLines(f == 0 ? expected.first : expected.second, files[f]) ||
        files[f].size() != static_cast<std::size_t>(telgen::kRecordsPerFile)) {
      std::fprintf(stderr, "%s: the expected files are not %d plain lines each\n", argv[0],
                   telgen::kRecordsPerFile);
      return 1;
    }
    for (const std::string_view text : files[f])
      longest = text.size() > longest ? text.size() : longest;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Each text in a row of its own, its length beside it: no pointer to
  // relocate, nothing to compute before the first write.
  std::fprintf(out,
               "/* Made by the build (bench/limit_bytes.cpp) from the tests' expected files. */\n"
               "enum { kRecords = %d, kLongestText = %zu };\n",
               telgen::kRecordsPerFile, longest + 1);
  std::fprintf(out, "static const unsigned short kLengths[2][kRecords] = {\n");
  for (const std::vector<std::string_view>& lines : files) {
    std::fprintf(out, "  {");
    for (const std::string_view text : lines) std::fprintf(out, "%zu,", text.size());
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\nstatic const char kTexts[2][kRecords][kLongestText] = {\n");
  for (const std::vector<std::string_view>& lines : files) {
    std::fprintf(out, "  {\n");
    for (const std::string_view text : lines) {
      std::fprintf(out, "    \"%.*s\",\n", static_cast<int>(text.size()), text.data());
    }
    std::fprintf(out, "  },\n");
  }
  std::fprintf(out, "};\n");
  const bool written = std::ferror(out) == 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
