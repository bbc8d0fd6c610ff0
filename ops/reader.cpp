// The description reader of corla-ops: syntax lines go into op, directives
// into the description sets or pass through as lines, until the switch line.
// Requires the current line (inputline); provides op, caller, stacktypes,
// the stack-argument register and readingfromuser.
#include <initializer_list>

#include "ops.h"

int readingfromuser;
critbit0 op;
critbit0 caller;
critbit0 stacktypes;
str0 stackargusescaller;
int flagstackargusescaller;

static str0 inputfield;         // the current colon-separated field
static str0 inputword;          // the current word of a description field
static str0 tallyflags_result;  // one "1" per flag-output field of the syntax line
static growing tallytext;       // tallyflags_result while it is counted
static growing keytext;         // a key built from the shape of a text
static str0 callertype;         // the type of a caller directive
static str0 callercount;        // the registers of a caller directive counted so far

// The states of tallyflags2_state: the word of a field being read.
constexpr int tallyflags2_first = 0;  // the first word: a flag output begins with ">"
constexpr int tallyflags2_write = 1;  // the word after ">": "?" for a flag
static int tallyflags2_state;

// The states of syntaxline_state: the field of a description line being read.
constexpr int syntaxline_first = 0;                // a pattern; empty for a directive
constexpr int syntaxline_keyword = 1;              // the keyword of a directive
constexpr int syntaxline_flag = 20;                // flag: the flag's name
constexpr int syntaxline_callertype = 30;          // caller: the type
constexpr int syntaxline_callerregisters = 31;     // caller: each register
constexpr int syntaxline_stackbytes = 40;          // stackbytes: the stack type
constexpr int syntaxline_stackargusescaller = 50;  // stackargusescaller: the register
static int syntaxline_state;

static str0 callerkey;  // a key of caller
static str0 opkey;      // a key of op (a view into keytext)

// Word callback over the pattern: its shape, into keytext.
static int addwordtokey(int kind) { return addshape(&keytext, kind, &inputword); }

// Word callback over one field: a "1" in tallyflags_result when the field
// begins with ">" and "?" (blanks count as words here).
static int tallyflags2(int) {
  if (tallyflags2_state == tallyflags2_first) {
    if (!str0_equalc(&inputword, ">")) return 0;
    tallyflags2_state = tallyflags2_write;
    return 1;
  }
  if (str0_equalc(&inputword, "?") && !grow_catc(&tallytext, "1")) return -1;
  return 0;
}

static int tallyflags() {
  tallyflags2_state = tallyflags2_first;
  return str0_word(&inputword, 0, &inputfield, tallyflags2) < 0 ? -1 : 1;
}

// Writes "asm" followed by the whole input line.
static int passthrough() { return writeline("asm", inputline, inputlength, nullptr, nullptr, 0) ? 0 : -1; }

// Field callback over a description line, by syntaxline_state.
static int syntaxline_field() {
  switch (syntaxline_state) {
    case syntaxline_first:
      if (str0_length(&inputfield) == 0) {
        syntaxline_state = syntaxline_keyword;
        return 1;
      }
      if (!grow_copyc(&keytext, "op")) return -1;
      if (str0_word(&inputword, 0, &inputfield, addwordtokey) < 0) return -1;
      if (!grow_catc(&keytext, "_") || !grow_cats(&keytext, &tallyflags_result) ||
          !grow_catc(&keytext, "0:") || !grow_catb(&keytext, inputline, inputlength))
        return -1;
      // The set copies the key: it is shown in place.
      grow_view(&keytext, &opkey);
      return critbit0_insert(&op, 0, &opkey) ? 0 : -1;
    case syntaxline_keyword:
      if (str0_length(&inputfield) == 0) {
        readingfromuser = 1;
        return 0;
      }
      if (str0_equalc(&inputfield, "flag"))
        syntaxline_state = syntaxline_flag;
      else if (str0_equalc(&inputfield, "caller"))
        syntaxline_state = syntaxline_callertype;
      else if (str0_equalc(&inputfield, "stackbytes"))
        syntaxline_state = syntaxline_stackbytes;
      else if (str0_equalc(&inputfield, "stackargusescaller"))
        syntaxline_state = syntaxline_stackargusescaller;
      else {
        static const char *const passed[] = {"leftbytes",    "rightbytes",   "name",
                                             "stackname",    "stack256name", "stack512name",
                                             "stackargname", "stackalign"};
        for (const char *word : passed)
          if (str0_equalc(&inputfield, word)) return passthrough();
        return 0;
      }
      return 1;
    case syntaxline_flag:
      return writeline("type:?", inputfield, str0_length(&inputfield), ":flags:", nullptr, 0) ? 0 : -1;
    case syntaxline_callertype:
      if (!str0_copy(&callertype, 0, &inputfield) || !str0_copyc(&callercount, 0, "0")) return -1;
      syntaxline_state = syntaxline_callerregisters;
      return 1;
    case syntaxline_callerregisters:
      if (str0_length(&inputfield) == 0) return 1;
      if (!str0_increment(&callercount, 0)) return -1;
      parts.length = 0;
      if (!grow_cats(&parts, &callertype) || !grow_catc(&parts, ":") ||
          !grow_cats(&parts, &callercount) || !grow_catc(&parts, "=") ||
          !grow_cats(&parts, &inputfield) || !grow_tostr(&parts, &callerkey))
        return -1;
      return critbit0_insert(&caller, 0, &callerkey) ? 1 : -1;
    case syntaxline_stackbytes:
      if (!critbit0_insert(&stacktypes, 0, &inputfield)) return -1;
      return passthrough();
    case syntaxline_stackargusescaller:
      if (!str0_copy(&stackargusescaller, 0, &inputfield)) return -1;
      flagstackargusescaller = 1;
      return 0;
  }
  return 0;
}

// Handles inputline as a line of the machine description.
void syntaxline() {
  tallytext.length = 0;
  if (str0_colon(&inputfield, 0, &inputline, tallyflags) < 0) nomem();
  if (!grow_tostr(&tallytext, &tallyflags_result)) nomem();
  syntaxline_state = syntaxline_first;
  if (str0_colon(&inputfield, 0, &inputline, syntaxline_field) < 0) nomem();
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetreader() {
  opkey = nullptr;  // a view into keytext
  for (str0 *s : {&inputfield, &inputword, &tallyflags_result, &callertype, &callercount,
                  &callerkey, &stackargusescaller}) {
    dropblock(*s);
    *s = nullptr;
  }
  dropgrowing(&tallytext);
  dropgrowing(&keytext);
  for (critbit0 *set : {&op, &caller, &stacktypes}) critbit0_clear(set, 0);
  readingfromuser = flagstackargusescaller = 0;
  tallyflags2_state = syntaxline_state = 0;
}
