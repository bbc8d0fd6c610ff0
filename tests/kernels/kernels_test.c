/* Runs the two bundled kernels, assembled from examples/chacha20.corla and
   examples/mul256.corla, against the libraries they replace: ChaCha20 blocks
   against OpenSSL's ChaCha20 (and the test vectors of RFC 8439), 4x4-limb
   products against GMP's mpn_mul_n. Exits 0 when every case agrees; the
   first disagreement is printed with its inputs. */
#include <gmp.h>
#include <openssl/evp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rng.h"

/* Feeds fixed vectors and then pseudo-random inputs to two externally linked routines and compares
   each result with a reference library's. The ChaCha20 cases go through check_block, which sets
   the routine's output against openssl_block's, while mul_random makes its own comparison. The
   random cases draw on the one generator state in rng.h, so main must seed it first, and the order
   and number of draws fix which inputs each case sees. A mismatch gives exit status 1; a reference
   that cannot be used gives 2. */
void chacha20_block(uint8_t out[64], const uint8_t key[32], uint32_t counter,
                    const uint8_t nonce[12]);
/* Limbs are least significant first, as mpn_mul_n has them, and r takes all eight limbs of the
   512-bit product. */
void mul256(uint64_t r[8], const uint64_t a[4], const uint64_t b[4]);


static void hex(const char *what, const uint8_t *p, size_t n) {
  fprintf(stderr, "%s:", what);
  for (size_t i = 0; i < n; i++) fprintf(stderr, " %02x", p[i]);
  fprintf(stderr, "\n");
}

/* The ChaCha20 key stream block of OpenSSL: its 16-byte IV is the 32-bit
   block counter, little-endian, followed by the 96-bit nonce. */
static void openssl_block(uint8_t out[64], const uint8_t key[32], uint32_t counter,
                          const uint8_t nonce[12]) {
  /* Encrypting zeros yields the key stream itself, since the cipher XORs its stream into the
     input. */
  uint8_t iv[16], zero[64] = {0};
  int len = 0;
  /* Counter 0x80000000 becomes the bytes 00 00 00 80, whatever the byte order of the host. */
  for (int i = 0; i < 4; i++) iv[i] = (uint8_t)(counter >> (8 * i));
  memcpy(iv + 4, nonce, 12);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  /* A stream cipher holds no partial block back, so the update alone must deliver all 64 bytes and
     no final call is needed. */
  if (!ctx || !EVP_EncryptInit_ex(ctx, EVP_chacha20(), NULL, key, iv) ||
      !EVP_EncryptUpdate(ctx, out, &len, zero, 64) || len != 64) {
    fprintf(stderr, "OpenSSL ChaCha20 failed\n");
    exit(2);
  }
  EVP_CIPHER_CTX_free(ctx);
}

/* Returns 1 on a mismatch, else 0. expected may be null, when no published block exists for the
   input. */
static int check_block(const char *what, const uint8_t key[32], uint32_t counter,
                       const uint8_t nonce[12], const uint8_t *expected) {
  uint8_t got[64 + 16], want[64];
  /* guard bytes after the block catch a store beyond it */
  memset(got, 0xa5, sizeof got);
  chacha20_block(got, key, counter, nonce);
  openssl_block(want, key, counter, nonce);
  /* The published block is compared with OpenSSL's, not with got; got is tied to it through want. */
  int bad = memcmp(got, want, 64) != 0 || (expected && memcmp(want, expected, 64) != 0);
  for (int i = 64; i < 80; i++) bad |= got[i] != 0xa5;
  if (bad) {
    fprintf(stderr, "chacha20_block differs (%s), counter %u\n", what, counter);
    hex("key", key, 32);
    hex("nonce", nonce, 12);
    /* Prints all 80 bytes, so an overwritten guard shows as a value other than a5 among the last
       16. */
    hex("corla", got, 80);
    hex("openssl", want, 64);
    if (expected) hex("rfc", expected, 64);
  }
  return bad;
}

