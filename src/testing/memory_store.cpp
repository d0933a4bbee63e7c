#include "testing/memory_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/file_request.h"
#include "platform/readable.h"
#include "platform/seek.h"

namespace telgen::testing {

using namespace win32;

namespace {

MemoryStore* activeStore = nullptr;

constexpr std::string_view kNullDevice = "/dev/null";
constexpr std::string_view kFullDevice = "/dev/full";

// The limits of the host the POSIX layer runs on, so that both refuse alike.
constexpr std::size_t kMaxName = 4095;
constexpr std::size_t kMaxComponent = 255;

// Handles start far above the values that POSIX handles take (64 for each
// descriptor, kDescriptorStep in posix/handles.cpp, up to a million
// descriptors), so a host handle that strays into the store is refused, not
// taken for a file.
constexpr std::uintptr_t kHandleBase = 0x8000000;
constexpr std::uintptr_t kHandleStep = 4;  // between two handles of the store

bool IsDevice(std::string_view name) {
  return name == kNullDevice || name == kFullDevice;
}

bool IsPlainComponent(std::string_view part) {
  return !part.empty() && part != "." && part != "..";
}

}  // namespace

// The functions of the table; each works on the store in force.
struct MemoryServices {
  using Kind = MemoryStore::Kind;

  static MemoryStore& Store() { return *activeStore; }
  static void SetError(DWORD code) { Store().api_.SetLastError(code); }
  static BOOL Fail(DWORD code) {
    SetError(code);
    return FALSE;
  }
  static DWORD FailSeek(DWORD code) {
    SetError(code);
    return INVALID_SET_FILE_POINTER;
  }

  static HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (name == nullptr || *name == '\0') return Refuse(ERROR_PATH_NOT_FOUND);
    const FileRequest request = MakeFileRequest(access, share, disposition, flagsAndAttributes,
                                                security != nullptr, templateFile != nullptr);
    if (request.error != ERROR_SUCCESS) return Refuse(request.error);
    MemoryStore& s = Store();
    std::string_view path(name);
    if (const DWORD error = s.CheckPath(path, MayCreate(disposition)); error != ERROR_SUCCESS) {
      return Refuse(error);
    }
    if (s.directories_.contains(path)) {
      // A directory opens, for no data, only where the caller asked for
      // directories too.
      const bool opens =
          request.directories && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS);
      // One that would replace or empty it finds it there, as under Wine.
      if (!opens) {
        return Refuse(disposition == CREATE_NEW || request.directories ? ERROR_FILE_EXISTS
                                                                       : ERROR_ACCESS_DENIED);
      }
      return AddHandle(s.directory_, request, OpenedError(disposition, true));
    }

    auto found = s.nodes_.find(path);
    const bool existed = found != s.nodes_.end();
    if (!existed && !MayCreate(disposition)) {
      return Refuse(ERROR_FILE_NOT_FOUND);  // CheckName saw the directory
    }
    if (existed && disposition == CREATE_NEW) return Refuse(ERROR_FILE_EXISTS);

    const bool truncate = Empties(disposition);
    if (existed) {
      const MemoryStore::Node& node = found->second;
      const bool file = node.kind == Kind::File;
      if (file && node.readOnly && (request.changesData() || truncate)) {
        return Refuse(ERROR_ACCESS_DENIED);
      }
      if (!s.SharesWith(node, request.classes, request.share)) {
        return Refuse(ERROR_SHARING_VIOLATION);
      }
    } else {
      found = s.nodes_.emplace(std::string(path), MemoryStore::Node{}).first;
      found->second.bytes.reserve(s.newFileBytes_);
    }
    MemoryStore::Node& node = found->second;
    if (node.kind == Kind::File) {
      if (truncate && existed) s.Resize(node, 0);
      // A new file, or one that CREATE_ALWAYS replaces, takes the attribute.
      if (!existed || disposition == CREATE_ALWAYS) node.readOnly = request.readOnly;
    }

