// Loaded into a dynamically linked program with LD_PRELOAD: counts the heap
// allocations (malloc, calloc, realloc) that the process makes from the
// moment its main function is entered, and makes chosen ones fail.
//
//   TELGEN_FAIL_ALLOCATION=N   the Nth counted allocation fails (N from 1)
//   TELGEN_FAIL_ONWARD=1       and so does every later one
//   TELGEN_ALLOCATION_COUNT=F  the count is written to the file F at the end
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* memory, size_t size);

typedef int (*MainFunction)(int, char**, char**);
typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void),
                         void*);

static MainFunction realMain;
static int counting;
static unsigned long calls;
static unsigned long failAt;
static int onward;

static int CountedMain(int argc, char** argv, char** envp) {
  const char* at = getenv("TELGEN_FAIL_ALLOCATION");
  const char* rest = getenv("TELGEN_FAIL_ONWARD");
  failAt = at != NULL ? strtoul(at, NULL, 10) : 0;
  onward = rest != NULL && strcmp(rest, "1") == 0;
  counting = 1;
  return realMain(argc, argv, envp);
}

int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
  const StartMain start = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
  realMain = main;
  return start(CountedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// Whether this allocation is one to fail.
static int Refused(void) {
  if (!counting) return 0;
  ++calls;
  if (failAt == 0 || calls < failAt || (calls > failAt && !onward)) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) {
  return Refused() ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  return Refused() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) {
  return Refused() ? NULL : __libc_realloc(memory, size);
}

__attribute__((destructor)) static void WriteCount(void) {
  const char* path = getenv("TELGEN_ALLOCATION_COUNT");
  if (path == NULL) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%lu\n", calls);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) != length) {
    // Nothing to be done: the reader sees a short count and fails.
  }
  close(fd);
}
