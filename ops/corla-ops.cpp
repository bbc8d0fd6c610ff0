// corla-ops: the instruction matcher. Reads a machine description, a switch
// line and source lines on standard input; writes the operation stream on
// standard output: for every source line the lines of the first syntax line
// that accepts it, or an error line. The description reader (reader.cpp)
// takes the lines up to the switch line; each later line goes through
// matching (match.cpp) and emission (emit.cpp). ops.h holds what they hand
// on. main.cpp holds main and the immediate exit.
#include <cstdio>

#include "ops.h"

str0 inputline;
int64_t inputlength;
str0 keyview;

// The input is read in blocks of at least this many bytes into one buffer,
// and each line is shown in place: its newline becomes its NUL.
constexpr int64_t readblock = 65536;
static char *inputbuffer;  // room + 1 bytes, or null
static int64_t inputroom;
static int64_t inputat;      // where the next line begins
static int64_t inputend;     // the bytes read
static int64_t inputsearch;  // from where a newline is looked for: inputat or after
static int inputdone;        // 1 at end of input, 2 after a read error
static int inputnul;         // 1 once a line has held a NUL byte

// Gives the next line, without its newline, in inputline and inputlength:
// 2 a line ended by a newline, 1 a last line without one, 0 the end of the
// input, -1 no memory, -2 reading failed (the lines complete before the
// failure are given first). A NUL byte of a line is shown as a newline,
// which cannot otherwise occur in one.
static int readline() {
  for (;;) {
    char *line = inputbuffer + inputat;
    char *end = inputend > inputsearch
                    ? static_cast<char *>(memchr(inputbuffer + inputsearch, '\n',
                                                 static_cast<size_t>(inputend - inputsearch)))
                    : nullptr;
    int ended = end != nullptr;
    if (!end && inputdone) {
      if (inputdone == 2) return -2;
      if (inputat == inputend) return 0;
      end = inputbuffer + inputend;
    }
    if (end) {
      *end = 0;
      inputline = line;
      inputlength = end - line;
      for (char *nul = line; (nul = static_cast<char *>(memchr(nul, 0, end - nul)));) {
        *nul++ = '\n';
        inputnul = 1;
      }
      inputat = inputsearch = end - inputbuffer + ended;
      return ended ? 2 : 1;
    }
    // The line goes on past the bytes read: it is moved to the front, the
    // buffer grows when it holds less than a block besides, and the next
    // block is read behind it.
    int64_t kept = inputend - inputat;
    if (kept && inputat) memmove(inputbuffer, line, static_cast<size_t>(kept));
    inputsearch = kept;
    inputat = 0;
    inputend = kept;
    if (inputroom - kept < readblock) {
      int64_t room = inputroom ? 2 * inputroom : 4 * readblock;
      // No line can be longer than a string may be.
      if (room > limitmalloc_cap - 1) room = limitmalloc_cap - 1;
      if (room - kept < 1) return -1;
      char *bigger = static_cast<char *>(limitmalloc_open(0, room + 1));
      if (!bigger) return -1;
      if (kept) memcpy(bigger, inputbuffer, static_cast<size_t>(kept));
      limitmalloc_close(0, inputroom + 1, inputbuffer);
      inputbuffer = bigger;
      inputroom = room;
    }
    size_t n = fread(inputbuffer + kept, 1, static_cast<size_t>(inputroom - kept), stdin);
    inputend += static_cast<int64_t>(n);
    if (n == 0) inputdone = ferror(stdin) ? 2 : 1;
  }
}

// Set keys of several parts are assembled here and copied into their string
// once, rather than appended part by part, each append taking a new block.
growing parts;

int makekey(str0 *a, str0 *b) {
  parts.length = 0;
  if (!grow_cats(&parts, a) || !grow_catb(&parts, "=", 1) || (b && !grow_cats(&parts, b))) return 0;
  grow_view(&parts, &keyview);
  return 1;
}

// The output lines are assembled at the end of pending, which goes to
// standard output whenever it holds a block.
growing pending;

// Hands pending to standard output.
static void writepending() {
  if (pending.length) fwrite(pending.bytes, 1, static_cast<size_t>(pending.length), stdout);
  pending.length = 0;
}

int endline(int64_t start) {
  // Every byte of an output line comes from an input line or the program,
  // so there is a newline byte to turn back only once the input had a NUL.
  char *p = pending.bytes + start;
  char *end = pending.bytes + pending.length;
  for (; inputnul && (p = static_cast<char *>(memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
    *p = 0;
  if (!grow_catb(&pending, "\n", 1)) return 0;
  if (pending.length >= readblock) writepending();
  return 1;
}

int writeline(const char *a, const char *b, int64_t n, const char *c, const char *d, int64_t dn) {
  // The room of the whole line is made once, and the pieces are copied in.
  int64_t an = static_cast<int64_t>(strlen(a)), cn = c ? static_cast<int64_t>(strlen(c)) : 0;
  if (!d) dn = 0;
  if (!grow_room(&pending, an + n + cn + dn + 1)) return 0;
  int64_t start = pending.length;
  char *to = pending.bytes + start;
  copybytes(to, a, an);
  to += an;
  copybytes(to, b, n);
  to += n;
  copybytes(to, c, cn);
  to += cn;
  copybytes(to, d, dn);
  pending.length = to + dn - pending.bytes;
  return endline(start);
}

// Handles inputline as a source line.
static void userline() {
  if (!cutsourceline()) return;
  candidate *accepted = firstaccepting();
  if (accepted)
    emitrecord(accepted);
  else
    unknowninstruction();
}

int runops() {
  for (;;) {
    int r = readline();
    if (r <= 0) writepending();
    if (r == 0) return 0;
    if (r < 0) return 111;
    if (readingfromuser)
      userline();
    else
      syntaxline();
  }
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetdriver() {
  limitmalloc_close(0, inputroom + 1, inputbuffer);
  inputbuffer = nullptr;
  inputroom = inputat = inputend = inputsearch = inputlength = 0;
  inputdone = inputnul = 0;
  inputline = keyview = nullptr;  // views into the buffer and parts
  dropgrowing(&parts);
  dropgrowing(&pending);
}