    return AddHandle(node, request, OpenedError(disposition, existed));
  }

  // A handle of the node, which leaves `error` as the last error.
  static HANDLE AddHandle(MemoryStore::Node& node, const FileRequest& request, DWORD error) {
    MemoryStore& s = Store();
    s.handles_.push_back({&node, 0, request.reads(), request.changesData(), request.appendsOnly(),
                          request.classes, request.share});
    ++s.openHandles_;
    SetError(error);
    return reinterpret_cast<HANDLE>(kHandleBase + (s.handles_.size() - 1) * kHandleStep);
  }

  static HANDLE Refuse(DWORD code) {
    SetError(code);
    return INVALID_HANDLE_VALUE;
  }

  static DWORD GetFileType(HANDLE file) {
    const MemoryStore::Handle* h = Store().Find(file);
    if (h == nullptr) {
      SetError(ERROR_INVALID_HANDLE);
      return FILE_TYPE_UNKNOWN;
    }
    SetError(ERROR_SUCCESS);
    const Kind kind = h->node->kind;
    return kind == Kind::File || kind == Kind::Directory ? FILE_TYPE_DISK : FILE_TYPE_CHAR;
  }

  static DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD method) {
    MemoryStore::Handle* h = Store().Find(file);
    if (h == nullptr) return FailSeek(ERROR_INVALID_HANDLE);
    if (!IsMoveMethod(method)) return FailSeek(ERROR_INVALID_PARAMETER);
    std::uint64_t position = 0;  // a device stays at 0 whatever the seek, as on the host
    if (h->node->kind == Kind::File) {
      const SeekTarget target = SeekPosition(static_cast<std::int64_t>(h->position),
                                             static_cast<std::int64_t>(h->node->bytes.size()),
                                             distanceLow, distanceHigh, method);
      if (target.error != ERROR_SUCCESS) return FailSeek(target.error);
      position = static_cast<std::uint64_t>(target.position);
      h->position = position;
    }
    if (distanceHigh != nullptr)
      *distanceHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
    SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
  }

  static BOOL SetEndOfFile(HANDLE file) {
    MemoryStore& s = Store();
    MemoryStore::Handle* h = s.Find(file);
    if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // A directory's handle moves no data, as the host opens it.
    if (!h->write || h->appendsOnly || h->node->kind == Kind::Directory) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    if (h->node->kind != Kind::File) return Fail(ERROR_INVALID_FUNCTION);  // a device has no end
    if (h->position > s.Limit(*h->node)) return Fail(ERROR_DISK_FULL);
    s.Resize(*h->node, h->position);
    return TRUE;
  }

  static BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*) {
    if (written != nullptr) *written = 0;
    MemoryStore& s = Store();
    MemoryStore::Handle* h = s.Find(file);
    if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!h->write) return Fail(ERROR_ACCESS_DENIED);
    if (count == 0) return TRUE;
    if (buffer == nullptr) return Fail(ERROR_INVALID_USER_BUFFER);
    if (!s.TrustsBuffers() && !host::BytesReadable(buffer, count)) {
      return Fail(ERROR_INVALID_USER_BUFFER);
    }
    MemoryStore::Node& node = *h->node;
    if (node.kind == Kind::Directory) return Fail(ERROR_INVALID_FUNCTION);
    if (h->appendsOnly && node.kind == Kind::File) h->position = node.bytes.size();
    if (node.kind == Kind::NullDevice) {
      if (written != nullptr) *written = count;
      return TRUE;
    }
    if (node.kind == Kind::FullDevice) return Fail(ERROR_DISK_FULL);

    // Whatever fits under the limit is written, as a disk that fills up does.
    const std::uint64_t limit = s.Limit(node);
    const std::uint64_t fits =
        h->position >= limit ? 0 : std::min<std::uint64_t>(count, limit - h->position);
    if (fits > 0) {
      const auto* bytes = static_cast<const char*>(buffer);
      const std::uint64_t size = node.bytes.size();
      const std::uint64_t end = h->position + fits;
      if (h->position == size) {
        node.bytes.append(bytes, static_cast<std::size_t>(fits));
        s.used_ += fits;
      } else {
        if (end > size) s.Resize(node, end);  // a gap behind the end reads as zeros
        std::memcpy(node.bytes.data() + h->position, bytes, static_cast<std::size_t>(fits));
      }
      h->position = end;
    }
    if (written != nullptr) *written = static_cast<DWORD>(fits);
    return fits == count ? TRUE : Fail(ERROR_DISK_FULL);
  }

  static BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED*) {
    if (read != nullptr) *read = 0;
    MemoryStore::Handle* h = Store().Find(file);
    if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!h->read) return Fail(ERROR_ACCESS_DENIED);
    if (count == 0) return TRUE;
    if (buffer == nullptr) return Fail(ERROR_NOACCESS);
    if (!Store().TrustsBuffers() && !host::BytesWritable(buffer, count))
      return Fail(ERROR_NOACCESS);
    const MemoryStore::Node& node = *h->node;
    if (node.kind == Kind::Directory) return Fail(ERROR_INVALID_FUNCTION);
    DWORD done = 0;
    if (node.kind == Kind::FullDevice) {
      std::memset(buffer, 0, count);  // an endless source of zeros
      done = count;
    } else if (node.kind == Kind::File && h->position < node.bytes.size()) {
      done = static_cast<DWORD>(std::min<std::uint64_t>(count, node.bytes.size() - h->position));
      std::memcpy(buffer, node.bytes.data() + h->position, done);
      h->position += done;
    }
    if (read != nullptr) *read = done;
    return TRUE;
  }

  static BOOL CloseHandle(HANDLE object) {
    MemoryStore& s = Store();
    MemoryStore::Handle* h = s.Find(object);
    if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const MemoryStore::Node* node = h->node;
    h->node = nullptr;
    --s.openHandles_;
    s.ReleaseIfOrphaned(node);
    return TRUE;
  }
  // As on the host: a file only, not a read-only one, and not while a handle
  // of it is open without sharing deletion, as an opening for DELETE that
  // shares everything finds out. A file that handles hold loses its name at
  // once, and its bytes once the last of them is closed.
  static BOOL DeleteFileA(LPCSTR name) {
    if (name == nullptr || *name == '\0') return Fail(ERROR_PATH_NOT_FOUND);
    MemoryStore& s = Store();
    std::string_view path(name);
    if (const DWORD error = s.CheckPath(path, false); error != ERROR_SUCCESS) return Fail(error);
    if (s.directories_.contains(path)) return Fail(ERROR_ACCESS_DENIED);
    const auto found = s.nodes_.find(path);
    if (found == s.nodes_.end()) return Fail(ERROR_FILE_NOT_FOUND);
    MemoryStore::Node& node = found->second;
    if (node.kind != Kind::File || node.readOnly) return Fail(ERROR_ACCESS_DENIED);
    if (!s.SharesWith(node, FILE_SHARE_DELETE, kKeptShareModes)) {
      return Fail(ERROR_SHARING_VIOLATION);
    }
    const bool held = std::any_of(s.handles_.begin(), s.handles_.end(),
                                  [&](const MemoryStore::Handle& h) { return h.node == &node; });
    if (held) {
      s.orphans_.push_back(s.nodes_.extract(found));  // the node stays where the handles see it
    } else {
      s.Resize(node, 0);
      s.nodes_.erase(found);
    }
    SetError(ERROR_SUCCESS);
    return TRUE;
  }
};

