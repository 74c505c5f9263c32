/* A host built as MSVC builds one (clang for the *-pc-windows-msvc target,
 * linked by lld-link against the installed prh.lib, no C runtime): the
 * typical exchange through both interfaces, by the import library alone.
 * Exit status 0 when the replies match. */
#include <prh.h>
#include <prh_node.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

/* Static: no stack probe, no memset from a C runtime. */
static Telegram rx, tx;
static prh_node node;
static prh_node_config cfg;

static unsigned check(void) {
  static const unsigned char kReqPrm10[] = {0x00, 0x80, 0x02, 0x93, 0x0A, 0x00};
  static const unsigned char kReply[] = {0x08, 0x11, 0x17, 0x0A};
  unsigned i, bad = 0;
  for (i = 0; i < sizeof kReqPrm10; ++i) rx.bytes[i] = kReqPrm10[i];
  InitPrmAry();
  InitPrmEditBuf();
  PrHandler(&rx, &tx);
  for (i = 0; i < sizeof kReply; ++i) bad |= (unsigned)(tx.bytes[i + 1] != kReply[i]);
  prh_node_config_default(&cfg);
  if (prh_node_init(&node, &cfg) != 0) return 2;
  for (i = 0; i < sizeof tx.bytes; ++i) tx.bytes[i] = 0;
  if (prh_node_receive(&node, &rx, &tx) != 1) return 3;
  for (i = 0; i < sizeof kReply; ++i) bad |= (unsigned)(tx.bytes[i + 1] != kReply[i]);
  return bad;
}

void __stdcall mainCRTStartup(void) { ExitProcess(check()); }
