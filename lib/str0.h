// Byte strings: one pointer variable, null for the empty string, otherwise a
// block of exactly length + 1 bytes ending in NUL. Every change replaces the
// block. Routines that change a string return 1 on success, 0 when memory runs
// out. Also line input and output and iteration over fields and words.
#ifndef CORLA_STR0_H
#define CORLA_STR0_H

#include <cstdint>

#include "limitmalloc.h"

typedef char *str0;

int str0_copy(str0 *s, limitmalloc_pool *pool, str0 *t);
int str0_copyc(str0 *s, limitmalloc_pool *pool, const char *text);
int str0_copycl(str0 *s, limitmalloc_pool *pool, const char *text, int64_t n);
int str0_concat(str0 *s, limitmalloc_pool *pool, str0 *t);
int str0_concatc(str0 *s, limitmalloc_pool *pool, const char *text);
int str0_equal(str0 *s, str0 *t);
int str0_equalc(str0 *s, const char *text);
void str0_free(str0 *s, limitmalloc_pool *pool);
int64_t str0_length(str0 *s);
int str0_increment(str0 *s, limitmalloc_pool *pool);
int str0_uint64(str0 *s, limitmalloc_pool *pool, uint64_t n);

// 2: a line ended by a newline; 1: a last line without newline; 0: end of
// input, nothing read; -1: no memory; -2: reading standard input failed.
int str0_getline(str0 *s, limitmalloc_pool *pool);
// Frees the scratch buffer that str0_getline keeps from call to call.
void str0_getline_release();
void str0_putline(str0 *s);

// Callbacks answer 1 to go on, 0 to stop, anything else for failure; the
// iterations return 1, 0 or -1 accordingly.
int str0_colon(str0 *out, limitmalloc_pool *pool, str0 *s, int (*callback)());
int str0_word(str0 *out, limitmalloc_pool *pool, str0 *s, int (*callback)(int kind));

#endif