MemoryStore::MemoryStore() : previous_(Api()), api_(previous_) {
  if (activeStore != nullptr) std::abort();  // one at a time
  activeStore = this;
  api_.CreateFileA = MemoryServices::CreateFileA;
  api_.GetFileType = MemoryServices::GetFileType;
  api_.SetFilePointer = MemoryServices::SetFilePointer;
  api_.SetEndOfFile = MemoryServices::SetEndOfFile;
  api_.WriteFile = MemoryServices::WriteFile;
  api_.ReadFile = MemoryServices::ReadFile;
  api_.CloseHandle = MemoryServices::CloseHandle;
  api_.DeleteFileA = MemoryServices::DeleteFileA;
  nodes_.emplace(kNullDevice, Node{Kind::NullDevice, false, {}});
  nodes_.emplace(kFullDevice, Node{Kind::FullDevice, false, {}});
  InstallApi(api_);
}

MemoryStore::~MemoryStore() {
  InstallApi(previous_);
  activeStore = nullptr;
}

bool MemoryStore::AddDirectory(std::string_view name) {
  if (name.empty()) return true;
  if (IsDevice(name) || name.front() == '/') return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find('/', start);
    if (!IsPlainComponent(name.substr(start, end - start))) return false;
    const std::string_view prefix = name.substr(0, end);
    if (nodes_.contains(prefix)) return false;
    directories_.emplace(prefix);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool MemoryStore::AddFile(std::string_view name, std::string_view bytes, bool readOnly) {
  const std::size_t slash = name.find_last_of('/');
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (IsDevice(name) || !IsPlainComponent(leaf) || IsDirectory(name)) return false;
  if (slash != std::string_view::npos && !AddDirectory(name.substr(0, slash))) return false;
  auto found = nodes_.find(name);
  if (found == nodes_.end()) found = nodes_.emplace(std::string(name), Node{}).first;
  Resize(found->second, 0);
  found->second.bytes.assign(bytes);
  used_ += bytes.size();
  found->second.readOnly = readOnly;
  return true;
}

std::optional<std::string> MemoryStore::Contents(std::string_view name) const {
  const auto found = nodes_.find(name);
  if (found == nodes_.end() || found->second.kind != Kind::File) return std::nullopt;
  return found->second.bytes;
}

std::optional<std::string> MemoryStore::TakeContents(std::string_view name) {
  const auto found = nodes_.find(name);
  if (found == nodes_.end() || found->second.kind != Kind::File) return std::nullopt;
  std::string bytes = std::move(found->second.bytes);
  found->second.bytes.clear();
  used_ -= bytes.size();
  return bytes;
}

bool MemoryStore::Exists(std::string_view name) const {
  return IsDirectory(name) || nodes_.contains(name);
}

bool MemoryStore::IsDirectory(std::string_view name) const {
  return name.empty() || directories_.contains(name);
}

// The checks a path walk makes, component by component: each must be a plain
// name of at most 255 bytes, and each but the last a directory. No Windows
// file name holds a control character or one of "*<>?|.
DWORD MemoryStore::CheckName(std::string_view name) const {
  const auto reserved = [](char c) {
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("\"*<>?|").find(c) != std::string_view::npos;
  };
  if (std::any_of(name.begin(), name.end(), reserved) || NamesADosDevice(name)) {
    return ERROR_INVALID_NAME;
  }
  if (IsDevice(name)) return ERROR_SUCCESS;
  if (name.size() > kMaxName) return ERROR_FILENAME_EXCED_RANGE;
  if (name.front() == '/') return ERROR_INVALID_NAME;
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end - start);
    if (!IsPlainComponent(part)) return ERROR_INVALID_NAME;
    if (part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    if (!IsDirectory(name.substr(0, end))) return ERROR_PATH_NOT_FOUND;
    start = end + 1;
  }
}

