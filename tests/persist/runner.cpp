// In-process runner of corla-ops, corla-regs or corla-asm (one of
// CORLA_RUNNER_OPS, _REGS, _ASM is defined): runs input after input in one
// process, resetting the program between them, for the reset test and, built
// with afl-clang-fast++, as the persistent fuzzing harness.
//
//   runner OUTDIR INPUT...   input k gives OUTDIR/k.out, k.err and k.status
//                            (the exit status), and k.heap: the bytes in use
//                            on the heap after the reset that follows it
//                            (-1 where the allocator cannot tell), and
//                            k.state: the bytes of the program's data and
//                            bss that differ after that reset from what they
//                            were before the first run, as offsets from
//                            __data_start and lengths (builds without
//                            AddressSanitizer, whose red zones lie between)
//
// An INPUT of the form limit=N:FILE runs FILE with the address space limited
// to N bytes more than the runner uses at its start, so that memory runs out
// on the way (builds with AddressSanitizer, which reserves its shadow memory
// up front, run it without the limit).
//
// The programs end through nomem (std::_Exit(111)) on any failure; here nomem
// throws instead, and the run ends as the process would have: what stdio
// holds for standard output is dropped, not written. A run that returns ends
// as exit does: standard output is flushed.
#include <fcntl.h>
#include <malloc.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct runabort {};
}  // namespace

[[noreturn]] void nomem() { throw runabort{}; }

#if defined(CORLA_RUNNER_OPS)
int runops();
void resetops();
static int runprogram() { return runops(); }
static void resetprogram() { resetops(); }
#elif defined(CORLA_RUNNER_REGS)
int runregs();
void resetregs();
static int runprogram() { return runregs(); }
static void resetprogram() { resetregs(); }
#elif defined(CORLA_RUNNER_ASM)
int runasm(int argc, char **argv);
void resetasm();
static int runprogram() {
  static char name[] = "corla-asm";
  static char *argv[] = {name, nullptr};
  return runasm(1, argv);
}
static void resetprogram() { resetasm(); }
#else
#error "define CORLA_RUNNER_OPS, CORLA_RUNNER_REGS or CORLA_RUNNER_ASM"
#endif

// Runs the program once on the file open at in, with standard output and
// standard error going to out and err; resets it after. Its exit status.
static int runone(int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  __fpurge(stdin);
  clearerr(stdin);
  clearerr(stdout);
  int status;
  try {
    status = runprogram();
    std::fflush(stdout);
  } catch (const runabort &) {
    __fpurge(stdout);
    status = 111;
  }
  clearerr(stdout);
  resetprogram();
  return status;
}

// Puts the len bytes at buf in the memory file in, from its start, as the
// whole of it: the standard input of the next run.
static bool feed(int in, const void *buf, size_t len) {
  return ftruncate(in, 0) == 0 && pwrite(in, buf, len, 0) == static_cast<ssize_t>(len) &&
         lseek(in, 0, SEEK_SET) == 0;
}

// Makes stdio take its buffers of standard input and output now, as the
// first run would, so that the heap holds them from the start.
static void takebuffers() {
  int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  close(null);
  if (std::getc(stdin) != EOF) std::_Exit(2);
  clearerr(stdin);
  std::putc('\n', stdout);
  __fpurge(stdout);
}

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();

// Under AFL++: the test cases come in shared memory and go to the program
// through a memory file; what it writes is thrown away.
int main() {
  int in = memfd_create("input", 0);
  int null = open("/dev/null", O_WRONLY);
  if (in < 0 || null < 0) return 2;
  takebuffers();
  __AFL_INIT();
  unsigned char *buf = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(100000)) {
    if (!feed(in, buf, static_cast<size_t>(__AFL_FUZZ_TESTCASE_LEN))) return 2;
    runone(in, null, null);
  }
  return 0;
}
#else
static long heapinuse() {
#if defined(__SANITIZE_ADDRESS__)
  return -1;
#else
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);  // the heap and blocks mapped alone
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space the process has mapped, in bytes.
static long mapped() {
  long pages = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

static void limitmemory(long extra) {
  rlimit r;
  getrlimit(RLIMIT_AS, &r);
  r.rlim_cur = extra < 0 ? r.rlim_max : static_cast<rlim_t>(mapped() + extra);
  setrlimit(RLIMIT_AS, &r);
}
#else
static void limitmemory(long) {}
#endif

static void writefile(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::_Exit(2);
  }
}

// The data and bss of the executable: every process-wide variable of the
// program and the library lies between these.
extern "C" char __data_start[], _end[];

// The runs of bytes of the data and bss that differ from first, as
// "offset length" lines.
static std::string changedstate(const std::string &first) {
  std::string out;
#if !defined(__SANITIZE_ADDRESS__)
  const char *now = __data_start;
  size_t n = first.size();
  for (size_t i = 0; i < n;) {
    if (now[i] == first[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && now[j] != first[j]) ++j;
    out += std::to_string(i) + " " + std::to_string(j - i) + "\n";
    i = j;
  }
#else
  (void)first;
#endif
  return out;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR INPUT...\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int saved = dup(2);
  int in = memfd_create("input", 0);
  if (in < 0) return 2;
  takebuffers();
#if !defined(__SANITIZE_ADDRESS__)
  const std::string first(__data_start, static_cast<size_t>(_end - __data_start));
#else
  const std::string first;  // the red zones between the variables may not be read
#endif
  for (int k = 2; k < argc; ++k) {
    std::string base = dir + "/" + std::to_string(k - 2);
    const char *path = argv[k];
    long limit = -1;
    if (std::strncmp(path, "limit=", 6) == 0) {
      char *end;
      limit = std::strtol(path + 6, &end, 10);
      path = end + 1;
    }
    // The input goes through a memory file, as under the fuzzer.
    std::string data;
    FILE *f = std::fopen(path, "rb");
    int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!f || out < 0 || err < 0) {
      dprintf(saved, "runner: cannot open the files of %s\n", argv[k]);
      return 2;
    }
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.append(chunk, n);
    std::fclose(f);
    if (!feed(in, data.data(), data.size())) return 2;
    std::string().swap(data);  // not counted in the heap after the run
    if (limit >= 0) limitmemory(limit);
    int status = runone(in, out, err);
    if (limit >= 0) limitmemory(-1);
    close(out);
    close(err);
    writefile(base + ".status", std::to_string(status) + "\n");
    writefile(base + ".heap", std::to_string(heapinuse()) + "\n");
    writefile(base + ".state", changedstate(first));
  }
  return 0;
}
#endif
