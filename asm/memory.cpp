// Allocation for the standard containers of corla-asm, corla-regs and the
// driver. Every block comes from malloc called here, so that the
// allocation-failure tests can fail each allocation of the program in turn
// (corla_failrequest, limitmalloc.h), and so that running out of memory
// anywhere ends the run at once: through the program's new handler if it
// has one (those of corla-regs and the driver end the run), else with
// status 111, as in the core library.
// Builds with AddressSanitizer keep its own operators, which check that each
// block is released the way it was taken; a failure there calls the new
// handler or throws std::bad_alloc, which corla-asm's main turns into 111.
#include <cstdlib>
#include <new>

#include "limitmalloc.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORLA_ASM_OWN_NEW 0
#endif
#endif
#if !defined(CORLA_ASM_OWN_NEW) && defined(__SANITIZE_ADDRESS__)
#define CORLA_ASM_OWN_NEW 0
#endif
#if !defined(CORLA_ASM_OWN_NEW)
#define CORLA_ASM_OWN_NEW 1
#endif

#if CORLA_ASM_OWN_NEW

void *operator new(std::size_t n) {
  for (;;) {
    if (!(corla_failrequest && corla_failrequest())) {
      void *p = std::malloc(n ? n : 1);
      if (p) return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) std::_Exit(111);
    handler();
  }
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#endif
