/* The ChaCha20 block function (RFC 8439, 32-bit counter, 96-bit nonce) in
   portable C: the reference that the corla kernel is timed against. */
#include <stdint.h>

/* n must lie between 1 and 31, since a shift by 32 is undefined; QR passes 16, 12, 8 and 7. */
static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
/* Each byte is widened before its shift, so a high bit in p[3] never lands in a signed int. */
static uint32_t load32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void store32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

/* The arguments are evaluated and assigned several times, so they must be plain lvalues without
   side effects. */
#define QR(a, b, c, d)                                           \
  do {                                                           \
    a += b, d ^= a, d = rotl(d, 16), c += d, b ^= c, b = rotl(b, 12); \
    a += b, d ^= a, d = rotl(d, 8), c += d, b ^= c, b = rotl(b, 7);   \
  } while (0)

void chacha20_block_c(uint8_t out[64], const uint8_t key[32], uint32_t counter,
                      const uint8_t nonce[12]) {
  uint32_t in[16], x[16];
  in[0] = 0x61707865, in[1] = 0x3320646e, in[2] = 0x79622d32, in[3] = 0x6b206574;
  for (int i = 0; i < 8; i++) in[4 + i] = load32(key + 4 * i);
  in[12] = counter;
  for (int i = 0; i < 3; i++) in[13 + i] = load32(nonce + 4 * i);
  /* The rounds work on a copy because the last step adds the untouched input back. */
  for (int i = 0; i < 16; i++) x[i] = in[i];
  /* Each pass does four column and then four diagonal quarter rounds, so ten passes make 20
     rounds. */
  for (int i = 0; i < 10; i++) {
    QR(x[0], x[4], x[8], x[12]);
    QR(x[1], x[5], x[9], x[13]);
    QR(x[2], x[6], x[10], x[14]);
    QR(x[3], x[7], x[11], x[15]);
    QR(x[0], x[5], x[10], x[15]);
    QR(x[1], x[6], x[11], x[12]);
    QR(x[2], x[7], x[8], x[13]);
    QR(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; i++) store32(out + 4 * i, x[i] + in[i]);
}
