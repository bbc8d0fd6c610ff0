// Puts corla-asm back in the state of a new process, so that the in-process
// runner of the tests and the fuzzing harness can run one stream after
// another: every table and string the passes keep is released and every
// scalar takes its first value. A run that ended through nomem may leave its
// state anywhere in between; all of it is covered. A pass that adds
// process-wide state adds it here too: the reset test of tests/persist
// fails on any that stays behind.
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "asm.h"
#include "emit.h"
#include "wipe.h"

// The state that only its own pass names.
extern char *input;  // read.cpp
extern size_t inputlength;
extern std::vector<uint32_t> allbounds;
extern int64_t announced;  // emit.cpp
extern const std::vector<std::string> *commentprefix;
extern std::vector<std::string> fpmodel;
extern std::string stubs;
extern int stubcount;
extern record readrecord_r;
extern std::vector<diagnostic> diagnostics;  // report.cpp
extern std::vector<int64_t> linemap;
extern std::set<std::string_view> liveat_targets;  // operands.cpp
extern int liveat_of;
extern size_t liveat_blockstart, liveat_done;
extern livestate liveat_s;
extern std::set<std::pair<int, std::string>> outofregisters_reported;
extern std::vector<std::pair<std::string, const std::vector<std::string> *>> nametable_known;
extern std::vector<std::pair<std::string, const std::vector<std::string> *>> preserved_known;  // frame.cpp
namespace check {
extern std::unordered_set<int64_t> faultlines;  // validate.cpp
}

void resetasm() {
  wipeall(&sourcepath, &linemappath, &lines, &regserrors, &directives, &stacktypes, &routines,
          &programlines, &output, &allbounds, &fpmodel, &fptype, &stubs, &readrecord_r,
          &diagnostics, &linemap, &liveat_targets, &liveat_s, &outofregisters_reported,
          &nametable_known, &preserved_known, &check::faultlines);
  std::free(input);
  input = nullptr;
  inputlength = 0;
  streamtext = nullptr;
  announced = -1;
  commentprefix = nullptr;
  current = nullptr;
  currentindex = 0;
  linefailed = routinefailed = false;
  fpplaces = nullptr;
  stubcount = 0;
  liveat_of = -1;
  liveat_blockstart = liveat_done = 0;
  validating = true;
  refused = false;
}