static int chacha_rfc(void) {
  uint8_t key[32];
  for (int i = 0; i < 32; i++) key[i] = (uint8_t)i;
  /* RFC 8439 2.3.2: the block function */
  static const uint8_t nonce232[12] = {0, 0, 0, 0x09, 0, 0, 0, 0x4a, 0, 0, 0, 0};
  static const uint8_t block232[64] = {
      0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15, 0x50, 0x0f, 0xdd, 0x1f, 0xa3,
      0x20, 0x71, 0xc4, 0xc7, 0xd1, 0xf4, 0xc7, 0x33, 0xc0, 0x68, 0x03, 0x04, 0x22,
      0xaa, 0x9a, 0xc3, 0xd4, 0x6c, 0x4e, 0xd2, 0x82, 0x64, 0x46, 0x07, 0x9f, 0xaa,
      0x09, 0x14, 0xc2, 0xd7, 0x05, 0xd9, 0x8b, 0x02, 0xa2, 0xb5, 0x12, 0x9c, 0xd1,
      0xde, 0x16, 0x4e, 0xb9, 0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e};
  int bad = check_block("RFC 8439 2.3.2", key, 1, nonce232, block232);

  /* RFC 8439 2.4.2: encryption of the sunscreen text, counter 1 */
  static const uint8_t nonce242[12] = {0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
  static const char plain[] =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
      "for the future, sunscreen would be it.";
  static const uint8_t cipher242[114] = {
      0x6e, 0x2e, 0x35, 0x9a, 0x25, 0x68, 0xf9, 0x80, 0x41, 0xba, 0x07, 0x28, 0xdd, 0x0d,
      0x69, 0x81, 0xe9, 0x7e, 0x7a, 0xec, 0x1d, 0x43, 0x60, 0xc2, 0x0a, 0x27, 0xaf, 0xcc,
      0xfd, 0x9f, 0xae, 0x0b, 0xf9, 0x1b, 0x65, 0xc5, 0x52, 0x47, 0x33, 0xab, 0x8f, 0x59,
      0x3d, 0xab, 0xcd, 0x62, 0xb3, 0x57, 0x16, 0x39, 0xd6, 0x24, 0xe6, 0x51, 0x52, 0xab,
      0x8f, 0x53, 0x0c, 0x35, 0x9f, 0x08, 0x61, 0xd8, 0x07, 0xca, 0x0d, 0xbf, 0x50, 0x0d,
      0x6a, 0x61, 0x56, 0xa3, 0x8e, 0x08, 0x8a, 0x22, 0xb6, 0x5e, 0x52, 0xbc, 0x51, 0x4d,
      0x16, 0xcc, 0xf8, 0x06, 0x81, 0x8c, 0xe9, 0x1a, 0xb7, 0x79, 0x37, 0x36, 0x5a, 0xf9,
      0x0b, 0xbf, 0x74, 0xa3, 0x5b, 0xe6, 0xb4, 0x0b, 0x8e, 0xed, 0xf2, 0x78, 0x5e, 0x42,
      0x87, 0x4d};
  /* 114 bytes of text take two blocks, 64 bytes of the first and 50 of the second; the last 14
     stream bytes go unused. */
  uint8_t stream[128], enc[114];
  for (uint32_t b = 0; b < 2; b++) {
    bad |= check_block("RFC 8439 2.4.2", key, 1 + b, nonce242, NULL);
    /* Generated again because check_block keeps its output to itself. */
    chacha20_block(stream + 64 * b, key, 1 + b, nonce242);
  }
  for (int i = 0; i < 114; i++) enc[i] = (uint8_t)plain[i] ^ stream[i];
  /* sizeof counts the terminating zero, so 115 - 1 must be 114; this catches a miscopied text. */
  if (sizeof plain - 1 != 114 || memcmp(enc, cipher242, 114) != 0) {
    fprintf(stderr, "RFC 8439 2.4.2 ciphertext differs\n");
    hex("corla", enc, 114);
    bad = 1;
  }
  return bad;
}

static int chacha_random(int n) {
  for (int c = 0; c < n; c++) {
    uint8_t key[32], nonce[12];
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)rng();
    for (int i = 0; i < 12; i++) nonce[i] = (uint8_t)rng();
    /* Drawn even when an edge value replaces it, so the later cases get the same inputs either
       way. */
    uint32_t counter = (uint32_t)rng();
    /* the edges of the counter: 0, 1, the top bit, all ones */
    static const uint32_t edge[] = {0, 1, 0x80000000u, 0xffffffffu};
    if (c < 4) counter = edge[c];
    char what[32];
    snprintf(what, sizeof what, "random case %d", c);
    if (check_block(what, key, counter, nonce, NULL)) return 1;
  }
  return 0;
}

