/* Runs the routines of the kernel-form fixtures (tests/fixtures/pipe/
   x86-64-kernel-*.corla), assembled, against C models of what each syntax
   line means, on edge values. Each routine reads its inputs from and writes
   its results to a buffer; the flags are captured by conditional moves of 1
   into words cleared before the instruction. Exits 0 when all agree; the
   first disagreement is printed with its inputs. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rng.h"

typedef uint64_t u64;
typedef int64_t i64;
typedef uint32_t u32;

void k_negative(u64 *p);
void k_mul(u64 *p);
void k_lea(u64 *p);
void k_index(uint8_t *o, const uint8_t *q, u64 i);
void k_arith(u64 *p);
void k_cmov(u64 *p);
void k_uint32(u64 *p);
void k_stack(u64 *p);
unsigned __int128 k_return2(u64 a, u64 b);

static const u64 edges[] = {0,
                            1,
                            2,
                            3,
                            5,
                            7,
                            16,
                            0x7fffffff,
                            0x80000000,
                            0xffffffff,
                            0x100000000,
                            0x7fffffffffffffff,
                            0x8000000000000000,
                            0x8000000000000001,
                            0xfffffffffffffffd,
                            0xfffffffffffffffe,
                            0xffffffffffffffff,
                            0xfffffffffffffff0,
                            0x00000000fffffff0,
                            0x123456789abcdef0,
                            0xfedcba9876543210};
#define NEDGES (sizeof edges / sizeof edges[0])

/* the k-th test value: every edge, then random words */
static u64 value(unsigned k) { return k < NEDGES ? edges[k] : rng(); }

static int failures;
static void compare(const char *routine, const u64 *in, int nin, const u64 *got,
                    const u64 *want, int from, int to) {
  /* Checks words from up to but not including to, and reports each mismatch with the inputs that
     led to it. The run stops at the 21st mismatch; fewer are left for main to turn into the exit
     status. */
  for (int i = from; i < to; i++) {
    if (got[i] == want[i]) continue;
    fprintf(stderr, "%s: word %d is %016llx, expected %016llx; inputs", routine, i,
            (unsigned long long)got[i], (unsigned long long)want[i]);
    for (int j = 0; j < nin; j++) fprintf(stderr, " %016llx", (unsigned long long)in[j]);
    fprintf(stderr, "\n");
    if (++failures > 20) exit(1);
  }
}

/* flags of a 64-bit a - b (cmp, sub), a + b (add) */
static void subflags(u64 a, u64 b, u64 *f) {
  u64 r = a - b;
  /* The three words are carry (an unsigned borrow), zero and signed less. For a = 0 and b = all
     ones they are 1, 0, 0, since 0 is below b unsigned but above -1 signed. */
  f[0] = a < b;
  f[1] = r == 0;
  f[2] = (i64)a < (i64)b;
}
static void addflags(u64 a, u64 b, u64 *f) {
  u64 r = a + b;
  i64 sr = (i64)r;
  /* An addition overflows when both operands have one sign and the result the other. For
     0x7fffffffffffffff plus itself the result looks negative but of is 1, so f[2] is 0, matching
     the true positive sum. */
  int of = ((i64)a < 0) == ((i64)b < 0) && ((sr < 0) != ((i64)a < 0));
  f[0] = r < a;
  f[1] = r == 0;
  f[2] = (sr < 0) != of;
}

