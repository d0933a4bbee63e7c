/* The limit of a telgen run: both files' bytes made once at the start with
 * plain C, then exactly telgen's system calls (open, truncate, one write per
 * text and per line end, truncate at the end, close) and nothing else. An
 * argument, when given, is the number of records per file (2500), so that a
 * run with none measures what is not the record loop. */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

enum { kRecords = 2500, kLongestText = 64 };

static char texts[2][kRecords][kLongestText];
static int lengths[2][kRecords];

static char* put(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

/* A blank, then the digits of n > 0. */
static char* put_number(char* out, int n) {
  char digits[12];
  int count = 0;
  for (; n > 0; n /= 10) digits[count++] = (char)('0' + n % 10);
  *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  return out;
}

static void make_texts(int records) {
  uint32_t state = 0xFFFFFFFFu;
  for (int file = 0; file < 2; ++file) {
    for (int i = 1; i <= records; ++i) {
      state = state * 134775813u + 1u;
      const int r = 1000 + (int)(((uint64_t)(state >> 1) * 9000u) >> 31);
      char* const start = texts[file][i - 1];
      char* out = put(start, "Name ");
      out = put_number(out, i);
      out = put(out, ",function ");
      out = put_number(out, i);
      out = put(out, ",");
      out = put_number(out, 100 + i);
      out = put(out, ",location,number");
      out = put_number(out, r);
      lengths[file][i - 1] = (int)(out - start);
    }
  }
}

static int write_file(const char* name, int file, int records) {
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  if (lseek(fd, 0, SEEK_SET) < 0 || ftruncate(fd, 0) != 0) return 1;
  for (int i = 0; i < records; ++i) {
    const int n = lengths[file][i];
    if (write(fd, texts[file][i], (size_t)n) != n || write(fd, "\r\n", 2) != 2) return 1;
  }
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || ftruncate(fd, end) != 0) return 1;
  return close(fd) != 0;
}

int main(int argc, char** argv) {
  int records = kRecords;
  if (argc > 1) records = atoi(argv[1]);
  if (records < 0 || records > kRecords) return 2;
  make_texts(records);
  return write_file("telephone.txt", 0, records) | write_file("telephon2.txt", 1, records);
}
