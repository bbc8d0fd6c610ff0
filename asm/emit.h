// What the parts of pass 7 share: emit.cpp writes the routines, operands.cpp
// names the registers of operands and checks immediates.
#ifndef CORLA_ASM_EMIT_H
#define CORLA_ASM_EMIT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asm.h"

// The routine being written, and its index in routines.
extern routine *current;
extern int currentindex;
// A refusal of the line being written ends its work; the first refusal of a
// line is reported. After a refusal that concerns the register stack, whose
// model is then no longer right, nothing more of the routine is checked.
extern bool linefailed;
extern bool routinefailed;
void fail(int64_t k, std::string message);
void fpfail(int64_t k, std::string message);  // a refusal that ends the routine's checks

// The address of stack slot {type}#{k} (a negative k: a stack argument).
void slotaddress(std::string_view type, int64_t k, int64_t program, std::string *out);
// The register stack (asm.fpstack): the type kept there, the names of its
// places, and the place of a register on the model, -1 if not there.
extern std::string fptype;
extern const std::vector<std::string> *fpplaces;
int fpplace(std::string_view reg);

// operands.cpp: the name of register reg of var at line i, from the table of
// its type (with suffix: {type}.{suffix}) or, for a stack type, its slot,
// appended to out; a refusal when it has none.
void registertext(size_t i, std::string_view var, std::string_view reg, std::string_view suffix,
                  std::string_view word, std::string *out);
// Whether the immediate word lies in the asm.range named range; a refusal
// when not.
bool inrange(std::string_view word, std::string_view range, std::string_view templateword, int64_t k);

#endif
