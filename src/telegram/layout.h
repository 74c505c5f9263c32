// The payload layout of every command, written out once: field names, byte
// positions, kinds and where each field goes in the command's typed view of
// prh_decode.h. The decoder reads this table for both the field list and the
// view, and the tests walk it, so a field exists in one place only.
#ifndef PRH_TELEGRAM_LAYOUT_H
#define PRH_TELEGRAM_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "prh_decode.h"
#include "telegram/telegram.h"

namespace prh {

constexpr uint8_t kNoLimit = 0xFF;

struct FieldDesc {
  const char *name;  // the view member's name, which prh decode --json prints
  uint8_t kind;      // PRH_FIELD_...
  uint8_t pos;       // first byte in the record
  uint8_t size;      // bytes on the wire; 0: the rest of the payload (a tail)
  uint8_t mask;      // one-byte kinds read (byte AND mask); a flag is (byte AND mask) != 0
  bool lowFirst;     // a word laid low byte first
  uint8_t limit;     // a tail: the field whose word bounds its length, or kNoLimit
  uint8_t viewOff;   // offset of the member in the command's view
  uint8_t viewSize;  // its size
};

// A member of a view: its name and place, from the struct itself.
struct Member {
  const char *name;
  uint8_t off;
  uint8_t size;
};
#define PRH_MEMBER(View, m) \
  ::prh::Member { #m, offsetof(View, m), sizeof(View::m) }

constexpr FieldDesc Make(Member m, uint8_t kind, uint8_t pos, uint8_t size, uint8_t mask = 0xFF,
                         bool lowFirst = false, uint8_t limit = kNoLimit) {
  return {m.name, kind, pos, size, mask, lowFirst, limit, m.off, m.size};
}
constexpr FieldDesc Number(Member m, uint8_t pos) { return Make(m, PRH_FIELD_NUMBER, pos, 1); }
constexpr FieldDesc Byte(Member m, uint8_t pos, uint8_t mask = 0xFF) {
  return Make(m, PRH_FIELD_BYTE, pos, 1, mask);
}
constexpr FieldDesc Selector(Member m, uint8_t pos) { return Make(m, PRH_FIELD_SELECTOR, pos, 1); }
constexpr FieldDesc Flag(Member m, uint8_t pos, uint8_t mask) {
  return Make(m, PRH_FIELD_FLAG, pos, 1, mask);
}
constexpr FieldDesc Word(Member m, uint8_t pos) { return Make(m, PRH_FIELD_WORD, pos, 2); }
constexpr FieldDesc Signed(Member m, uint8_t pos, bool lowFirst = false) {
  return Make(m, PRH_FIELD_SIGNED, pos, 2, 0xFF, lowFirst);
}
constexpr FieldDesc Text(Member m, uint8_t pos, uint8_t size) {
  return Make(m, PRH_FIELD_TEXT, pos, size);
}
constexpr FieldDesc TailText(Member m, uint8_t pos) { return Make(m, PRH_FIELD_TEXT, pos, 0); }
constexpr FieldDesc Bytes(Member m, uint8_t pos, uint8_t size) {
  return Make(m, PRH_FIELD_BYTES, pos, size);
}
constexpr FieldDesc TailBytes(Member m, uint8_t pos, uint8_t limit) {
  return Make(m, PRH_FIELD_BYTES, pos, 0, 0xFF, false, limit);
}

#define M(m) PRH_MEMBER(V, m)

// The unit descriptor as replies lay it out at pos: format, bounds high
// byte first, five characters.
template <class V>
struct Unit {
  static constexpr FieldDesc Fmt(uint8_t pos) { return Byte(M(unitFmt), pos); }
  static constexpr FieldDesc Min(uint8_t pos) {
    return Signed(M(unitMin), static_cast<uint8_t>(pos + 1));
  }
  static constexpr FieldDesc Max(uint8_t pos) {
    return Signed(M(unitMax), static_cast<uint8_t>(pos + 3));
  }
  static constexpr FieldDesc Chars(uint8_t pos) {
    return Text(M(unit), static_cast<uint8_t>(pos + 5), 5);
  }
};

// One namespace per command, named after it; V is its view.
namespace layout {
namespace BroadcastVal {
using V = prh_BroadcastVal;
inline constexpr FieldDesc kFields[] = {Number(M(val), 4), Word(M(value), 5), Byte(M(status), 7)};
}  // namespace BroadcastVal
namespace ValPflRpl {
using V = prh_ValPflRpl;
using U = Unit<V>;
inline constexpr FieldDesc kFields[] = {
    Number(M(val), 4),    Byte(M(attrA), 5),  Byte(M(attrB), 6),   Number(M(srcNode), 7),
    Number(M(srcVal), 8), U::Fmt(9),          U::Min(9),           U::Max(9),
    U::Chars(9),          Word(M(ident), 19), Number(M(size), 21), TailText(M(name), 22)};
}  // namespace ValPflRpl
namespace PrmRpl {
using V = prh_PrmRpl;
// [7..8] is the numeric meaning, the pending value or a copy of the value.
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4),   Word(M(value), 5),
                                        Word(M(number), 7),  Flag(M(edit), 9, 0x80),
                                        Number(M(size), 10), TailText(M(text), 11)};
}  // namespace PrmRpl
namespace PrmPflRpl {
using V = prh_PrmPflRpl;
using U = Unit<V>;
inline constexpr FieldDesc kFields[] = {
    Number(M(prm), 4),    Byte(M(attrA), 5), Byte(M(attrB), 6),  Byte(M(flags), 7),
    Word(M(min), 8),      Word(M(max), 10),  U::Fmt(12),         U::Min(12),
    U::Max(12),           U::Chars(12),      Word(M(ident), 22), Number(M(size), 24),
    TailText(M(name), 25)};
}  // namespace PrmPflRpl
namespace TxDatSet {
using V = prh_TxDatSet;
// The data run as far as the length word (field 2) says, PayloadLen allows
// and the bytes were received.
inline constexpr FieldDesc kFields[] = {Number(M(dataSet), 4), Word(M(reserved), 5),
                                        Word(M(length), 7), Bytes(M(hdr), 9, 4),
                                        TailBytes(M(data), 13, 2)};
}  // namespace TxDatSet
namespace SetValPfl {
using V = prh_SetValPfl;
// The host's builders lay the bounds low byte first, a receiving node reads
// them high byte first: both readings are fields.
inline constexpr FieldDesc kFields[] = {Number(M(val), 4),
                                        Selector(M(sel), 5),
                                        Byte(M(unitFmt), 6),
                                        Signed(M(unitMin), 7),
                                        Signed(M(unitMinLowFirst), 7, true),
                                        Signed(M(unitMax), 9),
                                        Signed(M(unitMaxLowFirst), 9, true),
                                        Text(M(unit), 11, 5),
                                        TailText(M(name), 16)};
}  // namespace SetValPfl
namespace SetPrm {
using V = prh_SetPrm;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4), Word(M(value), 5)};
}  // namespace SetPrm
namespace SetDflt {
using V = prh_SetDflt;
inline constexpr FieldDesc kFields[] = {Byte(M(groupByte), 4), Byte(M(group), 4, PRH_GROUP_MASK),
                                        Flag(M(andBelow), 4, PRH_GROUP_AND_BELOW)};
}  // namespace SetDflt
namespace ReqVal {
using V = prh_ReqVal;
inline constexpr FieldDesc kFields[] = {Number(M(val), 4)};
}  // namespace ReqVal
namespace ReqValPfl {
using V = prh_ReqValPfl;
inline constexpr FieldDesc kFields[] = {Number(M(val), 4), Selector(M(sel), 5)};
}  // namespace ReqValPfl
namespace ReqPrm {
using V = prh_ReqPrm;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4), Selector(M(sel), 5)};
}  // namespace ReqPrm
namespace ReqPrmPfl {
using V = prh_ReqPrmPfl;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4), Selector(M(sel), 5)};
}  // namespace ReqPrmPfl
namespace DatSetReq {
using V = prh_DatSetReq;
inline constexpr FieldDesc kFields[] = {Number(M(dataSet), 4), Word(M(word), 5)};
}  // namespace DatSetReq
namespace ReqRstDflt {
using V = prh_ReqRstDflt;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4)};
}  // namespace ReqRstDflt
namespace EdtPrm {
using V = prh_EdtPrm;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4), Word(M(value), 5)};
}  // namespace EdtPrm
namespace EdtDflt {
using V = prh_EdtDflt;
inline constexpr FieldDesc kFields[] = {Number(M(prm), 4)};
}  // namespace EdtDflt
}  // namespace layout

