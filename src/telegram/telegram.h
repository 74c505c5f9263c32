// The telegram record, the command set, node masks and the channel tables.
#ifndef PRH_TELEGRAM_TELEGRAM_H
#define PRH_TELEGRAM_TELEGRAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prh.h"
#include "prh_node.h"

namespace prh {

constexpr uint8_t kTelegramSize = 50;
constexpr uint8_t kHeaderSize = 4;                            // byte 0 and the three header bytes
constexpr uint8_t kMaxPayload = kTelegramSize - kHeaderSize;  // 46
constexpr uint8_t kChannelCount = 8;

// Header byte positions.
constexpr uint8_t kDestMask = 1;
constexpr uint8_t kPayloadLen = 2;
constexpr uint8_t kCmdNode = 3;

// Command codes: CmdNode with the sender bits cleared. Their values are
// the public header's, written there once.
enum Cmd : uint8_t {
  kBroadcastVal = PRH_CMD_BROADCAST_VAL,
  kValPflRpl = PRH_CMD_VAL_PFL_RPL,
  kPrmRpl = PRH_CMD_PRM_RPL,
  kPrmPflRpl = PRH_CMD_PRM_PFL_RPL,
  kTxDatSet = PRH_CMD_TX_DAT_SET,
  kSetValPfl = PRH_CMD_SET_VAL_PFL,
  kSetPrm = PRH_CMD_SET_PRM,
  kSetDflt = PRH_CMD_SET_DFLT,
  kReqVal = PRH_CMD_REQ_VAL,
  kReqValPfl = PRH_CMD_REQ_VAL_PFL,
  kReqPrm = PRH_CMD_REQ_PRM,
  kReqPrmPfl = PRH_CMD_REQ_PRM_PFL,
  kDatSetReq = PRH_CMD_DAT_SET_REQ,
  kReqRstDflt = PRH_CMD_REQ_RST_DFLT,
  kEdtPrm = PRH_CMD_EDT_PRM,
  kEdtDflt = PRH_CMD_EDT_DFLT,
};

// How this node treats a command when it arrives.
enum class OnReceipt : uint8_t {
  kIgnored,   // replies, data sets and codes nobody answers
  kStored,    // handled, no reply
  kAnswered,  // handled by PrHandler with a reply
  kByHost,    // the host calls the matching exported handler
};

struct CmdInfo {
  uint8_t code;
  const char *name;
  OnReceipt onReceipt;
  uint8_t replyCode;   // meaningful for kAnswered and kByHost
  uint8_t minPayload;  // payload bytes the command carries at the least
};

// The assigned commands, in code order. The decoder, the builders'
// tests and the dispatcher's tests read this one list.
inline constexpr CmdInfo kCommands[] = {
    {kBroadcastVal, "BroadcastVal", OnReceipt::kStored, 0, 4},
    {kValPflRpl, "ValPflRpl", OnReceipt::kIgnored, 0, 18},
    {kPrmRpl, "PrmRpl", OnReceipt::kIgnored, 0, 7},
    {kPrmPflRpl, "PrmPflRpl", OnReceipt::kIgnored, 0, 21},
    {kTxDatSet, "TxDatSet", OnReceipt::kIgnored, 0, 9},
    {kSetValPfl, "SetValPfl", OnReceipt::kAnswered, kValPflRpl, 12},
    {kSetPrm, "SetPrm", OnReceipt::kByHost, kPrmRpl, 3},
    {kSetDflt, "SetDflt", OnReceipt::kStored, 0, 1},
    {kReqVal, "ReqVal", OnReceipt::kAnswered, kBroadcastVal, 1},
    {kReqValPfl, "ReqValPfl", OnReceipt::kAnswered, kValPflRpl, 2},
    {kReqPrm, "ReqPrm", OnReceipt::kAnswered, kPrmRpl, 2},
    {kReqPrmPfl, "ReqPrmPfl", OnReceipt::kAnswered, kPrmPflRpl, 2},
    {kDatSetReq, "DatSetReq", OnReceipt::kIgnored, 0, 3},
    {kReqRstDflt, "ReqRstDflt", OnReceipt::kByHost, kPrmRpl, 1},
    {kEdtPrm, "EdtPrm", OnReceipt::kAnswered, kPrmRpl, 3},
    {kEdtDflt, "EdtDflt", OnReceipt::kAnswered, kPrmRpl, 1},
};
constexpr unsigned kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

// Position in kCommands of each of the 32 codes (code >> 3), 0xFF where none.
struct CmdIndex {
  uint8_t byCode[32];
};
constexpr CmdIndex MakeCmdIndex() {
  CmdIndex x{};
  for (uint8_t &i : x.byCode) i = 0xFF;
  for (unsigned i = 0; i < kCommandCount; ++i)
    x.byCode[kCommands[i].code >> 3] = static_cast<uint8_t>(i);
  return x;
}
inline constexpr CmdIndex kCmdIndex = MakeCmdIndex();

// The command of a code, or nullptr for a code no command has.
constexpr const CmdInfo *FindCmd(uint8_t code) {
  const uint8_t i = kCmdIndex.byCode[code >> 3];
  return i == 0xFF ? nullptr : &kCommands[i];
}

// A command's name in any spelling the project prints: the table's
// (ReqPrm), the tool's (req-prm), the bindings' constants (REQ_PRM). One
// rule makes them one name: ASCII case does not count, and neither do '-'
// and '_' wherever they stand. Reads name[0..len) and nothing past it; a
// NUL byte in it is a character like any other (and so no command's).
constexpr char FoldNameChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool IsNameSeparator(char c) { return c == '-' || c == '_'; }
constexpr bool SameCmdName(const char *name, size_t len, const char *tableName) {
  size_t i = 0;
  for (const char *p = tableName; *p != '\0'; ++p, ++i) {
    while (i < len && IsNameSeparator(name[i])) ++i;
    if (i == len || FoldNameChar(name[i]) != FoldNameChar(*p)) return false;
  }
  while (i < len && IsNameSeparator(name[i])) ++i;
  return i == len;
}

// The command a name names by that rule, or nullptr (also for name NULL).
constexpr const CmdInfo *FindCmdByName(const char *name, size_t len) {
  if (name == nullptr) return nullptr;
  for (const CmdInfo &c : kCommands)
    if (SameCmdName(name, len, c.name)) return &c;
  return nullptr;
}

// prh_command_by_name: the code of that command, or -1.
constexpr int CommandByName(const char *name, size_t len) {
  const CmdInfo *c = FindCmdByName(name, len);
  return c == nullptr ? -1 : c->code;
}

// The rule can only work while the table's names carry no separator and no
// two of them fold alike: then every name finds its own command alone.
constexpr bool CmdNamesDistinct() {
  for (unsigned i = 0; i < kCommandCount; ++i) {
    size_t len = 0;
    for (const char *p = kCommands[i].name; *p != '\0'; ++p, ++len)
      if (IsNameSeparator(*p)) return false;
    for (unsigned j = 0; j < kCommandCount; ++j)
      if (j != i && SameCmdName(kCommands[i].name, len, kCommands[j].name)) return false;
  }
  return true;
}
static_assert(CmdNamesDistinct(), "two commands' names differ only in case or separators");

// First parameter and first value of the device each channel serves.
constexpr uint8_t PrmBaseTbl[kChannelCount] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t ValBaseTbl[kChannelCount] = {0, 0, 0, 0, 0, 0, 0, 0};

// What a receive-side handler did with tx: every handler says so, so that a
// dispatch can hand its answer on without a second look at the code.
enum Reply : int { kNoReply = 0, kReplied = 1 };

// Telegram state latched on the receive side.
struct LinkState {
  uint8_t OwnNode = 0;        // parameter 0, latched by every PrHandler call
  uint8_t LastPrmTxtSel = 0;  // selector of the last ReqPrm
};

constexpr uint8_t CmdCode(const Telegram &t) { return t.bytes[kCmdNode] & 0xF8; }
constexpr uint8_t SenderNode(const Telegram &t) { return t.bytes[kCmdNode] & 0x07; }
constexpr uint8_t NodeMask(uint8_t node) { return static_cast<uint8_t>(1u << (node & 0x07)); }
// Only the low three bits of a node number reach CmdNode, so a node number
// above 7 can never change the command code.
constexpr uint8_t CmdNodeByte(uint8_t code, uint16_t node) {
  return static_cast<uint8_t>(code | (node & 0x07));
}

constexpr uint16_t Get16(const Telegram &t, unsigned pos) {
  return static_cast<uint16_t>((t.bytes[pos] << 8) | t.bytes[pos + 1]);
}
inline void Put16(Telegram &t, unsigned pos, uint16_t v) {
  t.bytes[pos] = static_cast<uint8_t>(v >> 8);
  t.bytes[pos + 1] = static_cast<uint8_t>(v & 0xFF);
}

// Copies n bytes, n below one record, with fixed-size moves: compilers turn
// a memcpy of a variable length into a call or a `rep movs`, whose start-up
// alone costs more than moving a payload. Reads only src[0..n).
inline void CopyPayload(uint8_t *dst, const void *src, unsigned n) {
  const auto *s = static_cast<const uint8_t *>(src);
  if (n >= 8) {
    // Whole words, then a last word that ends at byte n and may overlap
    // the one before it.
    for (unsigned k = 0; k + 8 < n; k += 8) std::memcpy(dst + k, s + k, 8);
    std::memcpy(dst + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, s, 4);
    std::memcpy(dst + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(dst, s, 2);
    std::memcpy(dst + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    dst[0] = s[0];
  }
}

// Writes the header of a reply to the sender of rx.
inline void PutReplyHeader(const Telegram &rx, Telegram &tx, uint8_t code, uint8_t ownNode,
                           uint8_t payloadLen) {
  tx.bytes[kDestMask] = NodeMask(SenderNode(rx));
  tx.bytes[kPayloadLen] = payloadLen;
  tx.bytes[kCmdNode] = CmdNodeByte(code, ownNode);
}

}  // namespace prh

#endif
