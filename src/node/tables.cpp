// The check every node's tables pass before a node answers from them, and
// the buffer of large ones.
#include <cstdio>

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
