// Pass 6: where each routine keeps its stack slots and saves the preserved
// registers it uses. Below the stack pointer at entry lie the slots of each
// stack type, in the order of the stackbytes directives (slot k of a type
// with b-byte slots ends b*k bytes below the type's base), and then the save
// slots. A routine that calls nothing and whose area fits in the red zone
// (asm.redzone) leaves the stack pointer alone; any other routine with an
// area, or that calls, moves the stack pointer down by a frame (asm.frameenter)
// of the area's size rounded up as asm.framealign says.
#include <algorithm>
#include <set>

#include "asm.h"

// Whether a template calls: its first word is one of asm.calls.
static bool calls(std::string_view text) {
  const std::vector<std::string> *words = directive("asm.calls");
  if (!words) return false;
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  size_t end = text.find_first_of(" \t", start);
  std::string_view first = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
  for (const std::string &w : *words)
    if (w == first) return true;
  return false;
}

std::vector<std::pair<std::string, const std::vector<std::string> *>> preserved_known;  // by type
static bool preserved(std::string_view type, int64_t k) {
  std::vector<std::pair<std::string, const std::vector<std::string> *>> &known = preserved_known;
  const std::vector<std::string> *p = nullptr;
  bool found = false;
  for (const auto &[t, list] : known)
    if (t == type) {
      p = list;
      found = true;
      break;
    }
  if (!found) {
    p = directive("asm.preserved:" + std::string(type));
    known.emplace_back(type, p);
  }
  if (!p) return false;
  for (const std::string &n : *p)
    if (decimal(n) == k) return true;
  return false;
}

static void layout(routine &r, int index) {
  // The largest slot number per stack type, and the preserved registers that
  // the routine's values use: a few entries each, searched in place.
  std::vector<std::pair<std::string_view, int64_t>> slots;
  // Per register type, which numbers were met already.
  std::vector<std::pair<std::string_view, std::vector<char>>> met;
  std::set<std::pair<int64_t, std::string>> used;
  bool anycalls = directive("asm.calls") != nullptr;
  for (size_t i = r.first; i <= r.last; ++i) {
    const streamline &l = lines[i];
    if (!l.reached || l.routine != index) continue;
    for (size_t f = 2; f < l.fields.size(); ++f) {
      std::string_view field = l.fields[f];
      if (field.empty()) continue;
      char c = field[0];
      if (anycalls && c == 'a') {
        item it = parseitem(field);
        if (it.kind == item_asm && calls(it.text)) r.calls = true;
        continue;
      }
      // Only operand items and live and entry annotations carry registers,
      // after the = of their annotation.
      if (c != '<' && c != '>' && c != 'i' && c != 'l') continue;
      size_t eq = findbyte(field, '=');
      if (eq == std::string_view::npos || findbyte(field, '#') > eq) continue;
      std::string_view reg = field.substr(eq + 1), type;
      int64_t k = registernumber(reg, &type);
      if (isstacktype(type)) {
        auto s = std::find_if(slots.begin(), slots.end(), [&](const auto &e) { return e.first == type; });
        if (s == slots.end()) s = slots.insert(slots.end(), {type, 0});
        if (k > s->second) s->second = k;
        continue;
      }
      if (k <= 0) continue;
      // Numbers beyond any table of names are refused later; they are looked
      // at each time rather than given a place in the table of those met.
      if (k < 4096) {
        auto m = std::find_if(met.begin(), met.end(), [&](const auto &e) { return e.first == type; });
        if (m == met.end()) m = met.insert(met.end(), {type, {}});
        if (m->second.size() <= static_cast<size_t>(k)) m->second.resize(static_cast<size_t>(k) + 1);
        if (m->second[static_cast<size_t>(k)]) continue;
        m->second[static_cast<size_t>(k)] = 1;
      }
      if (preserved(type, k)) {
        bool caller = false;
        for (const std::string &c : r.callers) caller |= c == reg;
        if (!caller) used.insert({k, std::string(reg)});
      }
    }
  }
  int64_t area = 0;
  for (const stacktype &s : stacktypes) {
    r.slotbase[s.type] = area;
    for (const auto &[type, k] : slots)
      if (type == s.type) area += k * s.bytes;
  }
  for (const auto &[k, reg] : used) {
    std::string_view type;
    registernumber(reg, &type);
    const std::vector<std::string> *save = directive("asm.save:" + std::string(type));
    const std::vector<std::string> *restore = directive("asm.restore:" + std::string(type));
    const stacktype *slot = save && !save->empty() ? findstacktype((*save)[0]) : nullptr;
    const stacktype *back = restore && !restore->empty() ? findstacktype((*restore)[0]) : nullptr;
    if (!save || !restore || save->size() < 2 || restore->size() < 2 || !slot || back != slot) {
      refuse(lines[r.first].program, "routine " + r.name + " uses the preserved register " + reg +
                                         ", and the machine gives no asm.save and asm.restore forms of " +
                                         std::string(type) + " through one stack type");
      continue;
    }
    area += slot->bytes;
    r.saves.push_back({reg, area});
  }
  int64_t redzone = numberdirective("asm.redzone", 0);
  if (!r.calls && area <= redzone) return;
  if (!r.calls && area == 0) return;
  int64_t align = 1, remainder = 0;
  if (const std::vector<std::string> *a = directive("asm.framealign")) {
    align = a->size() > 0 ? decimal((*a)[0]) : -1;
    remainder = a->size() > 1 ? decimal((*a)[1]) : 0;
    if (align <= 0 || remainder < 0 || remainder >= align) {
      refuse(0, "asm.framealign needs a positive alignment and a remainder below it");
      return;
    }
  }
  // The smallest size from the area up with that remainder, found at once:
  // an alignment may be as large as any number.
  int64_t bytes = area;
  int64_t pad = ((remainder - bytes % align) % align + align) % align;
  if (pad > INT64_MAX - bytes) {
    refuse(lines[r.first].program, "routine " + r.name + " needs a frame larger than " +
                                       std::to_string(INT64_MAX) + " bytes");
    return;
  }
  bytes += pad;
  r.frame = true;
  r.framebytes = bytes;
  if (!directive("asm.frameenter") || !directive("asm.frameleave"))
    refuse(lines[r.first].program, "routine " + r.name + " needs a frame of " + std::to_string(bytes) +
                                       " bytes, and the machine gives no asm.frameenter and asm.frameleave forms");
}

void findframes() {
  for (size_t k = 0; k < routines.size(); ++k) layout(routines[k], static_cast<int>(k));
}