/* A limb that leans on the edges: all zeros and all ones often, else a
   random word, a power of two, or one below it. */
static uint64_t limb(void) {
  /* This draw only selects the case; the values come from fresh draws, so the default's low bits
     are not confined to 4 to 7. */
  uint64_t r = rng();
  switch (r % 8) {
    case 0: return 0;
    case 1: return ~(uint64_t)0;
    case 2: return (uint64_t)1 << (rng() % 64);
    /* Shift 0 gives 0 and shift 63 gives 0x7fffffffffffffff; the remainder keeps the shift below
       64, where it would be undefined. */
    case 3: return ((uint64_t)1 << (rng() % 64)) - 1;
    default: return rng();
  }
}

static int mul_random(int n) {
  for (int c = 0; c < n; c++) {
    uint64_t a[4], b[4], want[8], got[8 + 2];
    for (int i = 0; i < 4; i++) a[i] = limb(), b[i] = limb();
    /* The largest product, (2^256 - 1)^2 = 2^512 - 2^257 + 1: limb 0 is 1, limbs 1 to 3 are 0,
       limb 4 ends in fe and the rest are all ones. */
    if (c == 0) memset(a, 0xff, sizeof a), memset(b, 0xff, sizeof b);
    if (c == 1) memset(a, 0, sizeof a), memset(b, 0xff, sizeof b);
    /* Limbs 8 and 9 are guards that must keep this pattern. */
    for (int i = 0; i < 10; i++) got[i] = 0x5a5a5a5a5a5a5a5au;
    mpn_mul_n((mp_limb_t *)want, (const mp_limb_t *)a, (const mp_limb_t *)b, 4);
    mul256(got, a, b);
    if (memcmp(got, want, sizeof want) != 0 || got[8] != 0x5a5a5a5a5a5a5a5au ||
        got[9] != 0x5a5a5a5a5a5a5a5au) {
      fprintf(stderr, "mul256 differs from mpn_mul_n in case %d\n", c);
      for (int i = 0; i < 4; i++)
        fprintf(stderr, "a[%d]=%016llx b[%d]=%016llx\n", i, (unsigned long long)a[i], i,
                (unsigned long long)b[i]);
      for (int i = 0; i < 8; i++)
        fprintf(stderr, "r[%d] corla %016llx gmp %016llx\n", i, (unsigned long long)got[i],
                (unsigned long long)want[i]);
      return 1;
    }
  }
  return 0;
}

int main(void) {
  /* The state must not be zero: xorshift maps zero to itself, and every draw would be 0. */
  rngstate = 0x9e3779b97f4a7c15u;
  /* mul_random casts its uint64_t arrays to mp_limb_t, which needs limbs of 64 bits. */
  if (sizeof(mp_limb_t) != 8) return 2;
  int bad = chacha_rfc();
  /* The |= does not short-circuit, so the later tests run even after a failure. */
  bad |= chacha_random(10000);
  bad |= mul_random(100000);
  if (!bad) printf("chacha20_block: RFC 8439 2.3.2, 2.4.2 and 10000 random blocks agree with OpenSSL\n"
                   "mul256: 100000 products agree with mpn_mul_n\n");
  return bad;
}