static void test_negative(u64 x) {
  u64 buf[40], want[40];
  for (int i = 0; i < 40; i++) buf[i] = 0x1111111111111111u * (u64)(i % 15);
  /* The pointer is set eight words into the buffer so that negative offsets stay inside it; the
     whole buffer is compared, so a stray store on either side is seen unless it repeats the
     filler. */
  u64 *p = buf + 8;
  p[-1] = x;
  memcpy(want, buf, sizeof buf);
  u64 *w = want + 8;
  w[0] = (u64)-1;
  w[1] = x - 5;
  w[2] = x + 0x7fffffff;
  w[3] = x & ~(u64)15;
  w[4] = x | (u64)-256;
  w[5] = x ^ (u64)-3;
  w[6] = x ^ 0x5a5a;
  w[7] = x + 0x7fffffff;
  w[-2] = x;
  w[8] = x >> 32;
  u32 lo = (u32)(x >> 32);
  /* Byte offset -20 is the upper half of w[-3]; only these four bytes may change, and the lower
     half must keep its filler. */
  memcpy((uint8_t *)w - 20, &lo, 4);
  w[9] = 0x123456789abcdef0u;
  /* Subtracting -3 and adding -3 are checked apart because both result and flags differ; each call
     fills three words, here w[10] to w[12]. */
  subflags(x, (u64)-3, w + 10);
  w[13] = x - 3;
  addflags(x, (u64)-3, w + 14);
  k_negative(p);
  compare("k_negative", &x, 1, buf, want, 0, 40);
}

static void test_mul(u64 a, u64 b) {
  u64 p[24] = {a, b}, w[24] = {a, b};
  unsigned __int128 u = (unsigned __int128)a * b;
  __int128 s = (__int128)(i64)a * (i64)b;
  for (int k = 0; k < 4; k++) {
    unsigned __int128 v = k < 2 ? u : (unsigned __int128)s;
    w[2 + 3 * k] = (u64)v;
    w[3 + 3 * k] = (u64)(v >> 64);
    /* Each group is low half, high half and overflow. Unsigned overflow means a nonzero high half;
       signed overflow means the product is not the sign extension of its low half. For a = -1 and
       b = 2 the unsigned groups report overflow, while the signed product -2 fits. */
    w[4 + 3 * k] = k < 2 ? (u >> 64) != 0 : s != (__int128)(i64)(u64)s;
  }
  w[14] = a * b;
  w[15] = s != (__int128)(i64)(u64)s;
  __int128 s2 = (__int128)(i64)a * 1000003;
  w[16] = (u64)s2;
  w[17] = s2 != (__int128)(i64)(u64)s2;
  __int128 s3 = (__int128)(i64)b * 12345;
  w[18] = (u64)s3;
  w[19] = s3 != (__int128)(i64)(u64)s3;
  unsigned __int128 sq = (unsigned __int128)a * a;
  w[20] = (u64)sq;
  w[21] = (u64)(sq >> 64);
  k_mul(p);
  u64 in[2] = {a, b};
  compare("k_mul", in, 2, p, w, 0, 24);
}

static void test_lea(u64 s, u64 t) {
  u64 p[12] = {s, t}, w[12] = {s, t};
  w[2] = s + t;
  w[3] = s + 100;
  w[4] = s - 100;
  w[5] = s + t * 8;
  w[6] = s + t * 4 + 12;
  w[7] = s + t * 2 - 0x20;
  w[8] = t * 8 + 5;
  w[9] = s + t;
  u64 f[3];
  /* The flags come from comparing the untouched inputs s and t, not from any of the address sums
     above. */
  subflags(s, t, f);
  w[10] = f[0];
  w[11] = f[1];
  k_lea(p);
  u64 in[2] = {s, t};
  compare("k_lea", in, 2, p, w, 0, 12);
}

static void test_index(u64 i) {
  uint8_t q[200], o[256], wo[256];
  for (int k = 0; k < 200; k++) q[k] = (uint8_t)rng();
  for (int k = 0; k < 256; k++) o[k] = wo[k] = (uint8_t)rng();
  u64 v;
  u32 v32;
/* The loads go through memcpy because the offsets need not be aligned: i * 2 + 4 is 6 for i = 1.
   The 32-bit form widens with zeros. */
#define LOAD64(off) (memcpy(&v, q + (off), 8), v)
#define LOAD32(off) (memcpy(&v32, q + (off), 4), (u64)v32)
  u64 r[9] = {LOAD64(i * 8),     LOAD64(i * 4 + 8), LOAD32(i * 4),
              LOAD32(i * 2 + 4), q[3],              q[i],
              q[i * 2 + 5],      q[15],             q[0]};
  memcpy(wo, r, sizeof r);
  uint8_t *w = wo + 128;
  /* These stores overlap, so their order matters. With i = 0 the eight bytes at w are first taken
     from q + 8, then the low four from q + 24, then byte 3 from q[40] and byte 0 from q[48]. */
  memcpy(w + i * 8, q + 8, 8);
  memcpy(w + i * 2 + 40, q + 16, 8);
  memcpy(w + i * 4, q + 24, 4);
  memcpy(w + i + 70, q + 32, 4);
  w[3] = q[40];
  w[i * 8] = q[48];
  w[i * 4 + 9] = q[56];
  w[-5] = q[64];
  k_index(o, q, i);
  u64 got[32], want[32];
  memcpy(got, o, 256);
  memcpy(want, wo, 256);
  compare("k_index", &i, 1, got, want, 0, 32);
}

