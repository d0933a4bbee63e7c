/* The reference floor of a telgen run: the same two files through the same
 * system calls (open, truncate, one write per text and per line end, truncate
 * at the end, close) and nothing else, the text made with snprintf. An
 * argument, when given, is the number of records per file (2500), so that a
 * run with none measures what is not the record loop. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static uint32_t state = 0xFFFFFFFFu;

static int write_file(const char* name, int records) {
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  if (lseek(fd, 0, SEEK_SET) < 0 || ftruncate(fd, 0) != 0) return 1;
  char line[96];
  for (int i = 1; i <= records; ++i) {
    state = state * 134775813u + 1u;
    const int r = 1000 + (int)(((uint64_t)(state >> 1) * 9000u) >> 31);
    const int n = snprintf(line, sizeof line, "Name  %d,function  %d, %d,location,number %d", i, i,
                           100 + i, r);
    if (write(fd, line, (size_t)n) != n || write(fd, "\r\n", 2) != 2) return 1;
  }
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || ftruncate(fd, end) != 0) return 1;
  return close(fd) != 0;
}

int main(int argc, char** argv) {
  const int records = argc > 1 ? atoi(argv[1]) : 2500;
  return write_file("telephone.txt", records) | write_file("telephon2.txt", records);
}
