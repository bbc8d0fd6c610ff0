// Emission in corla-ops: the lines of the accepted candidate, read off its
// parsed descriptors: declarations, register, control and input
// register-limit lines, the jump line and the record with its items and
// bindings, then the output register-limit lines. Requires the candidate and
// its bindings (vmap) and the flag requests (matching), the caller registers,
// stack types and stack-argument register (reader); provides the
// declarations, which matching reads too.
#include <algorithm>

#include "hash0.h"
#include "ops.h"

// The record being written.
str0 output;           // the items of the record, each followed by ":" (a view)
growing outputtext;    // output while its items are added
str0 jumpto;           // the jump target, empty if none
int fallthrough;       // 0 once a nofallthrough descriptor is met
str0 operand;          // the binding of a descriptor's name (a view into a key of vmap)
str0 itemtext;         // the text of a descriptor (a view into its candidate)
str0 vmapitem;         // a key of vmap (a view)
str0 reglimit;         // a register-limit line (a view into reglimittext)
growing reglimittext;  // reglimit while its limits are added
str0 outputline;       // a line of one operand being built

// What carries from record to record.
critbit0 vtype;       // declared source variables: {s}={type}
critbit0 isio;        // {s} named by input/ or output/
critbit0 callerregs;  // {type}:{count}
critbit0 inputregs;   // {type}:{count}
critbit0 outputregs;  // {type}:{count}
str0 stackarguses;    // the variable bound to the stack-argument caller register

// For each {s} declared, the smallest key {s}={type} of vtype, where vtype
// holds it, as the key and the value of the slot of {s}: so that the type of
// a source word takes no walk down vtype. Kept up to date at each insertion.
hash0 declarations;

// Register numbering.
critbit0 *countset;  // the count set nextnumber works on
str0 countkey;       // a key of a count set, or of caller
str0 count;          // a number taken by nextnumber
str0 vartype;        // the type of a bound variable
str0 callerreg;      // a caller register
str0 regnumber;      // the number of the register in a register line

const char *declaredtype(const char *name, int64_t n) {
  hash0_slot *slot = hash0_find(&declarations, name, n);
  return slot ? static_cast<const char *>(slot->value) : nullptr;
}

// Notes the smallest key of vtype that begins with keyview, {s}= of n + 1
// bytes, after an insertion. 1, or 0 when memory runs out.
static int notedeclaration(int64_t n) {
  hash0_slot *slot;
  if (!hash0_insert(&declarations, 0, keyview, n, &slot)) return 0;
  // keyview is good only until parts changes; the key of vtype stays.
  slot->key = critbit0_findprefixed(&vtype, keyview, n + 1);
  slot->value = const_cast<char *>(slot->key);
  return 1;
}

// The marker in front of the item of an operand descriptor.
static const char *itemmarker(int kind) {
  return kind == kind_read ? "<" : kind == kind_write ? ">" : "inplace>";
}

// Compares key with {w}= in unsigned byte order: below 0, above 0, or 0 when
// key begins with it.
static int comparebinding(const char *key, const char *w) {
  const uint8_t *k = reinterpret_cast<const uint8_t *>(key);
  const uint8_t *u = reinterpret_cast<const uint8_t *>(w);
  for (;; ++k, ++u) {
    int c = *u ? *u : '=';
    if (*k != c) return *k < c ? -1 : 1;
    if (!*u) return 0;
  }
}

// The binding of the pattern word name: the rest of the smallest key of vmap
// that begins with {name}=, shown in place in the view operand, which is
// left alone when there is none. 1 found, 0 none (also for an empty name).
static int findbinding(const char *name) {
  if (!*name) return 0;
  // The first key from {name}= on begins with it if any key does.
  char **first = std::lower_bound(vmap, vmap + vmapcount, name, [](const char *k, const char *w) {
    return comparebinding(k, w) < 0;
  });
  if (first == vmap + vmapcount || comparebinding(*first, name) != 0) return 0;
  operand = *first + textlength(name) + 1;
  return 1;
}

// The type of the variable in operand, into vartype.
static int findtype() {
  if (!makekey(&operand, nullptr)) return -1;
  return critbit0_firstprefixed(&vtype, 0, &vartype, &keyview);
}

// Takes the next number for vartype in *countset, into count.
static int nextnumber() {
  if (!str0_copy(&countkey, 0, &vartype) || !str0_concatc(&countkey, 0, ":")) return -1;
  int r = critbit0_firstprefixed(countset, 0, &count, &countkey);
  if (r < 0) return -1;
  if (r == 0) {
    if (!str0_copyc(&count, 0, "0")) return -1;
  } else {
    if (!str0_concat(&countkey, 0, &count)) return -1;
    critbit0_delete(countset, 0, &countkey);
  }
  if (!str0_increment(&count, 0)) return -1;
  if (!str0_copy(&countkey, 0, &vartype) || !str0_concatc(&countkey, 0, ":") ||
      !str0_concat(&countkey, 0, &count) || !critbit0_insert(countset, 0, &countkey))
    return -1;
  return 1;
}

