// Puts corla-regs back in the state of a new process, so that the in-process
// runner of the tests and the fuzzing harness can run one stream after
// another: every string, set, table and scalar that the passes keep is
// released or given its first value, and the slabs of the small-block
// allocator go back to the system. A run that ended through nomem may leave
// its state anywhere in between; all of it is covered. A pass that adds
// process-wide state adds it here too: the reset test of tests/persist
// fails on any that stays behind.
#include <cstdlib>
#include <memory>

#include "engine.h"
#include "wipe.h"

// The state that only its own pass names, by type.
extern str0 linenum, reglimit, limittype, entrieslinenum, regvar, regname, labelline, traceinsn,
    successorline, leapprefix, leapend, tracestart, nextline, vartype, float80reg, gatherline,
    limitslinenum, limitreg, linetext, checkreglimit_var, outputitem, outputvalue, outputreg;
extern std::string partsbuf, usevarkey, findblocks_keys, blocklivetext, allocvaluetext,
    allocnodevalue_probe;
extern std::vector<lineuse> lineuses;
extern int finduses_reglimit_state, tracegridwidth, tracenamed, traceassignment_state,
    tracecyclesfound, tracecursor, tracecursormode, allocate_state, allocconflictsets,
    allocfloat80type, allocgather_ok, preallocate2_state, checkreglimit2_state, checkreglimit_seen,
    linekeys_all, reglimitlines_gathered;
extern critbit0_appender finduses_uses, findentries_nextinsn, blockkilledkeys, findblocks_edgekeys,
    tracebuild;
extern std::vector<std::string_view> finduses_fields;
extern uint64_t findentries_line, blocknumber;
extern std::vector<int64_t> blockreadat, blockassignedat, tracegridrow, allocsuccline;
extern std::vector<unsigned char> blockkilledvar, linewalked, tracelineflags, tracelineword,
    tracenodemarker, traceflowsimple, tracereached, tracereaches, tracecomplete, allocwaslive,
    allocregbusy, alloctypefloat80, allocbegins, alloctraced, allocqueued, outputentries;
extern std::vector<uint64_t> blockstamp;
extern std::vector<uint32_t> blockvars, blockkilledvars, usevarrank, usevarcolonrank,
    findblocks_vars, traceflowstartvars;
extern std::vector<blockedge> blockedges;
extern std::vector<size_t> findblocks_starts, allocvalueat;
extern std::vector<std::pair<const char *, size_t>> findblocks_sorted;
extern std::vector<int> traceusefrom, traceuseto, tracelineleap, tracelinesuccbegin,
    tracelinesuccend, tracelinesucc, tracenodeline, tracenodevar, tracegrid, tracekilledvars,
    tracekilledbegin, tracekilledend, traceflowlines, traceflowvars, traceflowbegin[2],
    traceflowend[2], tracecomponent, tracememberbegin, tracemember, tracepending, tracelevel,
    traceflooded, tracework, tracecompleted_work, traceroot, allocvaluecounts, alloclivetype,
    alloclivepos, allocconflictcount, allocvaluetype, alloclivetypes, allocbusyregs, allocregmark,
    allocevents, allocrank, allocbyrank;
extern tracestrings tracelines, tracevars;
extern tracekeys traceboundaries, traceflowother;
extern std::vector<tracecrossing> tracegraph_batch;
extern std::unique_ptr<char[]> tracevaluetext;
extern std::unordered_map<std::string, int, allochash, std::equal_to<>> allocvaluenumbers,
    allocvartypes;
extern std::vector<std::vector<int>> allocconflicts, alloclive, alloctyperegs;
extern std::unordered_map<std::string, int> alloctypenumbers, allocregnumbers;
extern std::vector<std::string> alloctypename, alloctexts, allocentries, outputinputregs;
extern linekeys allocsucc, outputlines, outputfloat80, reglimitlines;
extern linekeys *linekeys_into;
extern const char *linerest;
extern char linekeys_marker;

