// Allocation shims for the memory-exhaustion tests, preloaded with LD_PRELOAD
// into a build of corla-ops, corla-regs or corla-asm.
//
// Built with CORLA_FAILREQUEST, it defines corla_failrequest (limitmalloc.h)
// and nothing else: it counts the requests of limitmalloc_open and of the
// programs' operator new, served from a spare, a slab or the system alike,
// and fails the request numbered CORLA_FAILALLOC_AT. It leaves malloc alone,
// so it also runs under AddressSanitizer. It takes itself out of
// LD_PRELOAD, so that in a run of the driver only the driver's requests
// count, not those of the stages it starts.
//
// Otherwise it replaces malloc, calloc and realloc, and counts the calls of
// malloc, calloc and realloc made by the program itself (the caller's return
// address lies in the executable's code; calls from the C and C++ runtime,
// such as stdio's buffers, are not counted and never fail) and makes the
// call numbered CORLA_FAILALLOC_AT, counting from 1, return null. 0 or no
// value: no call fails. CORLA_FAILALLOC_ONLY=malloc counts only the calls of
// malloc (the library takes only its walk stacks from malloc).
//
// CORLA_FAILALLOC_REPORT names a file to which "failed {k}" is added when the
// call fails, and "calls {n}" with the number of counted calls when the
// program ends normally. It is written with plain system calls, since the
// program may be failing for lack of memory.
#include <fcntl.h>
#ifndef CORLA_FAILREQUEST
#include <link.h>
#endif
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

static long long failat;
static long long calls;
static const char *report;
static int mallconly;
static int ready;

#ifndef CORLA_FAILREQUEST
extern "C" void *__libc_malloc(size_t n);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t n);

static uintptr_t codebegin, codeend;  // the executable's code

// The first object is the executable: take the span of its code segments.
static int findcode(dl_phdr_info *info, size_t, void *) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &h = info->dlpi_phdr[i];
    if (h.p_type != PT_LOAD || !(h.p_flags & PF_X)) continue;
    uintptr_t b = info->dlpi_addr + h.p_vaddr, e = b + h.p_memsz;
    if (!codebegin || b < codebegin) codebegin = b;
    if (e > codeend) codeend = e;
  }
  return 1;
}
#endif

static void writereport(const char *what, long long k) {
  if (!report) return;
  char text[64];
  int len = 0;
  for (const char *p = what; *p; ++p) text[len++] = *p;
  char digits[24];
  int d = 0;
  do digits[d++] = static_cast<char>('0' + k % 10); while ((k /= 10) > 0);
  while (d) text[len++] = digits[--d];
  text[len++] = '\n';
  int fd = open(report, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (write(fd, text, static_cast<size_t>(len)) < 0) {
  }
  close(fd);
}

__attribute__((constructor)) static void start() {
#ifdef CORLA_FAILREQUEST
  unsetenv("LD_PRELOAD");
#else
  dl_iterate_phdr(findcode, nullptr);
#endif
  const char *at = getenv("CORLA_FAILALLOC_AT");
  failat = at ? atoll(at) : 0;
  report = getenv("CORLA_FAILALLOC_REPORT");
  const char *only = getenv("CORLA_FAILALLOC_ONLY");
  mallconly = only && only[0] == 'm';
  ready = 1;
}

__attribute__((destructor)) static void finish() { writereport("calls ", calls); }

// Counts a call: 1 if it is the one to fail.
static int failsnow() {
  if (++calls != failat) return 0;
  writereport("failed ", calls);
  return 1;
}

#ifdef CORLA_FAILREQUEST
extern "C" int corla_failrequest() { return ready && failsnow(); }
#else
// 1 if this call, made from the return address, is to fail.
static int fails(void *from, int ismalloc) {
  uintptr_t a = reinterpret_cast<uintptr_t>(from);
  if (!ready || a < codebegin || a >= codeend || (mallconly && !ismalloc)) return 0;
  return failsnow();
}

extern "C" void *malloc(size_t n) noexcept {
  return fails(__builtin_return_address(0), 1) ? nullptr : __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size) noexcept {
  return fails(__builtin_return_address(0), 0) ? nullptr : __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n) noexcept {
  return fails(__builtin_return_address(0), 0) ? nullptr : __libc_realloc(p, n);
}
#endif
