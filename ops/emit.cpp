// Emission in corla-ops: the lines of the accepted candidate, read off its
// parsed descriptors: declarations, register, control and input
// register-limit lines, the jump line and the record with its items and
// bindings, then the output register-limit lines. Requires the candidate and
// its bindings (vmap) and the flag requests (matching), the caller registers,
// stack types and stack-argument register (reader); provides the
// declarations, which matching reads too.
#include <algorithm>
#include <initializer_list>

#include "hash0.h"
#include "ops.h"

// The record being written.
static str0 output;         // the items of the record, each followed by ":" (a view)
static growing outputtext;  // output while its items are added
static const char *jumpto;  // the jump target (a view of a binding), null if none
static int fallthrough;     // 0 once a nofallthrough descriptor is met
static str0 operand;        // the binding of a descriptor's name (a view of a source word)
static int64_t operandlength;
static str0 itemtext;       // the text of a descriptor (a view into its candidate)

// What carries from record to record.
static critbit0 vtype;       // declared source variables: {s}={type}
static critbit0 isio;        // {s} named by input/ or output/
static critbit0 callerregs;  // {type}:{count}
static critbit0 inputregs;   // {type}:{count}
static critbit0 outputregs;  // {type}:{count}
static str0 stackarguses;    // the variable bound to the stack-argument caller register

// For each {s} declared, the smallest key {s}={type} of vtype, where vtype
// holds it, as the key and the value of the slot of {s}: so that the type of
// a source word takes no walk down vtype. Kept up to date at each insertion.
static hash0 declarations;
int punctuationdeclared;

// Register numbering.
static critbit0 *countset;  // the count set nextnumber works on
static str0 countkey;       // a key of a count set, or of caller
static str0 count;          // a number taken by nextnumber
static str0 vartype;        // the type of a bound variable (a view of a key of vtype)
static str0 callerreg;      // a caller register
static str0 regnumber;      // the number of the register in a register line

const char *declaredtype(const char *name, int64_t n) {
  hash0_slot *slot = hash0_find(&declarations, name, n);
  return slot ? static_cast<const char *>(slot->value) : nullptr;
}

// Notes the smallest key of vtype that begins with keyview, {s}= of n + 1
// bytes, after an insertion. 1, or 0 when memory runs out.
static int notedeclaration(int64_t n) {
  if (n == 1 && partkind(*keyview) != 1) punctuationdeclared = 1;
  hash0_slot *slot;
  if (!hash0_insert(&declarations, 0, keyview, n, &slot)) return 0;
  // keyview is good only until parts changes; the key of vtype stays.
  slot->key = critbit0_findprefixed(&vtype, keyview, n + 1);
  slot->value = const_cast<char *>(slot->key);
  return 1;
}


// The binding of the name of descriptor d, shown in the view operand, which
// is left alone when there is none. 1 found, 0 none (also for an empty name).
static int findbinding(descriptor *d) {
  if (d->binding < 0) return 0;
  operand = const_cast<char *>(vmap[d->binding].s);
  operandlength = vmap[d->binding].sn;
  return 1;
}