// As on the host: a name that ends in a separator names a directory. Over a
// file or a device, or where the call would create a file, it is invalid; a
// missing one is not found.
DWORD MemoryStore::CheckPath(std::string_view& name, bool creates) const {
  std::string_view base = name;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.size() == name.size() || base.empty()) return CheckName(name);
  if (IsDirectory(base)) {
    name = base;
    return CheckName(name);
  }
  if (const DWORD error = CheckName(base); error != ERROR_SUCCESS) return error;
  if (nodes_.contains(base) || creates) return ERROR_INVALID_NAME;
  return ERROR_FILE_NOT_FOUND;
}

void MemoryStore::ReleaseIfOrphaned(const Node* node) {
  const auto orphan = std::find_if(orphans_.begin(), orphans_.end(),
                                   [&](const Nodes::node_type& o) { return &o.mapped() == node; });
  if (orphan == orphans_.end()) return;
  if (std::any_of(handles_.begin(), handles_.end(),
                  [&](const Handle& h) { return h.node == node; })) {
    return;
  }
  Resize(orphan->mapped(), 0);
  orphans_.erase(orphan);
}

// As on the host: only files are shared out, and a handle whose rights are of
// no class of the sharing rules takes no part.
bool MemoryStore::SharesWith(const Node& node, DWORD classes, DWORD share) const {
  if (node.kind != Kind::File) return true;
  return std::all_of(handles_.begin(), handles_.end(), [&](const Handle& open) {
    return open.node != &node || win32::SharesWith(open.classes, open.share, classes, share);
  });
}

MemoryStore::Handle* MemoryStore::Find(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value < kHandleBase || (value - kHandleBase) % kHandleStep != 0) return nullptr;
  const std::uintptr_t index = (value - kHandleBase) / kHandleStep;
  if (index >= handles_.size() || handles_[index].node == nullptr) return nullptr;
  return &handles_[index];
}

std::uint64_t MemoryStore::Limit(const Node& node) const {
  const std::uint64_t size = node.bytes.size();
  std::uint64_t limit = kMaxFileBytes;
  if (capacity_) {
    const std::uint64_t room = used_ < *capacity_ ? *capacity_ - used_ : 0;
    limit = std::min(limit, size + room);
  }
  return std::max(limit, size);
}

void MemoryStore::Resize(Node& node, std::uint64_t size) {
  used_ = used_ - node.bytes.size() + size;
  node.bytes.resize(static_cast<std::size_t>(size));
}

}  // namespace telgen::testing
