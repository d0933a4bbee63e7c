// The POSIX file services over the seam: openings made to fail at each step,
// another program's step raced between two of their calls, the flags of their
// opens, and deletion.
#include <algorithm>
#include <optional>

#include "platform/posix_seam_fixture.h"

namespace win32::posix {
namespace {

// A file that the call makes has no name until it is admitted: a refusal
// leaves nothing. Over a file that was there a refusal leaves it as it was;
// behind a symbolic link to nothing the file is made through the link at
// once, and a refusal leaves it, empty, with the link. The opening knows the
// flags it opened with and asks for none; a file made without a name is
// opened blocking, so only an opening through the name clears O_NONBLOCK.
TEST_F(Seam, ARefusalLeavesNothingBehindButAFileMadeThroughALink) {
  struct Case {
    const char* what;
    seam::Failure failure;
    DWORD error;         // ERROR_SUCCESS where the opening goes ahead all the same
    bool named = false;  // a call that only an opening through the name makes
  };
  const Case cases[] = {
      {"fstat", {.call = Call::Fstat, .error = EIO}, ERROR_GEN_FAILURE},
      {"flock", {.call = Call::Flock, .error = ENOLCK}, ERROR_SHARING_BUFFER_EXCEEDED},
      {"flock held elsewhere",
       {.call = Call::Flock, .error = EWOULDBLOCK},
       ERROR_SHARING_VIOLATION},
      {"F_SETFL",
       {.call = Call::Fcntl, .error = EPERM, .command = F_SETFL},
       ERROR_ACCESS_DENIED,
       true},
      // A file system that keeps no record locks: the whole-file lock decides.
      {"F_OFD_SETLK unsupported",
       {.call = Call::Fcntl, .error = EINVAL, .onward = true, .command = F_OFD_SETLK},
       ERROR_SUCCESS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW}) {
      for (const bool throughLink : {false, true}) {
        if (throughLink && disposition == CREATE_NEW) continue;  // the name is there
        SCOPED_TRACE(::testing::Message() << "disposition " << disposition
                                          << (throughLink ? ", through a link to nothing" : ""));
        const std::string made = Path("made" + std::to_string(n++));
        const std::string name = throughLink ? Path("link" + std::to_string(n++)) : made;
        if (throughLink) {
          ASSERT_EQ(::symlink(made.c_str(), name.c_str()), 0);
        }
        HANDLE h;
        {
          const seam::Armed armed(c.failure);
          h = Open(name, GENERIC_WRITE, disposition);
        }
        const DWORD error = c.named && !throughLink ? ERROR_SUCCESS : c.error;
        if (error == ERROR_SUCCESS) {
          ASSERT_NE(h, INVALID_HANDLE_VALUE);
          EXPECT_EQ(GetLastError(), throughLink ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
          EXPECT_TRUE(CloseHandle(h));
          EXPECT_TRUE(FileState::Of(made).exists);
        } else {
          EXPECT_EQ(h, INVALID_HANDLE_VALUE);
          EXPECT_EQ(GetLastError(), error);
          const FileState left = FileState::Of(made);
          EXPECT_EQ(left.exists, throughLink);
          EXPECT_EQ(left.bytes, "");
        }
        if (throughLink) {
          EXPECT_TRUE(FileState::Of(name).exists) << "the link is not ours";
        }
      }
      if (disposition == CREATE_NEW || c.error == ERROR_SUCCESS) continue;

      const std::string kept = Path("kept" + std::to_string(n++));
      WriteBytes(kept, "kept");
      const FileState before = FileState::Of(kept);
      {
        const seam::Armed armed(c.failure);
        EXPECT_EQ(Open(kept, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
      }
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(FileState::Of(kept), before);
    }
  }
}

// Where no file can be made without a name (a file system without O_TMPFILE,
// no link of the descriptor and no /proc to link through), the file is made
// under its name at once, and
// a refusal after that leaves it there, empty: it is not removed.
TEST_F(Seam, WithoutANamelessFileARefusalLeavesTheMadeFileEmpty) {
  struct Case {
    const char* what;
    seam::Failure unable;
    unsigned long lockCall;  // the flock of the named file
  };
  const Case cases[] = {
      {"no O_TMPFILE", {.call = Call::Open, .error = EOPNOTSUPP}, 1},
      {"an old kernel", {.call = Call::Open, .error = EISDIR}, 1},
      {"no /proc", {.call = Call::Linkat, .error = ENOENT, .onward = true}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Path("named" + std::to_string(n++));
    {
      const seam::Armed armed(
          {c.unable, {.call = Call::Flock, .nth = c.lockCall, .error = ENOLCK}});
      EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
    const FileState left = FileState::Of(name);
    EXPECT_TRUE(left.exists);
    EXPECT_EQ(left.bytes, "");

    const std::string opened = Path("named" + std::to_string(n++));
    HANDLE h;
    {
      const seam::Armed armed(c.unable);
      h = Open(opened, GENERIC_WRITE, CREATE_NEW);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
  }
}

// Another program's step falls between two of the call's own: whatever it
// did to the name, its file is left as it made it.
TEST_F(Seam, AnotherProgramsFileIsLeftAsItMadeIt) {
  const std::string name = Path(kFirstName);
  const std::string theirs = Path("theirs");
  const auto writeName = [&] { WriteBytes(name, "their bytes"); };

  // Made and written completely while this call's lock is refused (a file
  // system without locks): the made file never had the name.
  {
    const seam::Armed armed({.call = Call::Flock, .error = ENOLCK, .step = writeName});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
  EXPECT_EQ(ReadBytes(name), "their bytes");
  std::filesystem::remove(name);

  // Behind a link to nothing, the target that this call made is written by
  // the other program before the lock is refused: it is theirs now.
  const std::string target = Path("target");
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
  {
    const seam::Armed armed(
        {.call = Call::Flock, .error = ENOLCK, .step = [&] { WriteBytes(target, "their bytes"); }});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(ReadBytes(target), "their bytes");
  EXPECT_TRUE(FileState::Of(name).exists);
  std::filesystem::remove(name);

  // The name appears just before the made file is linked to it: the call
  // goes on as for a file that was there, and the made file goes with its
  // descriptor.
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_NEW}) {
    SCOPED_TRACE(::testing::Message() << "disposition " << disposition);
    HANDLE h;
    {
      const seam::Armed armed({.call = Call::Linkat, .step = writeName});
      h = Open(name, GENERIC_WRITE, disposition);
    }
    if (disposition == CREATE_NEW) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }

  // A file or a symbolic link moved onto the name (an editor's atomic save)
  // while the opening of a channel fails to empty the file it made.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a symbolic link" : "a file");
    const std::string moved = Path(link ? "moved-link" : "moved");
    if (link) {
      WriteBytes(target, "their bytes");
      ASSERT_EQ(::symlink(target.c_str(), moved.c_str()), 0);
    } else {
      WriteBytes(moved, "their bytes");
    }
    telgen::ResetRuntimeData();
    telgen::ErrorSlot slot;
    {
      const seam::Armed armed({.call = Call::Ftruncate, .error = EIO, .step = [&] {
                                 ASSERT_EQ(::rename(moved.c_str(), name.c_str()), 0);
                               }});
      telgen::OpenChannel(9, Text(name), 0x261, 128, 1, nullptr, slot);
    }
    EXPECT_EQ(slot.word, telgen::testing::Recorded(72));
    EXPECT_EQ(FileState::Of(name).mode & S_IFMT, link ? S_IFLNK : S_IFREG);
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }
}

// DeleteFileA removes a name only while it leads to the file it looked at
// and holds: another program's file moved onto the name before the claim is
// opened, or after, is left as it was.
TEST_F(Seam, DeleteFileLeavesAFileMovedOntoTheNameMeanwhile) {
  const std::string name = Path("doomed");
  const std::string theirs = Path("theirs");
  const auto moveTheirsIn = [&] { ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0); };
  for (const Call when : {Call::Open, Call::Flock}) {
    SCOPED_TRACE(when == Call::Open ? "before the claim" : "after the claim");
    WriteBytes(name, "ours");
    WriteBytes(theirs, "their bytes");
    {
      const seam::Armed armed({.call = when, .step = moveTheirsIn});
      EXPECT_FALSE(DeleteFileA(name.c_str()));
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }
}

// The file is moved aside under a name of DeleteFileA's own before the last
// look and the removal: another program's file put under the name just
// before the removal is not the one removed, and one put there before the
// move goes back under the name, or stays aside where the name is taken
// again meanwhile. Nothing of theirs is lost either way.
TEST_F(Seam, DeleteFileRemovesOnlyTheFileItMovedAside) {
  const std::string name = Path("doomed");
  const std::string theirs = Path("theirs");
  const auto moveTheirsIn = [&] { ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0); };
  // What the directory's files hold, whatever their names.
  const auto left = [&] {
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      held.push_back(ReadBytes(entry.path().string()).value_or(""));
      std::filesystem::remove(entry.path());
    }
    std::sort(held.begin(), held.end());
    return held;
  };
  const auto takeTheNameAgain = [&] { WriteBytes(name, "a third"); };
  struct Case {
    const char* what;
    seam::Failure first;
    std::optional<seam::Failure> second;
    bool deleted;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {"theirs put under the name just before the removal",
       {.call = Call::Unlink, .step = moveTheirsIn},
       std::nullopt,
       true,
       {"their bytes"}},
      {"theirs put under the name just before the move",
       {.call = Call::Rename, .step = moveTheirsIn},
       std::nullopt,
       false,
       {"their bytes"}},
      {"and the name taken again before theirs goes back",
       {.call = Call::Rename, .step = moveTheirsIn},
       seam::Failure{.call = Call::Rename, .nth = 2, .step = takeTheNameAgain},
       false,
       {"a third", "their bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(name, "ours");
    WriteBytes(theirs, "their bytes");
    if (c.second) {
      seam::Arm({c.first, *c.second});
    } else {
      seam::Arm({c.first});
    }
    EXPECT_EQ(DeleteFileA(name.c_str()), c.deleted ? TRUE : FALSE);
    if (!c.deleted) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    seam::Reset();
    if (c.held.size() == 1) {
      EXPECT_EQ(ReadBytes(name), c.held[0]);
    }
    EXPECT_EQ(left(), c.held);
  }
}

// Where the file system cannot move the file aside (EINVAL, ENOSYS), the name
// is looked at and removed, as before; any other refusal of the move, or of
// the removal, is the system's code, and the file stays under its name.
TEST_F(Seam, DeleteFileAnswersWhatTheMoveAndTheRemovalAnswer) {
  const std::string name = Path("doomed");
  const std::string theirs = Path("theirs");
  const auto moveTheirsIn = [&] { ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0); };
  struct Case {
    const char* what;
    seam::Failure first;
    std::optional<seam::Failure> second;
    DWORD error;  // ERROR_SUCCESS: deleted
    const char* left;
  };
  const Case cases[] = {
      {"no moving without replacing", {.call = Call::Rename, .error = EINVAL}, {}, 0, nullptr},
      {"no renameat2", {.call = Call::Rename, .error = ENOSYS}, {}, 0, nullptr},
      {"no moving, and the removal refused",
       {.call = Call::Rename, .error = EINVAL},
       seam::Failure{.call = Call::Unlink, .error = EBUSY},
       ERROR_BUSY,
       "ours"},
      {"no moving, and theirs put under the name before the look",
       {.call = Call::Rename, .error = EINVAL, .step = moveTheirsIn},
       {},
       ERROR_SHARING_VIOLATION,
       "their bytes"},
      {"the move refused",
       {.call = Call::Rename, .error = EACCES},
       {},
       ERROR_ACCESS_DENIED,
       "ours"},
      {"the removal of the file moved aside refused",
       {.call = Call::Unlink, .error = EBUSY},
       {},
       ERROR_BUSY,
       "ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(name, "ours");
    WriteBytes(theirs, "their bytes");
    if (c.second) {
      seam::Arm({c.first, *c.second});
    } else {
      seam::Arm({c.first});
    }
    EXPECT_EQ(DeleteFileA(name.c_str()), c.error == ERROR_SUCCESS ? TRUE : FALSE);
    EXPECT_EQ(GetLastError(), c.error);
    seam::Reset();
    EXPECT_EQ(ReadBytes(name), c.left ? std::optional<std::string>(c.left) : std::nullopt);
    // Nothing is left aside.
    std::filesystem::remove(theirs);
    std::filesystem::remove(name);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// Every opening through the name that may create the file carries O_CREAT,
// over a missing file, an existing one and a link to nothing alike, so that
// the kernel's protections for sticky directories (fs.protected_regular)
// apply as they do to a shell's redirection; the others never create. A
// missing file is made without a name first (O_TMPFILE, an opening of the
// directory).
TEST_F(Seam, OpeningsThatMayCreateCarryOCreat) {
  int n = 0;
  for (const DWORD disposition :
       {OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW, OPEN_EXISTING, TRUNCATE_EXISTING}) {
    const bool mayCreate = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    for (const char* state : {"missing", "existing", "a link to nothing"}) {
      SCOPED_TRACE(::testing::Message() << "disposition " << disposition << ", " << state);
      const std::string name = Path("flags" + std::to_string(n++));
      const bool missing = std::string(state) == "missing";
      if (std::string(state) == "existing") WriteBytes(name, "old");
      if (std::string(state) == "a link to nothing") {
        ASSERT_EQ(::symlink((name + ".target").c_str(), name.c_str()), 0);
      }
      seam::Reset();
      const HANDLE h = Open(name, GENERIC_WRITE, disposition);
      const std::vector<int> flags = seam::OpenFlags();
      if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(h));
      }
      if (disposition == CREATE_NEW && !missing) {
        EXPECT_TRUE(flags.empty()) << "refused on the name alone";
        continue;
      }
      ASSERT_FALSE(flags.empty());
      EXPECT_EQ((flags.front() & O_TMPFILE) == O_TMPFILE, mayCreate && missing);
      for (const int f : flags) {
        if ((f & O_TMPFILE) != O_TMPFILE) {
          EXPECT_EQ((f & O_CREAT) != 0, mayCreate) << std::hex << f;
        }
        EXPECT_NE(f & O_CLOEXEC, 0);
      }
    }
  }
}

// The last steps change an existing file: CREATE_ALWAYS may make it read-only
// and then empties it. Either failing leaves the file as it was.
TEST_F(Seam, AFailedReplacementLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    seam::Failure failure;
    DWORD attributes;
    DWORD error;
  };
  const Case cases[] = {
      {"ftruncate",
       {.call = Call::Ftruncate, .error = EIO},
       FILE_ATTRIBUTE_NORMAL,
       ERROR_GEN_FAILURE},
      {"ftruncate after the mode",
       {.call = Call::Ftruncate, .error = EPERM},
       FILE_ATTRIBUTE_READONLY,
       ERROR_ACCESS_DENIED},
      {"fchmod",
       {.call = Call::Fchmod, .error = EROFS},
       FILE_ATTRIBUTE_READONLY,
       ERROR_WRITE_PROTECT},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      if (c.attributes == FILE_ATTRIBUTE_READONLY && disposition != CREATE_ALWAYS) continue;
      SCOPED_TRACE(::testing::Message() << c.what << ", disposition " << disposition);
      const std::string kept = Path("replaced" + std::to_string(n++));
      WriteBytes(kept, "kept");
      const FileState before = FileState::Of(kept);
      {
        const seam::Armed armed(c.failure);
        EXPECT_EQ(CreateFileA(kept.c_str(), GENERIC_WRITE, 0, nullptr, disposition, c.attributes,
                              nullptr),
                  INVALID_HANDLE_VALUE);
      }
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(FileState::Of(kept), before);
    }
  }
}

// A name that another program makes and removes again while the opening
// links its nameless file is never made under the name: the opening goes
// back to a nameless file, so that a later refusal still leaves nothing; a
// name that keeps coming and going is given up on after a few looks.
TEST_F(Seam, ANameThatComesAndGoesIsNeverMadeUnderItsName) {
  const std::string name = Path("flickering");
  const auto appear = [&] { WriteBytes(name, "theirs"); };
  const auto vanish = [&] { std::filesystem::remove(name); };
  {
    // Made just before the link, removed again once the link was refused;
    // the second nameless file's lock is refused.
    const seam::Armed armed({{.call = Call::Linkat, .step = appear},
                             {.call = Call::Close, .step = vanish},
                             {.call = Call::Flock, .nth = 2, .error = ENOLCK}});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
  EXPECT_FALSE(FileState::Of(name).exists);
  {
    const seam::Armed armed(
        {{.call = Call::Linkat, .step = appear}, {.call = Call::Close, .step = vanish}});
    const HANDLE h = Open(name, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(ReadBytes(name), "");
  std::filesystem::remove(name);
  {
    const seam::Armed armed({{.call = Call::Linkat, .nth = 1, .step = appear},
                             {.call = Call::Close, .nth = 1, .step = vanish},
                             {.call = Call::Linkat, .nth = 2, .step = appear},
                             {.call = Call::Close, .nth = 2, .step = vanish},
                             {.call = Call::Linkat, .nth = 3, .step = appear},
                             {.call = Call::Close, .nth = 3, .step = vanish},
                             {.call = Call::Linkat, .nth = 4, .step = appear},
                             {.call = Call::Close, .nth = 4, .step = vanish},
                             {.call = Call::Linkat, .nth = 5, .step = appear},
                             {.call = Call::Close, .nth = 5, .step = vanish}});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_LE(seam::Calls(Call::Linkat), 4u);
  }
  EXPECT_FALSE(FileState::Of(name).exists);
}

// Where the kernel links no descriptor itself (an older kernel, a user
// without CAP_DAC_READ_SEARCH), the nameless file is linked through its
// entry in the kernel's /proc/self/fd.
TEST_F(Seam, WithoutALinkOfTheDescriptorTheLinkGoesThroughProc) {
  const std::string name = Path("through-proc");
  HANDLE h;
  {
    const seam::Armed armed({.call = Call::Linkat, .error = ENOENT});
    h = Open(name, GENERIC_WRITE, CREATE_NEW);
    EXPECT_EQ(seam::Calls(Call::Linkat), 2u);
    EXPECT_EQ(seam::OpenFlags().size(), 1u) << "made under its name";
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(h, "ours", 4, nullptr, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadBytes(name), "ours");
}

// Once linked, the name must lead to the nameless file: where another
// program moved its file onto the name meanwhile, the opening fails and
// leaves that file as it was, however the link was made.
TEST_F(Seam, ANameThatLeadsElsewhereOnceLinkedFailsTheOpening) {
  const std::string name = Path("linked");
  const std::string theirs = Path("theirs");
  for (const bool throughProc : {false, true}) {
    SCOPED_TRACE(throughProc ? "through /proc" : "the descriptor linked");
    WriteBytes(theirs, "their bytes");
    const FileState before = FileState::Of(theirs);
    const seam::Failure moveTheirs{.call = Call::Lstat, .nth = 2, .step = [&] {
                                     ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0);
                                   }};
    {
      const seam::Armed armed =
          throughProc ? seam::Armed({{.call = Call::Linkat, .error = ENOENT}, moveTheirs})
                      : seam::Armed({moveTheirs});
      EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(FileState::Of(name), before);
    std::filesystem::remove(name);
  }
}

// The caching hints reach the kernel as advice for a file, whichever way it
// was opened; both at once, or neither, give none. Writing through is each
// write reaching the disk: O_DSYNC.
TEST_F(Seam, TheHintsReachTheKernel) {
  struct Row {
    DWORD flags;
    int advice;  // -1 for none
  };
  const Row rows[] = {{FILE_FLAG_SEQUENTIAL_SCAN, POSIX_FADV_SEQUENTIAL},
                      {FILE_FLAG_RANDOM_ACCESS, POSIX_FADV_RANDOM},
                      {FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS, -1},
                      {FILE_FLAG_WRITE_THROUGH, -1},
                      {FILE_ATTRIBUTE_NORMAL, -1}};
  int n = 0;
  for (const Row& row : rows) {
    for (const DWORD disposition : {CREATE_NEW, OPEN_EXISTING}) {
      SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << row.flags << std::dec
                                        << ", disposition " << disposition);
      const std::string name = Path("hinted" + std::to_string(n++));
      if (disposition == OPEN_EXISTING) WriteBytes(name, "kept");
      seam::Reset();
      const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   disposition, row.flags, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(seam::LastAdvice(), row.advice);
      const int status = ::fcntl(DescriptorFromHandle(h), F_GETFL);
      EXPECT_EQ((status & O_DSYNC) == O_DSYNC, row.flags == FILE_FLAG_WRITE_THROUGH);
      EXPECT_TRUE(CloseHandle(h));
    }
  }
}

// A /proc that is not the kernel's, in a mount namespace of the test's own:
// a file system of the user's own over it, or another process's entries
// bound over /proc/self/fd, each entry of which leads to another file. The
// opening then makes its file under its name at once, never links the
// other file, and leaves it as it was.
TEST_F(Seam, AProcThatIsNotTheKernelsIsNotLinkedThrough) {
  if (!telgen::testing::Emulator().empty()) GTEST_SKIP() << "the emulator answers for /proc";
  if (const std::string why = telgen::testing::WhyNoMountNamespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string victim = Path("victim");
  WriteBytes(victim, "a key");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const FileState before = FileState::Of(victim);
  enum class Planted { Tmpfs, PlainDirectory, AnotherProcess };
  int n = 0;
  for (const Planted planted : {Planted::Tmpfs, Planted::PlainDirectory, Planted::AnotherProcess}) {
    SCOPED_TRACE(static_cast<int>(planted));
    const std::string name = Path("made" + std::to_string(n++));
    const std::string plain = Path("plain" + std::to_string(n++));
    const std::string said = telgen::testing::AskChild([&]() -> std::string {
      if (telgen::testing::EnterMountNamespace() != 0) return "no namespace";
      pid_t holder = -1;
      if (planted == Planted::AnotherProcess) {
        // Every descriptor of another process leads to the victim.
        holder = ::fork();
        if (holder == 0) {
          const int fd = ::open(victim.c_str(), O_RDONLY);
          for (int d = 3; d < 128; ++d) ::dup2(fd, d);
          ::pause();
          ::_exit(0);
        }
        ::usleep(100000);
        const std::string theirs = "/proc/" + std::to_string(holder) + "/fd";
        if (::mount(theirs.c_str(), "/proc/self/fd", nullptr, MS_BIND, nullptr) != 0) {
          return std::string("bind mount: ") + std::strerror(errno);
        }
      } else {
        if (planted == Planted::Tmpfs) {
          if (::mount("planted", "/proc", "tmpfs", 0, nullptr) != 0) return "tmpfs over /proc";
        } else {
          std::filesystem::create_directories(plain);
          if (::mount(plain.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0) return "bind";
        }
        std::filesystem::create_directories("/proc/self/fd");
        for (int d = 0; d < 128; ++d) {
          std::filesystem::create_symlink(victim, "/proc/self/fd/" + std::to_string(d));
        }
      }
      std::string wrong;
      {
        const seam::Armed armed({.call = Call::Linkat, .error = ENOENT});
        const HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) {
          wrong += "not opened: " + std::to_string(GetLastError()) + "; ";
        } else {
          if (!WriteFile(h, "ours", 4, nullptr, nullptr)) wrong += "not written; ";
          CloseHandle(h);
        }
        if (seam::Calls(Call::Linkat) != 1) wrong += "linked through the planted /proc; ";
      }
      if (holder > 0) {
        ::kill(holder, SIGKILL);
        telgen::testing::Wait(holder);
      }
      if (ReadBytes(name) != "ours") wrong += "the name does not hold our bytes; ";
      return wrong;
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(FileState::Of(victim), before);
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// Without a nameless file (no O_TMPFILE), another program makes the name
// between the look and the opening that would create it: the call goes on as
// for a file that was there, and that file is theirs to keep.
TEST_F(Seam, ANameMadeJustBeforeTheCreatingOpenIsAFileThatWasThere) {
  struct Case {
    const char* what;
    DWORD disposition;
    mode_t mode;  // of their file
    DWORD error;  // the code the call leaves
    bool opens;
    const char* left;  // their file's bytes afterwards
  };
  const Case cases[] = {
      {"CREATE_NEW", CREATE_NEW, 0644, ERROR_FILE_EXISTS, false, "their bytes"},
      {"OPEN_ALWAYS", OPEN_ALWAYS, 0644, ERROR_ALREADY_EXISTS, true, "their bytes"},
      {"CREATE_ALWAYS", CREATE_ALWAYS, 0644, ERROR_ALREADY_EXISTS, true, ""},
      {"OPEN_ALWAYS, read-only", OPEN_ALWAYS, 0444, ERROR_ACCESS_DENIED, false, "their bytes"},
      {"CREATE_ALWAYS, read-only", CREATE_ALWAYS, 0444, ERROR_ACCESS_DENIED, false, "their bytes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Path("raced" + std::to_string(n++));
    const auto makeTheirs = [&] {
      WriteBytes(name, "their bytes");
      ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
    };
    HANDLE h;
    {
      const seam::Armed armed({{.call = Call::Open, .error = EOPNOTSUPP},
                               {.call = Call::Open, .nth = 2, .step = makeTheirs}});
      h = Open(name, GENERIC_WRITE, c.disposition);
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(ReadBytes(name), c.left);
    EXPECT_EQ(FileState::Of(name).mode & 07777, c.mode);
  }
}

// The claim of DeleteFileA opens another program's file, moved onto the
// name, and the first file is back under the name before the removal: the
// name leads to the file first looked at, but the claim never held it, so a
// holder that refuses deletion could be bypassed. Nothing is removed.
TEST_F(Seam, DeleteFileRemovesNothingWhenItsClaimHeldAnotherFile) {
  const std::string name = Path("doomed");
  const std::string aside = Path("aside");
  const std::string theirs = Path("theirs");
  WriteBytes(name, "ours");
  WriteBytes(theirs, "their bytes");
  const auto swap = [&](const std::string& away, const std::string& in) {
    ASSERT_EQ(::rename(name.c_str(), away.c_str()), 0);
    ASSERT_EQ(::rename(in.c_str(), name.c_str()), 0);
  };
  {
    const seam::Armed armed({{.call = Call::Open, .step = [&] { swap(aside, theirs); }},
                             {.call = Call::Flock, .step = [&] { swap(theirs, aside); }}});
    EXPECT_FALSE(DeleteFileA(name.c_str()));
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadBytes(name), "ours");
  EXPECT_EQ(ReadBytes(theirs), "their bytes");
}

// An emptying that fails after the read-only attribute took the write bits
// puts back the whole mode: the execute bits and the set-user, set-group
// bits as well.
TEST_F(Seam, AFailedReplacementPutsBackEveryBitOfTheMode) {
  int n = 0;
  for (const mode_t mode : {0755u, 0701u, 04755u, 02755u}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    const std::string kept = Path("moded" + std::to_string(n++));
    WriteBytes(kept, "kept");
    ASSERT_EQ(::chmod(kept.c_str(), mode), 0);
    ASSERT_EQ(FileState::Of(kept).mode & 07777, mode);
    {
      const seam::Armed armed({.call = Call::Ftruncate, .error = EPERM});
      EXPECT_EQ(CreateFileA(kept.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_READONLY, nullptr),
                INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileState::Of(kept).mode & 07777, mode);
    EXPECT_EQ(ReadBytes(kept), "kept");
  }
}

// The run time's opening of a file for output (CreateFileA, GetFileType, a
// move to the start, the end set there) asks the system only what it does
// not know: one fstat, which the handle's type and limits come from, the
// process id once for the marks, no flag calls where the opening set no
// O_NONBLOCK (a file made without a name) and one where it did, one lseek
// for the move and one for the cut. The two looks at the name, before the
// opening and after the link, and the lock and the marks stay.
TEST_F(Seam, TheRunTimesOpeningAsksOnlyWhatItDoesNotKnow) {
  const std::string path = Path("output.txt");
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a file that was there" : "a new file");
    seam::Reset();
    const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
    EXPECT_EQ(seam::Calls(Call::Getpid), 1u);
    EXPECT_EQ(seam::Calls(Call::Fcntl), there ? 6u : 5u);  // 4 marks, the lock query
    EXPECT_EQ(seam::Calls(Call::Lseek), 2u);
    EXPECT_EQ(seam::Calls(Call::Lstat), there ? 1u : 2u);
    EXPECT_EQ(seam::Calls(Call::Flock), 1u);
    EXPECT_EQ(seam::Calls(Call::Ftruncate), 1u);
    // The answer the opening knew serves the first question only.
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_EQ(seam::Calls(Call::Fstat), 2u);
    EXPECT_TRUE(CloseHandle(h));
  }
}

// The type CreateFileA saw answers only for the handle it made last, and
// only until that handle is closed.
TEST_F(Seam, GetFileTypeAsksForEveryHandleButTheOneJustOpened) {
  const HANDLE first = Open(Path("first"), GENERIC_WRITE, OPEN_ALWAYS);
  const HANDLE device = Open("/dev/null", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  seam::Reset();
  EXPECT_EQ(GetFileType(first), FILE_TYPE_DISK);
  EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
  EXPECT_TRUE(CloseHandle(first));
  const HANDLE again = Open(Path("again"), GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(again));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetFileType(again), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(device));
}

// A move asks for the position only where it needs it: one from the start
// to a position is one lseek; one from the current position to where the
// pointer stands moves nothing; a target that is none is refused after the
// position, so that what cannot seek is refused first, and moves nothing.
TEST_F(Seam, AMoveAsksForThePositionOnlyWhereItNeedsIt) {
  const std::string path = Path("moved.txt");
  WriteBytes(path, "0123456789");
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const HANDLE pipe = HandleFromDescriptor(fds[0]);
  struct Case {
    const char* what;
    HANDLE file;
    LONG distance;
    DWORD method;
    DWORD result, error;
    unsigned long seeks;
  };
  const Case cases[] = {
      {"from the start", h, 4, FILE_BEGIN, 4, ERROR_SUCCESS, 1},
      {"before the start", h, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 1},
      {"nowhere from the current position", h, 0, FILE_CURRENT, 4, ERROR_SUCCESS, 1},
      {"from the current position", h, 2, FILE_CURRENT, 6, ERROR_SUCCESS, 2},
      {"from the end", h, -3, FILE_END, 7, ERROR_SUCCESS, 4},
      {"a pipe from the start", pipe, 4, FILE_BEGIN, INVALID_SET_FILE_POINTER,
       ERROR_INVALID_FUNCTION, 1},
      {"a pipe before the start", pipe, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER,
       ERROR_INVALID_FUNCTION, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam::Reset();
    EXPECT_EQ(SetFilePointer(c.file, c.distance, nullptr, c.method), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(seam::Calls(Call::Lseek), c.seeks);
  }
  EXPECT_TRUE(CloseHandle(h));
  ::close(fds[0]);
  ::close(fds[1]);
}

// A file made under its name at once, where none can be made without one,
// is this opening's own: under a umask that leaves no write bit it is
// written all the same, as a shell's redirection writes it.
TEST_F(Seam, WithoutANamelessFileTheFileMadeUnderItsNameIsWrittenWhateverTheUmask) {
  const seam::Failure unable[] = {
      {.call = Call::Open, .error = EOPNOTSUPP},
      {.call = Call::Linkat, .error = ENOENT, .onward = true},
  };
  const mode_t mask = ::umask(0222);
  int n = 0;
  for (const seam::Failure& failure : unable) {
    SCOPED_TRACE(n);
    const std::string name = Path("masked" + std::to_string(n++));
    HANDLE h;
    {
      const seam::Armed armed(failure);
      h = Open(name, GENERIC_WRITE, OPEN_ALWAYS);
    }
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "made", 4, &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadBytes(name), "made");
    EXPECT_EQ(FileState::Of(name).mode & 07777, 0444u);
  }
  ::umask(mask);
}

}  // namespace
}  // namespace win32::posix
