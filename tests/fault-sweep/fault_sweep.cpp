#include "fault-sweep/fault_sweep.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "generator/directory_files.h"
#include "runtime/program.h"
#include "runtime/runtime_data.h"
#include "support/expected_files.h"
#include "support/program.h"
#include "testing/memory_store.h"

namespace telgen::testing {
namespace {

constexpr std::size_t kStaleBytes = 200000;
// The records of each file whose calls the sampled sweep fails.
constexpr std::uint64_t kSampledRecords[] = {1, 2, kRecordsPerFile / 2, kRecordsPerFile - 1,
                                             kRecordsPerFile};

const std::string& ExactFile(int pass) {
  return pass == 0 ? testing::Expected().first : testing::Expected().second;
}

const std::string& StaleBytes(int pass) {
  static const std::string stale[2] = {std::string(kStaleBytes, 'x'),
                                       std::string(kStaleBytes, 'y')};
  return stale[pass];
}

std::optional<std::string_view> Initial(StartingFiles start, int pass) {
  if (start == StartingFiles::None) return std::nullopt;
  return StaleBytes(pass);
}

// What the main procedure leaves when it returns, before shutdown.
RunResult* observed = nullptr;

std::uint32_t ObservedMain(win32::HMODULE module, std::uint32_t reserved, const char* tail,
                           std::uint32_t show) {
  const std::uint32_t status = GenerateDirectoryFiles(module, reserved, tail, show);
  RuntimeData& data = Runtime();
  observed->reachedMain = true;
  observed->tableEmptyAtReturn = data.channels.head == nullptr;
  observed->locksAtReturn =
      data.systemCall.lock | data.channels.tableLock | data.channels.openingLock;
  observed->randomAtReturn = data.random.current;
  return status;
}

// The pieces a file is written in: each record's text, then its line end.
struct Piece {
  std::size_t offset;
  std::size_t length;
};

// A file's pieces, and the file as it is when every piece comes through
// halved, with where each piece's half begins in it.
struct Layout {
  std::vector<Piece> pieces;
  std::string halved;
  std::vector<std::size_t> halfAt;
};

const Layout& LayoutOf(int pass) {
  static const auto lay = [](const std::string& file) {
    Layout layout;
    for (std::size_t start = 0; start < file.size();) {
      const std::size_t end = file.find("\r\n", start);
      layout.pieces.push_back({start, end - start});
      layout.pieces.push_back({end, 2});
      start = end + 2;
    }
    for (const Piece& piece : layout.pieces) {
      layout.halfAt.push_back(layout.halved.size());
      layout.halved.append(file, piece.offset, piece.length / 2);
    }
    return layout;
  };
  static const Layout layouts[2] = {lay(ExactFile(0)), lay(ExactFile(1))};
  return layouts[pass];
}

// Where `a` and `b` first differ; the shorter's length when one begins the
// other.
std::size_t FirstDifference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;  // memcmp a block at a time, then bytes
  std::size_t at = 0;
  while (at + kBlock <= common && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) {
    at += kBlock;
  }
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

// Whether `actual` is `exact` up to `cut`, followed by `rest`.
bool Is(std::string_view actual, std::string_view exact, std::size_t cut, std::string_view rest) {
  return actual.size() == cut + rest.size() && actual.substr(0, cut) == exact.substr(0, cut) &&
         actual.substr(cut) == rest;
}

// Whether `actual` is the exact file damaged in the one way `fault` can damage
// it, from the piece where it first departs from the exact bytes on.
bool DamagedAsExpected(const Fault& fault, bool hitThisPass, int pass, const std::string& actual) {
  const std::string_view exact = ExactFile(pass);
  const Layout& layout = LayoutOf(pass);
  const std::string_view halved = layout.halved;
  const bool write = fault.service == Service::WriteFile;
  const bool halves = write && fault.kind == FaultKind::ShortWrite;
  if (!hitThisPass) {
    // A persistent fault that began in an earlier pass: nothing of this pass
    // got through, or every piece came through halved.
    return halves ? actual == halved : actual.empty();
  }
  const std::size_t mismatch = FirstDifference(actual, exact);
  // The first piece not wholly before the first difference.
  const auto found = std::partition_point(
      layout.pieces.begin(), layout.pieces.end(),
      [mismatch](const Piece& piece) { return piece.offset + piece.length <= mismatch; });
  if (found == layout.pieces.end()) return false;  // identical: the fault changed nothing
  const auto k = static_cast<std::size_t>(found - layout.pieces.begin());
  const Piece& at = *found;
  const std::size_t end = at.offset + at.length;
  if (fault.persistent) {
    if (halves) return Is(actual, exact, at.offset, halved.substr(layout.halfAt[k]));
    // Cut at a piece, or for a record at a record.
    return (write || k % 2 == 0) && Is(actual, exact, at.offset, {});
  }
  if (halves) {
    return Is(actual, exact, at.offset + at.length / 2, exact.substr(end));
  }
  if (write) return Is(actual, exact, at.offset, exact.substr(end));
  return k % 2 == 0 && Is(actual, exact, at.offset, exact.substr(end + 2));  // the whole record
}

std::uint32_t ExpectedStatus(const Fault& fault) {
  switch (fault.service) {
    case Service::TlsAlloc:
    case Service::GlobalAlloc:
      return 255;
    case Service::SysAllocStringByteLen:
    case Service::ResizeText:
      return 7;
    case Service::CreateFileA:
      return 70;  // access denied
    case Service::GetFileType:
      return 51;  // invalid handle
    case Service::SetFilePointer:
      return 72;  // seek error
    case Service::SetEndOfFile:
      return 70;  // access denied
    case Service::WriteFile:
      return 61;  // disk full, or a short write on a disk
    case Service::CloseHandle:
      return 51;  // invalid handle
    default:
      return 0;  // start-up steps whose outcome is ignored
  }
}

// The pass whose calls include the fault's call: 0 and 1 for the files, -1
// for start-up and shutdown. Both passes make the same calls.
int PassOf(const Fault& fault, const RunResult& clean) {
  switch (fault.service) {
    case Service::CreateFileA:
    case Service::GetFileType:
    case Service::SetFilePointer:
    case Service::SetEndOfFile:
    case Service::WriteFile:
    case Service::CloseHandle:
    case Service::SysAllocStringByteLen:
    case Service::ResizeText: {
      const std::uint64_t perPass = clean.calls[static_cast<std::size_t>(fault.service)] / 2;
      return fault.call <= perPass ? 0 : 1;
    }
    default:
      return -1;
  }
}

}  // namespace

RunResult RunWithFault(const std::optional<Fault>& fault, StartingFiles start) {
  RunResult result;
  telgen::testing::MemoryStore files;
  // Only the run time writes here, from its own texts: asking the system
  // about each of a run's 10,000 buffers would be most of the sweep's time.
  files.TrustBuffers();
  // Room for a whole file from its creation on, not grown write by write.
  files.ReserveForNewFiles(ExactFile(0).size());
  for (int pass = 0; pass < 2; ++pass) {
    if (auto initial = Initial(start, pass)) files.AddFile(kFileNames[pass], *initial);
  }
  {
    FaultInjector injector(files.api());
    if (fault) injector.Add(*fault);
    observed = &result;
    result.status = RunProgram(ObservedMain);
    observed = nullptr;
    result.liveTexts = injector.LiveTexts();
    result.liveGlobals = injector.LiveGlobals();
    result.openHandles = injector.OpenHandles();
    result.injected = injector.Injected();
    for (std::size_t s = 0; s < telgen::testing::kServiceCount; ++s) {
      result.calls[s] = injector.Calls(static_cast<Service>(s));
    }
  }
  result.storeHandles = files.OpenHandles();
  // Taken, not copied: the store goes with this call.
  for (int pass = 0; pass < 2; ++pass) result.files[pass] = files.TakeContents(kFileNames[pass]);
  return result;
}

std::vector<Fault> FaultPoints(const RunResult& clean, bool everyCall) {
  std::vector<std::uint64_t> calls;
  std::vector<Fault> points;
  for (std::size_t s = 0; s < telgen::testing::kServiceCount; ++s) {
    const auto service = static_cast<Service>(s);
    const std::uint64_t total = clean.calls[s];
    if (!telgen::testing::CanFail(service) || total == 0) continue;
    calls.clear();
    const std::uint64_t perPass = total / 2;
    const std::uint64_t perRecord = perPass / kRecordsPerFile;
    if (everyCall || perRecord == 0) {
      for (std::uint64_t c = 1; c <= total; ++c) calls.push_back(c);
    } else {
      const std::uint64_t outside = perPass - perRecord * kRecordsPerFile;  // the opening's calls
      for (std::uint64_t pass = 0; pass < 2; ++pass) {
        const std::uint64_t base = pass * perPass;
        for (std::uint64_t c = 1; c <= outside; ++c) calls.push_back(base + c);
        for (const std::uint64_t record : kSampledRecords) {
          for (std::uint64_t c = 1; c <= perRecord; ++c) {
            calls.push_back(base + outside + (record - 1) * perRecord + c);
          }
        }
      }
    }
    for (const std::uint64_t call : calls) {
      for (const bool persistent : {false, true}) {
        points.push_back({service, call, persistent});
        if (service == Service::WriteFile) {
          points.push_back({service, call, persistent, 0, FaultKind::ShortWrite});
        }
      }
    }
  }
  return points;
}

std::string CheckRun(const Fault& fault, StartingFiles start, const RunResult& clean,
                     const RunResult& run) {
  // Built only when something is wrong: most runs are fine.
  std::string problems;
  if (run.injected == 0) problems += "the fault point was never reached; ";
  const std::uint32_t status = ExpectedStatus(fault);
  if (run.status != status) {
    problems +=
        "exit status " + std::to_string(run.status) + ", not " + std::to_string(status) + "; ";
  }
  if (run.liveTexts != 0) problems += std::to_string(run.liveTexts) + " texts not released; ";
  if (run.liveGlobals != 0) problems += std::to_string(run.liveGlobals) + " blocks not freed; ";
  if (run.openHandles != 0 || run.storeHandles != 0) problems += "handles left open; ";
  if (status != 255) {
    if (!run.reachedMain) problems += "the main procedure did not run; ";
    if (!run.tableEmptyAtReturn) problems += "a channel left in the table; ";
    if (run.locksAtReturn != 0) problems += "a lock left held; ";
    if (run.randomAtReturn != testing::kFinalState)
      problems += "random state " + std::to_string(run.randomAtReturn) + "; ";
  }
  const int faultPass = PassOf(fault, clean);
  for (int pass = 0; pass < 2; ++pass) {
    const std::optional<std::string>& actual = run.files[pass];
    const std::optional<std::string_view> initial = Initial(start, pass);
    bool fine;
    if (status == 255) {
      fine = actual == initial;  // start-up failed: nothing touched
    } else if (faultPass < 0 || pass < faultPass || (pass > faultPass && !fault.persistent)) {
      fine = actual == ExactFile(pass);
    } else {
      // An opening that failed leaves the file as it was, or empty when it had
      // already created or emptied it; a failed close leaves it complete.
      fine = actual == initial || (actual && actual->empty()) || actual == ExactFile(pass) ||
             (actual && DamagedAsExpected(fault, pass == faultPass, pass, *actual));
    }
    if (!fine) {
      problems += std::string(kFileNames[pass]) + " holds " +
                  (actual ? std::to_string(actual->size()) : "no") +
                  " bytes not explained by the fault; ";
    }
  }
  return problems;
}

std::string Describe(const Fault& fault) {
  return std::string(telgen::testing::ServiceName(fault.service)) + " call " +
         std::to_string(fault.call) + (fault.persistent ? " and every later one" : " alone") +
         (fault.kind == FaultKind::ShortWrite ? " writing short" : " failing");
}

}  // namespace telgen::testing