static void test_arith(u64 a, u64 b) {
  u64 p[24] = {a, b}, w[24] = {a, b};
  /* y = b + 0x7fffffff + carry(a + b) */
  u64 c = a + b < a;
  /* The sum is formed in 128 bits to keep the carry out: b of all ones with c = 1 gives y =
     0x7fffffff and a carry of 1. */
  unsigned __int128 sum = (unsigned __int128)b + 0x7fffffff + c;
  u64 y = (u64)sum;
  i64 sy = (i64)y;
  w[2] = y;
  w[3] = (u64)(sum >> 64);
  w[4] = y == 0;
  /* adding a positive number overflows only from a non-negative b */
  w[5] = (sy < 0) != (b >> 63 == 0 && sy < 0);
  /* y = b - (a + borrow(a - b)), then y - (7 + borrow) */
  u64 borrow = a < b;
  /* The exact signed difference needs more than 64 bits; its sign is the signed less condition
     even where y wraps. For a = 7 and b = 5, y is -2 and w[7] is 1, so the next step gives -2 - 7
     - 1 = -10. */
  __int128 d = (__int128)(i64)b - (i64)a - (i64)borrow;
  y = b - a - borrow;
  w[6] = y;
  w[7] = (unsigned __int128)b < (unsigned __int128)a + borrow;
  w[8] = y == 0;
  w[9] = d < 0;
  u64 borrow2 = w[7];
  __int128 d2 = (__int128)(i64)y - 7 - (i64)borrow2;
  w[10] = y - 7 - borrow2;
  w[11] = (unsigned __int128)y < 7 + (unsigned __int128)borrow2;
  w[12] = w[10] == 0;
  w[13] = d2 < 0;
  w[14] = ~a;
  w[15] = -b;
  subflags(0, b, w + 16); /* negq b sets the flags of 0 - b */
  w[19] = __builtin_bswap64(a);
  /* Only the low half of b is swapped, and the upper half of the stored word must be zero. */
  w[20] = __builtin_bswap32((u32)b);
  w[21] = ~a;
  k_arith(p);
  u64 in[2] = {a, b};
  compare("k_arith", in, 2, p, w, 0, 24);
}

static void test_cmov(u64 a, u64 b) {
  u64 p[10] = {a, b, 0x5555, 0xaaaa}, w[10] = {a, b, 0x5555, 0xaaaa};
  u64 f[3];
  subflags(a, b, f);
  /* Conditions come in pairs, each flag followed by its negation: even k picks 0x5555 when the
     flag is set, odd k when it is clear. So k = 3 is "not equal". */
  for (int k = 0; k < 6; k++) w[4 + k] = (f[k / 2] ^ (u64)(k % 2)) ? 0x5555 : 0xaaaa;
  k_cmov(p);
  u64 in[2] = {a, b};
  compare("k_cmov", in, 2, p, w, 0, 10);
}

