// Covers command_line.cpp: the command line quoted as Windows shows it, and
// GetCommandLineA in a process of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/namespace.h"

namespace win32::posix {
namespace {

std::string Quote(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int argc = static_cast<int>(argv.size());
  std::string line(QuoteCommandLine(argc, argv.data(), nullptr, 0), '\0');
  EXPECT_EQ(QuoteCommandLine(argc, argv.data(), line.data(), line.size()), line.size());
  return line;
}

TEST(QuoteCommandLine, QuotesWhereWindowsParsingNeedsIt) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"telgen"}, "telgen"},
      {{"/opt/my tools/telgen", "a"}, R"("/opt/my tools/telgen" a)"},
      {{""}, R"("")"},
      {{"tab\there"}, "\"tab\there\""},
      {{"odd\"name"}, "oddname"},  // a program name cannot hold a quote
      {{"p", "one", "two words"}, R"(p one "two words")"},
      {{"p", ""}, R"(p "")"},
      {{"p", "a\tb"}, "p \"a\tb\""},
      {{"p", "say \"hi\""}, R"(p "say \"hi\"")"},
      {{"p", "x\"y"}, R"(p "x\"y")"},
      {{"p", R"(C:\dir\file)"}, R"(p C:\dir\file)"},
      {{"p", R"(\\server\share\)"}, R"(p \\server\share\)"},
      {{"p", R"(C:\my dir\)"}, R"(p "C:\my dir\\")"},
      {{"p", R"(a\"b)"}, R"(p "a\\\"b")"},
      {{"p", R"(a\\"b)"}, R"(p "a\\\\\"b")"},
      {{"p", R"(\)"}, R"(p \)"},
      {{"p", "\""}, R"(p "\"")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.argv), c.line);
}