#undef M

struct CmdLayout {
  uint8_t code;
  const FieldDesc *fields;
  uint8_t count;
  uint8_t viewSize;  // sizeof the command's view
};

template <class View, size_t N>
constexpr CmdLayout L(uint8_t code, const FieldDesc (&f)[N]) {
  return {code, f, static_cast<uint8_t>(N), sizeof(View)};
}

// One entry per command, in the order of kCommands.
inline constexpr CmdLayout kLayouts[] = {
    L<prh_BroadcastVal>(kBroadcastVal, layout::BroadcastVal::kFields),
    L<prh_ValPflRpl>(kValPflRpl, layout::ValPflRpl::kFields),
    L<prh_PrmRpl>(kPrmRpl, layout::PrmRpl::kFields),
    L<prh_PrmPflRpl>(kPrmPflRpl, layout::PrmPflRpl::kFields),
    L<prh_TxDatSet>(kTxDatSet, layout::TxDatSet::kFields),
    L<prh_SetValPfl>(kSetValPfl, layout::SetValPfl::kFields),
    L<prh_SetPrm>(kSetPrm, layout::SetPrm::kFields),
    L<prh_SetDflt>(kSetDflt, layout::SetDflt::kFields),
    L<prh_ReqVal>(kReqVal, layout::ReqVal::kFields),
    L<prh_ReqValPfl>(kReqValPfl, layout::ReqValPfl::kFields),
    L<prh_ReqPrm>(kReqPrm, layout::ReqPrm::kFields),
    L<prh_ReqPrmPfl>(kReqPrmPfl, layout::ReqPrmPfl::kFields),
    L<prh_DatSetReq>(kDatSetReq, layout::DatSetReq::kFields),
    L<prh_ReqRstDflt>(kReqRstDflt, layout::ReqRstDflt::kFields),
    L<prh_EdtPrm>(kEdtPrm, layout::EdtPrm::kFields),
    L<prh_EdtDflt>(kEdtDflt, layout::EdtDflt::kFields),
};
static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == kCommandCount,
              "one layout per command of the command table");

