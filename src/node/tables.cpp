// The check every node's tables pass before a node answers from them, the
// review of what they mean, and the buffer of large ones.
#include <cstdio>
#include <cstring>

#include "node/instance.h"
#include "texts/catalogue.h"
#include "values/val_table.h"

namespace prh {

static_assert(kBuiltinTables.valueCount == kValCount, "four built-in values");

// One problem, formatted where it is found so that the compiler sees each
// format with its arguments.
#define PRH_PROBLEM(p, ...)                            \
  do {                                                 \
    char prhMsg[160];                                  \
    std::snprintf(prhMsg, sizeof prhMsg, __VA_ARGS__); \
    (p).Add(prhMsg);                                   \
  } while (0)

namespace {

// Collects the problems of one check: the first into `why`, every one to
// the caller's function, and their number.
struct Problems {
  char *why;
  size_t size;
  prh_tables_problem_fn fn;
  void *user;
  int count = 0;

  void Add(const char *msg) {
    if (count == 0 && why && size > 0) std::snprintf(why, size, "%s", msg);
    if (fn) fn(user, msg);
    ++count;
  }
};

bool HasPrm(const prh_tables &t, unsigned n) { return n < t.paramCount; }

// A parameter field that names a parameter or none.
void PrmRef(Problems &p, const prh_tables &t, const char *at, unsigned i, const char *field,
            uint8_t n) {
  if (n != kNoPrm && !HasPrm(t, n))
    PRH_PROBLEM(p, "%s[%u].%s: parameter %u does not exist", at, i, field,
                static_cast<unsigned>(n));
}

void CheckCounts(Problems &p, const prh_tables &t) {
  if (t.paramCount == 0) PRH_PROBLEM(p, "paramCount: a node has at least one parameter");
  if (t.paramCount > PRH_MAX_PARAMS)
    PRH_PROBLEM(p, "paramCount: %u parameters, at most %u", t.paramCount, PRH_MAX_PARAMS);
  if (t.valueCount > PRH_MAX_VALUES)
    PRH_PROBLEM(p, "valueCount: %u values, at most %u", t.valueCount, PRH_MAX_VALUES);
  if (t.unitCount > PRH_MAX_UNITS)
    PRH_PROBLEM(p, "unitCount: %u units, at most %u", t.unitCount, PRH_MAX_UNITS);
  if (t.paramCount && !t.params) PRH_PROBLEM(p, "params: missing (%u parameters)", t.paramCount);
  if (t.valueCount && !t.values) PRH_PROBLEM(p, "values: missing (%u values)", t.valueCount);
  if (t.textCount && !t.texts) PRH_PROBLEM(p, "texts: missing (%u texts)", t.textCount);
  if (t.unitCount && !t.units) PRH_PROBLEM(p, "units: missing (%u units)", t.unitCount);
}

void CheckParams(Problems &p, const prh_tables &t) {
  for (unsigned i = 0; i < t.paramCount; ++i) {
    const PrmDescr &d = t.params[i];
    if (d.txtNr >= t.textCount)
      PRH_PROBLEM(p, "params[%u].txtNr: text %u does not exist", i, d.txtNr);
    PrmRef(p, t, "params", i, "unitPrmNr", d.unitPrmNr);
    if (!(d.flags & (kFlagNumMeaning | kFlagOptionTxt))) continue;
    // An option parameter's range is the run of texts its values select.
    if (d.min > d.max)
      PRH_PROBLEM(p, "params[%u].min: option range %u..%u is empty", i, d.min, d.max);
    else if (d.max >= t.textCount)
      PRH_PROBLEM(p, "params[%u].max: option text %u does not exist", i, d.max);
  }
}

void CheckValues(Problems &p, const prh_tables &t) {
  for (unsigned i = 0; i < t.valueCount; ++i) {
    const ValDescr &d = t.values[i];
    if (d.txtNr >= t.textCount)
      PRH_PROBLEM(p, "values[%u].txtNr: text %u does not exist", i, d.txtNr);
    PrmRef(p, t, "values", i, "srcNodePrmNr", d.srcNodePrmNr);
    PrmRef(p, t, "values", i, "srcValPrmNr", d.srcValPrmNr);
    PrmRef(p, t, "values", i, "unitPrmNr", d.unitPrmNr);
    if (d.slot >= t.valueCount)
      PRH_PROBLEM(p, "values[%u].slot: value %u does not exist", i, static_cast<unsigned>(d.slot));
  }
}

void CheckColumn(Problems &p, unsigned i, const char *form, unsigned col, const char *slot,
                 unsigned len) {
  if (!SlotOk(slot, len))
    PRH_PROBLEM(p,
                "texts[%u].%s[%u]: %u characters with NUL bytes only as trailing fill, then a NUL",
                i, form, col, len);
}

void CheckTexts(Problems &p, const prh_tables &t) {
  for (unsigned i = 0; i < t.textCount; ++i) {
    const TxtRec &r = t.texts[i];
    for (unsigned col = 0; col < 2; ++col) {
      CheckColumn(p, i, "shortTxt", col, r.shortTxt[col], 10);
      CheckColumn(p, i, "longTxt", col, r.longTxt[col], 24);
    }
    if (r.unit >= t.unitCount)
      PRH_PROBLEM(p, "texts[%u].unit: unit %u does not exist", i, static_cast<unsigned>(r.unit));
  }
}

void CheckRoles(Problems &p, const prh_tables &t) {
  if (!HasPrm(t, t.nodeNumberPrm))
    PRH_PROBLEM(p, "nodeNumberPrm: parameter %u does not exist",
                static_cast<unsigned>(t.nodeNumberPrm));
  if (!HasPrm(t, t.broadcastMaskPrm))
    PRH_PROBLEM(p, "broadcastMaskPrm: parameter %u does not exist",
                static_cast<unsigned>(t.broadcastMaskPrm));
  if (t.blankTxtNr != PRH_NO_TEXT && t.blankTxtNr >= t.textCount)
    PRH_PROBLEM(p, "blankTxtNr: text %u does not exist", t.blankTxtNr);
  const unsigned pw = t.firstPasswordPrm;
  if (pw != kNoPrm && !HasPrm(t, pw + kPwCount - 1))
    PRH_PROBLEM(p, "firstPasswordPrm: parameters %u..%u do not all exist", pw, pw + kPwCount - 1);
}

int Check(const prh_tables &t, Problems &p) {
  CheckCounts(p, t);
  // Entries are read only where their arrays are there and their counts fit.
  if (p.count == 0) {
    CheckParams(p, t);
    CheckValues(p, t);
    CheckTexts(p, t);
    CheckRoles(p, t);
  }
  return p.count;
}

bool IsOption(const PrmDescr &d) { return (d.flags & (kFlagNumMeaning | kFlagOptionTxt)) != 0; }

// The unit the node reports for a text that names none: format 0, bounds 0,
// five spaces.
bool IsBlankUnit(const UnitDescr &u) {
  return u.fmt == 0 && u.min == 0 && u.max == 0 && std::memcmp(u.unitTxt, "     ", 5) == 0;
}

// Whether some value of parameter n, taken as a text number, names a text
// whose unit is not the blank one.
bool NamesAUnit(const prh_tables &t, unsigned n) {
  const PrmDescr &d = t.params[n];
  for (unsigned v = d.min; v <= d.max && v < t.textCount; ++v)
    if (!IsBlankUnit(t.units[t.texts[v].unit])) return true;
  return false;
}

// A field that names the parameter whose value selects a unit: a selection
// list, and one whose values name a unit.
void UnitRef(Problems &p, const prh_tables &t, const char *at, unsigned i, uint8_t n) {
  if (n == kNoPrm) return;
  const PrmDescr &d = t.params[n];
  if (!IsOption(d))
    PRH_PROBLEM(p, "%s[%u].unitPrmNr: parameter %u is not a selection list (flags 0x%02X)", at, i,
                static_cast<unsigned>(n), static_cast<unsigned>(d.flags));
  if (!NamesAUnit(t, n))
    PRH_PROBLEM(p, "%s[%u].unitPrmNr: the values %u..%u of parameter %u name no unit", at, i, d.min,
                d.max, static_cast<unsigned>(n));
}

// A field that names a parameter holding a plain number (a node number, a
// value number, a mask, a password): not a selection list.
void NumberRef(Problems &p, const prh_tables &t, const char *at, unsigned n, const char *holds) {
  if (n == kNoPrm || !IsOption(t.params[n])) return;
  PRH_PROBLEM(p, "%s: parameter %u is a selection list (flags 0x%02X), not %s", at, n,
              static_cast<unsigned>(t.params[n].flags), holds);
}

void ReviewParams(Problems &p, const prh_tables &t) {
  for (unsigned i = 0; i < t.paramCount; ++i) {
    const PrmDescr &d = t.params[i];
    if (d.min > d.max)
      PRH_PROBLEM(p, "params[%u].min: the range %u..%u is empty", i, d.min, d.max);
    else if (d.dflt < d.min || d.dflt > d.max)
      PRH_PROBLEM(p, "params[%u].dflt: default %u lies outside the range %u..%u", i, d.dflt, d.min,
                  d.max);
    UnitRef(p, t, "params", i, d.unitPrmNr);
  }
}

void ReviewValues(Problems &p, const prh_tables &t) {
  char at[48];
  for (unsigned i = 0; i < t.valueCount; ++i) {
    const ValDescr &d = t.values[i];
    std::snprintf(at, sizeof at, "values[%u].srcNodePrmNr", i);
    NumberRef(p, t, at, d.srcNodePrmNr, "a node number");
    std::snprintf(at, sizeof at, "values[%u].srcValPrmNr", i);
    NumberRef(p, t, at, d.srcValPrmNr, "a value number");
    UnitRef(p, t, "values", i, d.unitPrmNr);
  }
}

void ReviewRoles(Problems &p, const prh_tables &t) {
  NumberRef(p, t, "nodeNumberPrm", t.nodeNumberPrm, "a node number");
  NumberRef(p, t, "broadcastMaskPrm", t.broadcastMaskPrm, "a mask");
  if (t.firstPasswordPrm == kNoPrm) return;
  for (unsigned k = 0; k < kPwCount; ++k)
    NumberRef(p, t, "firstPasswordPrm", t.firstPasswordPrm + k, "a password");
}

}  // namespace

#undef PRH_PROBLEM

int CheckTables(const prh_tables &t, char *why, size_t size) {
  Problems p{why, size, nullptr, nullptr};
  if (why && size > 0) why[0] = '\0';
  return Check(t, p) == 0 ? PRH_OK : PRH_ETABLES;
}

int CheckTablesAll(const prh_tables &t, prh_tables_problem_fn fn, void *user) {
  Problems p{nullptr, 0, fn, user};
  return Check(t, p);
}

int ReviewTables(const prh_tables &t, prh_tables_problem_fn fn, void *user) {
  if (CheckTables(t, nullptr, 0) != PRH_OK) return PRH_ETABLES;
  Problems p{nullptr, 0, fn, user};
  ReviewParams(p, t);
  ReviewValues(p, t);
  ReviewRoles(p, t);
  return p.count;
}

bool NeedsBuffer(const prh_tables &t) {
  return t.paramCount > PRH_INLINE_PARAMS || t.valueCount > PRH_INLINE_VALUES ||
         t.textCount > PRH_INLINE_TEXTS || t.unitCount > PRH_INLINE_UNITS;
}

size_t BufferSize(const prh_tables &t) {
  if (!NeedsBuffer(t)) return 0;
  const size_t n = ExtLayoutOf(t).size;
  return (n + 7) / 8 * 8;
}

}  // namespace prh