// Appends the item {marker}{text} and ":" to the items of the record.
static int additem(const char *marker, str0 *text) {
  return grow_catc(&outputtext, marker) && grow_cats(&outputtext, text) &&
                 grow_catc(&outputtext, ":")
             ? 1
             : -1;
}

// Writes {kind}{operand}:{vartype}#{number}:, the kind already in outputline
// and the number in regnumber.
static int writereg() {
  if (!str0_concat(&outputline, 0, &operand) || !str0_concatc(&outputline, 0, ":") ||
      !str0_concat(&outputline, 0, &vartype) || !str0_concatc(&outputline, 0, "#") ||
      !str0_concat(&outputline, 0, &regnumber) || !str0_concatc(&outputline, 0, ":"))
    return -1;
  str0_putline(&outputline);
  return 0;
}

// Caller register operand: inputreg and outputreg lines with the next caller
// register of the variable's type.
static int callerregister() {
  int r = findtype();
  if (r <= 0) return r;
  countset = &callerregs;
  if (nextnumber() < 0) return -1;
  if (!str0_copy(&countkey, 0, &vartype) || !str0_concatc(&countkey, 0, ":") ||
      !str0_concat(&countkey, 0, &count) || !str0_concatc(&countkey, 0, "="))
    return -1;
  r = critbit0_firstprefixed(&caller, 0, &callerreg, &countkey);
  if (r <= 0) return r;
  if (!str0_copy(&regnumber, 0, &callerreg)) return -1;
  if (!str0_copyc(&outputline, 0, "inputreg:") || writereg() < 0 ||
      !str0_copyc(&outputline, 0, "outputreg:") || writereg() < 0)
    return -1;
  if (!str0_copy(&countkey, 0, &vartype) || !str0_concatc(&countkey, 0, "#") ||
      !str0_concat(&countkey, 0, &callerreg))
    return -1;
  if (str0_equal(&countkey, &stackargusescaller) && !str0_copy(&stackarguses, 0, &operand))
    return -1;
  return 0;
}

// Function input or output operand: numbered per type, with "-" in front of
// the number for a stack type.
static int functionio(int input) {
  if (!critbit0_insert(&isio, 0, &operand)) return -1;
  int r = findtype();
  if (r <= 0) return r;
  countset = input ? &inputregs : &outputregs;
  if (nextnumber() < 0) return -1;
  if (!str0_copyc(&regnumber, 0, critbit0_contains(&stacktypes, &vartype) ? "-" : "") ||
      !str0_concat(&regnumber, 0, &count))
    return -1;
  if (!str0_copyc(&outputline, 0, input ? "inputreg:" : "outputreg:")) return -1;
  return writereg();
}

// Writes {kind}{operand}: (enter and label lines).
static int writelabel(const char *kind) {
  if (!str0_copyc(&outputline, 0, kind) || !str0_concat(&outputline, 0, &operand) ||
      !str0_concatc(&outputline, 0, ":"))
    return -1;
  str0_putline(&outputline);
  return 0;
}

// Writes the register-limit line of operand for the type and the registers
// that follow it in the words of a descriptor: reglimit:{operand}: then
// ={type}#{register}: for each, after a further ":" for each but the first
// when between is set. Nothing for a descriptor without registers.
static int writereglimit(const char *type, int between) {
  const char *reg = type + textlength(type) + 1;
  if (!*reg) return 1;
  if (!grow_copyc(&reglimittext, "reglimit:") || !grow_cats(&reglimittext, &operand) ||
      !grow_catc(&reglimittext, ":"))
    return -1;
  for (int first = 1; *reg; reg += textlength(reg) + 1, first = 0)
    if ((between && !first && !grow_catc(&reglimittext, ":")) || !grow_catc(&reglimittext, "=") ||
        !grow_catc(&reglimittext, type) || !grow_catc(&reglimittext, "#") ||
        !grow_catc(&reglimittext, reg) || !grow_catc(&reglimittext, ":"))
      return -1;
  grow_view(&reglimittext, &reglimit);
  str0_putline(&reglimit);
  return 1;
}