// ---- Checks of the table against the command table and the views ---------

// The size a view member must have for its kind.
constexpr uint8_t MemberSize(uint8_t kind) {
  return kind == PRH_FIELD_WORD || kind == PRH_FIELD_SIGNED  ? 2
         : kind == PRH_FIELD_TEXT || kind == PRH_FIELD_BYTES ? sizeof(prh_span)
                                                             : 1;
}

// The end of a command's fixed fields: the byte after the last one, or the
// start of its tail.
constexpr unsigned FixedEnd(const CmdLayout &c) {
  unsigned end = kHeaderSize;
  for (unsigned i = 0; i < c.count; ++i) {
    const FieldDesc &f = c.fields[i];
    const unsigned e = f.pos + f.size;
    if (e > end) end = e;
  }
  return end;
}

constexpr bool Sound(const CmdLayout &c, const CmdInfo &info) {
  if (c.code != info.code || c.count > PRH_MAX_FIELDS || c.viewSize > sizeof(prh_views))
    return false;
  // The fixed fields end where the command's least payload ends.
  if (FixedEnd(c) != kHeaderSize + unsigned{info.minPayload}) return false;
  for (unsigned i = 0; i < c.count; ++i) {
    const FieldDesc &f = c.fields[i];
    if (f.viewSize != MemberSize(f.kind) || f.viewOff + f.viewSize > c.viewSize) return false;
    // Wire order is view order; a field starts where or after the one before.
    if (i > 0 && (f.viewOff <= c.fields[i - 1].viewOff || f.pos < c.fields[i - 1].pos))
      return false;
    if (f.pos + f.size > kTelegramSize || f.pos < kHeaderSize) return false;
    // Only a tail is open-ended, only the last field is a tail, and it
    // starts where the fixed fields end.
    if (f.size == 0 && (i + 1 != c.count || f.pos != FixedEnd(c))) return false;
    if (f.limit != kNoLimit &&
        (f.size != 0 || f.limit >= i || c.fields[f.limit].kind != PRH_FIELD_WORD))
      return false;
  }
  return true;
}

constexpr bool AllSound() {
  for (unsigned i = 0; i < kCommandCount; ++i)
    if (!Sound(kLayouts[i], kCommands[i])) return false;
  return true;
}
static_assert(AllSound(), "a command's layout disagrees with the command table or its view");

// Every request that gets a reply, and every reply, names its parameter or
// value number in byte 4 as its first field: prh_reply_matches compares it.
constexpr uint8_t kNumberPos = 4;
constexpr bool GetsReply(const CmdInfo &c) {
  return c.onReceipt == OnReceipt::kAnswered || c.onReceipt == OnReceipt::kByHost;
}
constexpr bool IsReply(uint8_t code) {
  for (const CmdInfo &c : kCommands)
    if (GetsReply(c) && c.replyCode == code) return true;
  return false;
}
constexpr bool NumbersAtByte4() {
  for (unsigned i = 0; i < kCommandCount; ++i) {
    if (!GetsReply(kCommands[i]) && !IsReply(kCommands[i].code)) continue;
    const FieldDesc &f = kLayouts[i].fields[0];
    if (f.pos != kNumberPos || f.kind != PRH_FIELD_NUMBER) return false;
  }
  return true;
}
static_assert(NumbersAtByte4(), "a request or reply names its number elsewhere than byte 4");

}  // namespace prh

#endif