// The Windows rules for reading a command line back into arguments, written
// from their description: the program name ends at its closing quote or at
// white space; then 2n backslashes before a quote give n and the quote opens
// or closes, 2n+1 give n and a literal quote, other backslashes are literal.
std::vector<std::string> ParseWindowsCommandLine(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (n == 0) return arguments;
  std::string name;
  if (line[0] == '"') {
    for (i = 1; i < n && line[i] != '"'; ++i) name += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && line[i] != ' ' && line[i] != '\t'; ++i) name += line[i];
  }
  arguments.push_back(name);
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) break;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i + backslashes < n && line[i + backslashes] == '\\') ++backslashes;
      if (i + backslashes < n && line[i + backslashes] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
        i += backslashes + 1;
      } else if (backslashes > 0) {
        argument.append(backslashes, '\\');
        i += backslashes;
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

TEST(QuoteCommandLine, WindowsParsingGivesTheArgumentsBack) {
  const std::vector<std::string> tricky = {
      "plain",
      "",
      "a b",
      "tab\there",
      "new\nline",
      "quote\"inside",
      "\\\"",
      "trailing\\",
      "trail space\\",
      "\\\\server\\share",
      "back\\\\\"quote",
      "\"",
      "\\",
      "\\\\",
      " lead",
      "two  blanks",
      "\"\"",
      "end\\\\",
      "mixed \\\" and \\\\\" too\\\\",
  };
  for (const char* program : {"telgen", "/opt/my tools/telgen", "", "line\nbreak"}) {
    for (const std::string& argument : tricky) {
      const std::vector<std::string> argv = {program, argument, "after"};
      const std::string line = Quote(argv);
      EXPECT_EQ(ParseWindowsCommandLine(line), argv) << line;
    }
  }
  std::vector<std::string> all = {"p"};
  all.insert(all.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(ParseWindowsCommandLine(Quote(all)), all);
}

TEST(QuoteCommandLine, WritesNoFurtherThanItsCapacityAndReportsTheWholeLength) {
  const char* argv[] = {"prog", "two words"};
  char line[8];
  std::memset(line, '#', sizeof line);
  EXPECT_EQ(QuoteCommandLine(2, argv, line, 5), std::strlen(R"(prog "two words")"));
  EXPECT_EQ(std::string(line, sizeof line), "prog ###");
}

TEST(GetCommandLineA, QuotesTheArgumentsTheProcessWasStartedWith) {
  const telgen::testing::ProbeRun probe = telgen::testing::RunProbe(
      {"my probe", "plain", "two words", "", "say \"hi\"", "end\\", "C:\\my dir\\"});
  EXPECT_EQ(probe.status, 7);  // its ExitProcess status
  EXPECT_EQ(probe.output, R"("my probe" plain "two words" "" "say \"hi\"" end\ "C:\my dir\\")");
}

// Far longer than a page.
TEST(GetCommandLineA, HoldsACommandLineOfAnyLength) {
  const std::string longest(20000, 'a');
  const telgen::testing::ProbeRun probe = telgen::testing::RunProbe({"probe", longest, "b c"});
  EXPECT_EQ(probe.status, 7);
  EXPECT_TRUE(probe.output == "probe " + longest + " \"b c\"") << probe.output.size() << " bytes";
}

// When memory runs out at any step of building it, the command line is the
// empty one, as GetCommandLineA cannot fail.
TEST(GetCommandLineA, IsEmptyWhenItsMemoryRunsOut) {
  const std::string longArgument(5000, 'a');
  // The allocations: the copy of the arguments, the argument list, the line.
  for (int from = 1; from <= 3; ++from) {
    SCOPED_TRACE(from);
    const telgen::testing::ProbeRun probe = telgen::testing::RunProbe(
        {"probe", "--fail-allocations", std::to_string(from), longArgument});
    EXPECT_EQ(probe.status, 7);
    EXPECT_EQ(probe.output, "");
  }
  const telgen::testing::ProbeRun probe =
      telgen::testing::RunProbe({"probe", "--fail-allocations", "4", longArgument});
  EXPECT_EQ(probe.status, 7);
  EXPECT_EQ(probe.output, "probe --fail-allocations 4 " + longArgument);
}

// The line comes from the arguments in the process's own memory: it needs no
// descriptor and no read of the kernel's copy.
TEST(GetCommandLineA, ComesFromTheProcessItselfWithoutDescriptorsOrReads) {
  for (const char* trouble : {"--no-descriptors", "--failing-reads"}) {
    SCOPED_TRACE(trouble);
    const telgen::testing::ProbeRun probe =
        telgen::testing::RunProbe({"my probe", trouble, "two words"});
    EXPECT_EQ(probe.status, 7);
    EXPECT_EQ(probe.output, std::string("\"my probe\" ") + trouble + " \"two words\"");
  }
}

// A /proc and a /sys that are not the kernel's, in a mount namespace of the
// test's own: a file system of the user's own over each, with a FIFO where
// the command line and the list of processors would be, a symbolic link to
// another file there, a plain file that holds a list of its own, or nothing.
// The probe neither waits for a writer nor reads the planted files: its
// command line comes from its own memory, which it never looks for in /proc,
// and its processors from what it may run on.
TEST(GetCommandLineA, NeitherWaitsForNorTrustsAProcThatIsNotTheKernels) {
  if (!telgen::testing::Emulator().empty()) GTEST_SKIP() << "the emulator answers for /proc";
  if (telgen::testing::kSanitized) GTEST_SKIP() << "the sanitizer's run time reads /proc itself";
  if (const std::string why = telgen::testing::WhyNoMountNamespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const std::string processors = std::to_string(CPU_COUNT(&set));
  enum class Planted { Fifo, Link, File, Nothing };
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {
      {"/proc/self/cmdline", std::string("planted\0argument\0", 17)},
      {"/sys/devices/system/cpu/online", "0-99\n"},  // no count of this machine's
  };
  for (const Planted planted : {Planted::Fifo, Planted::Link, Planted::File, Planted::Nothing}) {
    SCOPED_TRACE(static_cast<int>(planted));
    const std::string said = telgen::testing::AskChild([&]() -> std::string {
      if (telgen::testing::EnterMountNamespace() != 0) return "no namespace";
      for (const char* root : {"/proc", "/sys"}) {
        if (::mount("planted", root, "tmpfs", 0, nullptr) != 0) return "no tmpfs";
      }
      std::filesystem::create_directories("/proc/self");
      std::filesystem::create_directories("/sys/devices/system/cpu");
      for (const auto& file : files) {
        const std::string other = std::string(file.path) + ".planted";
        switch (planted) {
          case Planted::Fifo:
            if (::mkfifo(file.path, 0666) != 0) return "no FIFO";
            break;
          case Planted::Link:
            telgen::testing::WriteBytes(other, file.bytes);
            std::filesystem::create_symlink(other, file.path);
            break;
          case Planted::File:
            telgen::testing::WriteBytes(file.path, file.bytes);
            break;
          case Planted::Nothing:
            break;
        }
      }
      const telgen::testing::ProbeRun probe =
          telgen::testing::RunProbe({"probe", "--processors", "two words"});
      if (probe.status != 7) return "the probe's status " + std::to_string(probe.status);
      const std::string expected = processors + " probe --processors \"two words\"";
      if (probe.output != expected) return "the probe wrote " + probe.output;
      return "";
    });
    EXPECT_EQ(said, "");
  }
}

// A program that writes a title over its arguments leaves them without a
// zero byte after the last; that argument still counts. The probe writes the
// title before it asks, and the one argument is then the title.
TEST(GetCommandLineA, KeepsALastArgumentWithoutItsZeroByte) {
  const telgen::testing::ProbeRun retitled = telgen::testing::RunProbe({"probe", "--retitle"});
  EXPECT_EQ(retitled.status, 7);
  EXPECT_GE(retitled.output.size(), std::strlen("probe --retitle"));
  EXPECT_EQ(retitled.output.find_first_not_of('x'), std::string::npos) << retitled.output;
}

// The first call of a process leaves no descriptor open.
TEST(GetCommandLineA, TheFirstCallLeavesNoDescriptorOpen) {
  const telgen::testing::ProbeRun probe = telgen::testing::RunProbe({"probe", "--descriptors"});
  EXPECT_EQ(probe.status, 7);
  EXPECT_EQ(probe.output, "none left open");
}

}  // namespace
}  // namespace win32::posix