// An operand descriptor, before the record: its item, the stack-argument
// dependency, and for a read its register-limit line.
static int emitoperand(descriptor *d, const char *name) {
  if (!findbinding(name)) return 1;
  if (additem(itemmarker(d->kind), &operand) < 0) return -1;
  const char *type = name + textlength(name) + 1;
  if (!*type) return 1;
  // Stack-argument dependency: an operand of a function input or output
  // also reads the variable of the stack-argument caller register.
  if (flagstackargusescaller && critbit0_contains(&isio, &operand)) {
    if (additem("<", &stackarguses) < 0) return -1;
  }
  return d->kind == kind_read ? writereglimit(type, 0) : 1;
}

// Writes what the descriptor d of candidate c writes before the record and
// adds its items. 1, or -1 when memory runs out.
static int emitdescriptor(candidate *c, descriptor *d) {
  const char *name = c->words + d->words;
  itemtext = c->text + d->text;
  int r = 0;
  switch (d->kind) {
    case kind_read:
    case kind_write:
    case kind_inplace:
      return emitoperand(d, name);
    case kind_flagread:
    case kind_text:
      return additem("", &itemtext);
    case kind_flagwrite:
      // A flag: written as requested, or as destroyed.
      return additem(critbit0_contains(&requiredflags, &itemtext) ? "" : "kill", &itemtext);
    case kind_nofallthrough:
      fallthrough = 0;
      return 1;
    case kind_leave:
      if (!str0_copyc(&outputline, 0, "leave:")) return -1;
      str0_putline(&outputline);
      return 1;
    case kind_none:
    case kind_free:
      return 1;
  }
  if (!findbinding(name)) return 1;
  switch (d->kind) {
    case kind_var: {
      const char *type = name + textlength(name) + 1;
      if (!*type) return 1;
      parts.length = 0;
      if (!grow_catc(&parts, "type:") || !grow_cats(&parts, &operand) || !grow_catc(&parts, ":") ||
          !grow_catc(&parts, type) || !grow_catc(&parts, ":") || !grow_tostr(&parts, &outputline))
        return -1;
      str0_putline(&outputline);
      str0 typeview = const_cast<char *>(type);
      if (!makekey(&operand, &typeview) || !critbit0_insert(&vtype, 0, &keyview)) return -1;
      // keyview, {s}={type}, still holds {s}=.
      return notedeclaration(operand ? textlength(operand) : 0) ? 1 : -1;
    }
    case kind_caller:
      r = callerregister();
      break;
    case kind_input:
    case kind_output:
      r = functionio(d->kind == kind_input);
      break;
    case kind_enter:
      r = writelabel("enter:");
      break;
    case kind_label:
      r = writelabel("label:");
      break;
    case kind_jump:
      r = str0_copy(&jumpto, 0, &operand) ? 0 : -1;
      break;
  }
  return r < 0 ? -1 : 1;
}

// One vmap/ item per key of a free binding, in order.
static int printvmap() {
  for (int64_t i = 0; i < vmapcount;) {
    int isfree = 0;
    int64_t j = i;
    for (; j < vmapcount && strcmp(vmap[j], vmap[i]) == 0; ++j) isfree |= vmap[j][-1] == '1';
    vmapitem = vmap[i];
    if (isfree && additem("vmap/", &vmapitem) < 0) return -1;
    i = j;
  }
  return 1;
}

// The lines of the accepted candidate c: those of its descriptors before
// the record, the jump line, the record, and after it the output register
// limits. 0, or -1 when memory runs out.
static int writerecord(candidate *c) {
  // Null is the empty string: emptying needs no new block.
  str0_free(&jumpto, 0);
  if (!grow_copyc(&outputtext, ":")) return -1;
  fallthrough = 1;
  descriptor *end = c->descriptors + c->descriptorcount;
  for (descriptor *d = c->descriptors; d < end; ++d)
    if (emitdescriptor(c, d) < 0) return -1;
  if (printvmap() < 0) return -1;
  grow_view(&outputtext, &output);
  if (str0_length(&jumpto)) {
    if (!writeline(fallthrough ? "maybegoto:" : "goto:", &jumpto, "", &output)) return -1;
  }
  if (!writeline("op:", &inputline, "", &output)) return -1;
  for (descriptor *d = c->descriptors; d < end; ++d) {
    const char *name = c->words + d->words;
    if (d->kind != kind_write || !findbinding(name)) continue;
    const char *type = name + textlength(name) + 1;
    // After the record the limits are separated by an empty field.
    if (*type && writereglimit(type, 1) < 0) return -1;
  }
  return 0;
}

void emitrecord(candidate *c) {
  if (writerecord(c) < 0) nomem();
}

void unknowninstruction() {
  if (!writeline("error:unknown instruction:", &inputline, nullptr, nullptr)) nomem();
}
