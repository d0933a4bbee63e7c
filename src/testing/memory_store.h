// The file services over memory, behind the same service table as the host's
// own, so that a run (or thousands of them, in the fault sweep) writes its
// files without touching the disk. It behaves as the POSIX layer does:
// creation dispositions, share modes, read-only files, directories in
// the way or opened as directories, the devices /dev/null and /dev/full, and
// a disk that fills up.
//
// Names are relative paths ("telephone.txt", "sub/x.txt") or one of the two
// device paths; "" is the current directory and always exists. Anything the
// store does not model (other absolute paths, empty, "." or ".." components)
// is refused with ERROR_INVALID_NAME rather than guessed at. A separator at
// the end is read as both layers read it (win32.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace telgen::testing {

// While it exists, its table is in force: the file services operate on the
// store and every other service is the one of the table that was in force
// before. Destruction puts that table back. One at a time; to inject faults,
// make a FaultInjector over api() after this.
class MemoryStore {
 public:
  MemoryStore();
  ~MemoryStore();
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  const win32::Win32Api& api() const { return api_; }

  // Setting up and looking at the store, for tests. Missing parent
  // directories are added; false when a file or directory is in the way.
  bool AddFile(std::string_view name, std::string_view bytes = {}, bool readOnly = false);
  bool AddDirectory(std::string_view name);

  // The bytes of a file; nothing for a directory, a device or a missing name.
  std::optional<std::string> Contents(std::string_view name) const;
  // The same, moved out rather than copied, for a harness that is done with
  // the file: the store holds it empty after.
  std::optional<std::string> TakeContents(std::string_view name);
  bool Exists(std::string_view name) const;  // a file, directory or device

  // The bytes all files may hold together; a write beyond it writes what fits
  // and fails with ERROR_DISK_FULL. Unlimited unless set.
  void SetCapacity(std::optional<std::uint64_t> bytes) { capacity_ = bytes; }
  std::uint64_t UsedBytes() const { return used_; }

  std::size_t OpenHandles() const { return openHandles_; }

  // Room that each file the store creates starts with, for a harness that
  // knows how much a run writes: the file then does not grow its buffer
  // write by write. What the files hold is the same either way.
  void ReserveForNewFiles(std::size_t bytes) { newFileBytes_ = bytes; }

  // Whether WriteFile and ReadFile ask the system if a caller's buffer can be
  // read or written before they copy a byte: a system call a transfer. A
  // harness whose only caller is the run time, with its own texts, may trust
  // it; the contract suite keeps the check.
  void TrustBuffers() { trustBuffers_ = true; }
  bool TrustsBuffers() const { return trustBuffers_; }

  // The largest file the store makes, far above what a run writes; it stands
  // for the file-size limit, so that a seek far out cannot ask for gigabytes.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;

 private:
  friend struct MemoryServices;

  enum class Kind : std::uint8_t { File, NullDevice, FullDevice, Directory };

  struct Node {
    Kind kind = Kind::File;
    bool readOnly = false;
    std::string bytes;
  };

  struct Handle {
    Node* node = nullptr;  // null once closed
    std::uint64_t position = 0;
    bool read = false;         // FILE_READ_DATA
    bool write = false;        // FILE_WRITE_DATA or FILE_APPEND_DATA
    bool appendsOnly = false;  // FILE_APPEND_DATA alone: writes go to the end
    win32::DWORD classes = 0;  // of the sharing rules, as FILE_SHARE_ bits
    win32::DWORD share = 0;
  };

  // Whether an opening of the sharing classes `classes` that shares `share`
  // and the open handles of the file admit each other.
  bool SharesWith(const Node& node, win32::DWORD classes, win32::DWORD share) const;
  // Why a name cannot be opened as it stands, or ERROR_SUCCESS.
  win32::DWORD CheckName(std::string_view name) const;
  // The same for a name that may end in a separator, which it takes off the
  // name of a directory; `creates` when the call would create the file.
  win32::DWORD CheckPath(std::string_view& name, bool creates) const;
  // Frees a file that was deleted while handles held it, once none does.
  void ReleaseIfOrphaned(const Node* node);
  bool IsDirectory(std::string_view name) const;
  Handle* Find(win32::HANDLE handle);
  // The size a file may grow to under the capacity and the file-size limit.
  std::uint64_t Limit(const Node& node) const;
  void Resize(Node& node, std::uint64_t size);

  const win32::Win32Api& previous_;
  win32::Win32Api api_;
  using Nodes = std::map<std::string, Node, std::less<>>;
  Nodes nodes_;                                 // files and devices; nodes never move
  Node directory_{Kind::Directory, false, {}};  // what a handle of any directory holds
  std::vector<Nodes::node_type> orphans_;       // deleted while handles hold them
  std::set<std::string, std::less<>> directories_;
  std::vector<Handle> handles_;  // never reused, so a stale handle stays invalid
  std::size_t openHandles_ = 0;
  std::optional<std::uint64_t> capacity_;
  bool trustBuffers_ = false;
  std::size_t newFileBytes_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace telgen::testing