static void flags32(u64 r64, int cf, int of, u64 *f) {
  u32 r = (u32)r64;
  f[0] = (u64)cf;
  f[1] = r == 0;
  /* Signed less is the sign of the 32-bit result corrected by overflow, so the caller must pass
     the overflow of the 32-bit operation. */
  f[2] = ((r >> 31) != 0) != (of != 0);
}
static void add32(u32 a, u32 b, u64 *w) {
  u32 r = a + b;
  w[0] = r;
  /* The carry shows as a result below a: 0xffffffff + 1 wraps to 0. Overflow is a result whose
     sign differs from that of both operands. */
  flags32(r, r < a, ((a ^ r) & (b ^ r)) >> 31, w + 1);
}
static void sub32(u32 a, u32 b, u64 *w) {
  u32 r = a - b;
  w[0] = r;
  flags32(r, a < b, ((a ^ b) & (a ^ r)) >> 31, w + 1);
}
static void logic32(u32 r, u64 *w) {
  w[0] = r;
  /* Logic instructions clear carry and overflow, so the third flag is just the top bit of the
     result. */
  flags32(r, 0, 0, w + 1);
}

static void test_uint32(u64 x, u64 s) {
  u64 p[80] = {x, s}, w[80] = {x, s};
  u32 a = (u32)x, b = (u32)s;
  /* Each helper fills four words, the zero-extended result and its three flags, so the groups
     start four apart. */
  add32(a, 0x7fffffff, w + 2);
  add32(a, b, w + 6);
  add32(a, b, w + 10);
  sub32(a, b, w + 14);
  sub32(a, 5, w + 18);
  logic32(a ^ 0x80000001u, w + 22);
  logic32(a ^ b, w + 26);
  logic32(a & b, w + 30);
  logic32(a & 0xffff00ffu, w + 34);
  logic32(a | b, w + 38);
  logic32(a | 0x10, w + 42);
  /* a rotate's carry is the top bit of its result; a shift's the last bit
     shifted out */
  w[46] = (a >> 9) | (a << 23);
  w[47] = w[46] >> 31;
  /* For a = 0x20000000 the result is 0, the bit shifted out last, bit 29, is 1, and the zero flag
     is set. */
  w[48] = (u32)(a << 3);
  w[49] = (a >> 29) & 1;
  w[50] = w[48] == 0;
  w[51] = a >> 31;
  w[52] = (a >> 30) & 1;
  w[53] = w[51] == 0;
  w[54] = b;
  w[55] = 0xdeadbeef;
  k_uint32(p);
  u64 in[2] = {x, s};
  compare("k_uint32", in, 2, p, w, 0, 80);
}

static void test_stack(u64 x) {
  u64 p[12] = {0, x}, w[12] = {3, x};
  addflags(x, 0x10, w + 3);
  w[2] = x + 0x10;
  /* The second step works on the first one's sum: x + 0x10 less 0x11 leaves x - 1, with flags
     taken from that subtraction. */
  subflags(x + 0x10, 0x11, w + 7);
  w[6] = x - 1;
  k_stack(p);
  compare("k_stack", &x, 1, p, w, 0, 12);
}

static void test_return2(u64 a, u64 b) {
  unsigned __int128 r = k_return2(a, b);
  /* The low half of the 128-bit return value must be the sum and the high half the exclusive or. */
  u64 got[2] = {(u64)r, (u64)(r >> 64)}, want[2] = {a + b, a ^ b};
  u64 in[2] = {a, b};
  compare("k_return2", in, 2, got, want, 0, 2);
}

int main(void) {
  rngstate = 0x243f6a8885a308d3u;
  unsigned n = NEDGES + 200;
  for (unsigned i = 0; i < n; i++) {
    test_negative(value(i));
    test_stack(value(i));
    for (unsigned j = 0; j < n; j++) {
      /* From index 21 on, value draws a new word at each call, so a changes within the inner loop
         too; only indices below 21 name fixed edges. */
      u64 a = value(i), b = value(j);
      test_mul(a, b);
      test_lea(a, b);
      test_arith(a, b);
      test_cmov(a, b);
      test_uint32(a, b);
      test_return2(a, b);
    }
  }
  /* The index stays below 8 so that the scaled accesses remain inside the buffers: the store at w
     + i * 8 ends at byte 192 of 256 for i = 7. */
  for (u64 i = 0; i < 8; i++) test_index(i);
  if (failures) return 1;
  printf("kernel forms: every routine agrees with its C model on %u x %u inputs\n", n, n);
  return 0;
}