// The type of the variable in operand, into vartype: 1, or 0 when it has none.
static int findtype() {
  int64_t n = textlength(operand);
  const char *found = declaredtype(operand, n);
  if (!found) return 0;
  vartype = const_cast<char *>(found + n + 1);
  return 1;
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

// Appends the item {marker}{text}, of mn and n bytes, and ":" to the items
// of the record.
static int additem(const char *marker, int64_t mn, const char *text, int64_t n) {
  if (!grow_room(&outputtext, mn + n + 1)) return -1;
  char *to = outputtext.bytes + outputtext.length;
  copybytes(to, marker, mn);
  copybytes(to + mn, text, n);
  to[mn + n] = ':';
  outputtext.length += mn + n + 1;
  return 1;
}

// Writes {kind}{operand}:{vartype}#{number}:, the number in regnumber.
static int writereg(const char *kind) {
  int64_t start = pending.length;
  return grow_catc(&pending, kind) && grow_cats(&pending, &operand) &&
                 grow_catb(&pending, ":", 1) && grow_cats(&pending, &vartype) &&
                 grow_catb(&pending, "#", 1) && grow_cats(&pending, &regnumber) &&
                 grow_catb(&pending, ":", 1) && endline(start)
             ? 0
             : -1;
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
  if (writereg("inputreg:") < 0 || writereg("outputreg:") < 0) return -1;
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
  return writereg(input ? "inputreg:" : "outputreg:");
}

// Writes {kind}{operand}: (enter and label lines).
static int writelabel(const char *kind) {
  return writeline(kind, operand, textlength(operand), ":", nullptr, 0) ? 0 : -1;
}

// Writes the register-limit line of operand by the descriptor d of c:
// reglimit:{operand}: and the end of the line that d holds. Nothing for a
// descriptor without registers.
static int writereglimit(candidate *c, descriptor *d) {
  if (d->limits < 0) return 1;
  return writeline("reglimit:", operand, operandlength, ":", c->words + d->limits, d->limitslength)
             ? 1
             : -1;
}

// An operand descriptor, before the record: its item, the stack-argument
// dependency, and for a read its register-limit line.
static int emitoperand(candidate *c, descriptor *d) {
  if (!findbinding(d)) return 1;
  // The marker of the item, then the operand.
  int inplace = d->kind == kind_inplace;
  if (!grow_catb(&outputtext, d->kind == kind_read ? "<" : inplace ? "inplace>" : ">",
                 inplace ? 8 : 1) ||
      !grow_catb(&outputtext, operand, operandlength) || !grow_catb(&outputtext, ":", 1))
    return -1;
  if (!c->words[d->type]) return 1;
  // Stack-argument dependency: an operand of a function input or output
  // also reads the variable of the stack-argument caller register.
  if (flagstackargusescaller && critbit0_contains(&isio, &operand)) {
    if (additem("<", 1, stackarguses, stackarguses ? textlength(stackarguses) : 0) < 0) return -1;
  }
  return d->kind == kind_read ? writereglimit(c, d) : 1;
}

// Writes what the descriptor d of candidate c writes before the record and
// adds its items. 1, or -1 when memory runs out.
static int emitdescriptor(candidate *c, descriptor *d) {
  itemtext = c->text + d->text;
  int r = 0;
  switch (d->kind) {
    case kind_read:
    case kind_write:
    case kind_inplace:
      return emitoperand(c, d);
    case kind_flagread:
    case kind_text:
      return additem("", 0, itemtext, d->textbytes);
    case kind_flagwrite:
      // A flag: written as requested, or as destroyed.
      return critbit0_contains(&requiredflags, &itemtext)
                 ? additem("", 0, itemtext, d->textbytes)
                 : additem("kill", 4, itemtext, d->textbytes);
    case kind_nofallthrough:
      fallthrough = 0;
      return 1;
    case kind_leave:
      return writeline("leave:", "", 0, nullptr, nullptr, 0) ? 1 : -1;
    case kind_none:
    case kind_free:
      return 1;
  }
  if (!findbinding(d)) return 1;
  switch (d->kind) {
    case kind_var: {
      const char *type = c->words + d->type;
      if (!*type) return 1;
      int64_t start = pending.length;
      if (!grow_catc(&pending, "type:") || !grow_cats(&pending, &operand) ||
          !grow_catc(&pending, ":") || !grow_catc(&pending, type) || !grow_catc(&pending, ":") ||
          !endline(start))
        return -1;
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
      jumpto = operand;
      break;
  }
  return r < 0 ? -1 : 1;
}

// One vmap/ item per key of a free binding, in order. Keys are equal only
// where a pattern word of c repeats.
static int printvmap(candidate *c) {
  // The room of every item is made at once.
  int64_t room = 0;
  for (int64_t i = 0; i < vmapcount; ++i) room += 7 + vmap[i].pn + vmap[i].sn;
  if (!grow_room(&outputtext, room)) return -1;
  for (int64_t i = 0; i < vmapcount;) {
    const binding *b = &vmap[i];
    int isfree = b->free;
    int64_t j = i + 1;
    if (c->repeats)
      for (; j < vmapcount && vmap[j].pn == b->pn && memcmp(vmap[j].p, b->p, b->pn) == 0 &&
             strcmp(vmap[j].s, b->s) == 0;
           ++j)
        isfree |= vmap[j].free;
    if (isfree) {
      char *to = outputtext.bytes + outputtext.length;
      memcpy(to, "vmap/", 5);
      copybytes(to + 5, b->p, b->pn);
      to[5 + b->pn] = '=';
      copybytes(to + 6 + b->pn, b->s, b->sn);
      to[6 + b->pn + b->sn] = ':';
      outputtext.length += 7 + b->pn + b->sn;
    }
    i = j;
  }
  return 1;
}

// The lines of the accepted candidate c: those of its descriptors before
// the record, the jump line, the record, and after it the output register
// limits. 0, or -1 when memory runs out.
static int writerecord(candidate *c) {
  jumpto = nullptr;
  if (!grow_copyc(&outputtext, ":")) return -1;
  fallthrough = 1;
  descriptor *end = c->descriptors + c->descriptorcount;
  for (descriptor *d = c->descriptors; d < end; ++d)
    if (emitdescriptor(c, d) < 0) return -1;
  if (printvmap(c) < 0) return -1;
  grow_view(&outputtext, &output);
  if (jumpto && *jumpto &&
      !writeline(fallthrough ? "maybegoto:" : "goto:", jumpto, textlength(jumpto), "", output,
                 outputtext.length))
    return -1;
  if (!writeline("op:", inputline, inputlength, "", output, outputtext.length)) return -1;
  for (descriptor *d = c->descriptors; d < end; ++d) {
    if (d->kind != kind_write || !findbinding(d)) continue;
    // After the record the limits are separated by an empty field.
    if (c->words[d->type] && writereglimit(c, d) < 0) return -1;
  }
  return 0;
}

void emitrecord(candidate *c) {
  if (writerecord(c) < 0) nomem();
}

void unknowninstruction() {
  if (!writeline("error:unknown instruction:", inputline, inputlength, nullptr, nullptr, 0)) nomem();
}

// The state of this file as a new process has it (for the reset of the
// in-process runner, reset.cpp).
void resetemission() {
  // Views into other blocks: forgotten only.
  output = operand = itemtext = vartype = nullptr;
  jumpto = nullptr;
  countset = nullptr;
  operandlength = 0;
  fallthrough = punctuationdeclared = 0;
  dropgrowing(&outputtext);
  for (critbit0 *set : {&vtype, &isio, &callerregs, &inputregs, &outputregs})
    critbit0_clear(set, 0);
  for (str0 *s : {&stackarguses, &countkey, &count, &callerreg, &regnumber}) {
    dropblock(*s);
    *s = nullptr;
  }
  // Its keys are those of vtype.
  hash0_clear(&declarations, 0);
}
