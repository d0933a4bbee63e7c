/* The limit of a telgen run: exactly telgen's system calls (open, truncate,
 * one write per text and per line end, truncate at the end, close) and
 * nothing else. The bytes are made when the program is built (limit_bytes.h,
 * from the tests' expected files), so that a run is its writes. An argument,
 * when given, is the number of records per file (2500), so that a run with
 * none measures what is not the record loop. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "limit_bytes.h"

static int write_file(const char* name, int file, int records) {
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  if (lseek(fd, 0, SEEK_SET) < 0 || ftruncate(fd, 0) != 0) return 1;
  for (int i = 0; i < records; ++i) {
    const int n = kLengths[file][i];
    if (write(fd, kTexts[file][i], (size_t)n) != n || write(fd, "\r\n", 2) != 2) return 1;
  }
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || ftruncate(fd, end) != 0) return 1;
  return close(fd) != 0;
}

int main(int argc, char** argv) {
  int records = kRecords;
  if (argc > 1) records = atoi(argv[1]);
  if (records < 0 || records > kRecords) return 2;
  return write_file("telephone.txt", 0, records) | write_file("telephon2.txt", 1, records);
}