void resetregs() {
  // 01-linestore.cpp
  wipeall(&inputlines, &linestore, &linestart, &lineorder, &linenum, &linefields, &partsbuf);
  // 02-variables.cpp
  wipeall(&vtypes, &labels, &declaredvars);
  // 03-uses.cpp
  wipeall(&inputregs, &inputregassignments, &outputregs, &outputregassignments, &reglimitok, &uses,
          &lineuses, &usebegin, &useitems, &usevarids, &usevarname, &usevarkey, &reglimit,
          &limittype, &finduses_uses, &finduses_fields);
  // 04-entries.cpp
  wipeall(&nextinsn, &blockbegins, &entries, &entrieslinenum, &regvar, &regname, &labelline,
          &lineisbegin, &linehasnext, &findentries_nextinsn);
  // 05-blocks.cpp
  wipeall(&reads, &assignments, &blockends, &blockleaps, &blockkilled, &usegraph, &blockassigned,
          &blockread, &assignusegraph, &blockreadat, &blockassignedat, &blockkilledvar, &blockstamp,
          &blockvars, &blockkilledvars, &linewalked, &blockedges, &blockkilledkeys,
          &flowassignments, &flowreads, &flowkilled, &flowedges, &usevarrank, &usevarcolonrank,
          &findblocks_vars, &findblocks_keys, &findblocks_starts, &findblocks_sorted,
          &findblocks_edgekeys);
  // 06-tracegraph.cpp
  wipeall(&traceinsn, &successorline, &leapprefix, &leapend, &tracenames, &tracekind, &traceentry,
          &traceorigin, &tracesuccbegin, &tracesucc, &tracecrossings, &tracepredbegin, &tracepred,
          &traceusefrom, &traceuseto, &tracelines, &tracelineflags, &tracelineleap,
          &tracelinesuccbegin, &tracelinesuccend, &tracelinesucc, &tracelineword, &tracevars,
          &tracenodeline, &tracenodevar, &tracegrid, &tracegridrow, &traceboundaries,
          &tracekilledvars, &tracekilledbegin, &tracekilledend, &tracenodemarker, &traceflowlines,
          &traceflowvars, &traceflowsimple, &traceflowbegin[0], &traceflowbegin[1],
          &traceflowend[0], &traceflowend[1], &traceflowstartvars, &traceflowother,
          &tracegraph_batch, &tracebuild);
  // 07-tracing.cpp
  wipeall(&traceapplied, &tracelive, &finalreads, &blockvisible, &blocklive, &tracestart,
          &tracereached, &tracereaches, &tracecomponent, &tracememberbegin, &tracemember,
          &tracepending, &tracecomplete, &tracelevel, &traceflooded, &tracework,
          &tracecompleted_work);
  // 08-numbering.cpp
  wipeall(&traceroot, &blocklivetext, &blocklivekeys, &tracevaluetext, &valuekeys);
  // 09-allocate.cpp
  wipeall(&nextline, &traced, &totrace, &allocations, &livefloat80regs, &float80after);
  // 09-assignment.cpp
  wipeall(&vartype, &float80reg, &gatherline, &allocvaluenumbers, &allocvaluecounts, &allocreg,
          &alloclivetype, &alloclivepos, &allocconflicts, &allocconflictcount, &allocwaslive,
          &allocvaluetype, &alloctypenumbers, &alloctypename, &alloclive, &alloctyperegs,
          &alloclivetypes, &allocregnumbers, &allocregname, &allocregbusy, &allocbusyregs,
          &allocregmark, &allocevents, &alloctexts, &allocvaluetext, &allocvalueat,
          &alloctypefloat80, &allocvartypes, &allocbegins, &alloctraced, &allocqueued, &allocrank,
          &allocbyrank, &allocentries, &allocsuccline, &allocnodes[0], &allocnodes[1],
          &allocnodes[2], &allocnodes[3], &allocvalues, &allocsucc, &allocvaluekeys, &allocliveat,
          &allocnodevalue_probe);
  // 10-limits.cpp
  wipeall(&limitslinenum, &limitreg, &linetext, &checkreglimit_var);
  // 11-output.cpp
  wipeall(&outputitem, &outputvalue, &outputreg, &outputlines, &outputfloat80, &outputentries,
          &outputinputregs);
  // corla-regs.cpp
  wipeall(&inputline, &inputfield, &inputword, &key, &prefix, &outputline, &tracenext, &allocline,
          &allocnodeprefix, &allocvar, &nodevalue, &float80live, &reglimitprefix, &reglimitrest,
          &limitfield, &limitvalue);
  // linekeys.cpp
  wipeall(&reglimitlines);
  // 11-outputbuf.cpp
  free(outputbuf);
  outputbuf = nullptr;
  // The scalars, with their first values.
  inputlinesnum = finduses_reglimit_state = findentries_line = blocknumber = tracegridwidth =
      tracenamed = traceassignment_state = tracecyclesfound = tracecursor = allocate_state =
      allocvaluecolon = allocconflictsets = allocgather_ok = preallocate2_state =
      checkreglimit2_state = checkreglimit_seen = outputlen = outputroom = linekeys_marker =
      linekeys_all = reglimitlines_gathered = 0;
  tracecursormode = -1;
  allocfloat80type = -1;
  linekeys_into = nullptr;
  linerest = nullptr;
  str0_getline_release();
  limitmalloc_release();
}
