// Every exported function runs without touching the heap: malloc, calloc,
// realloc, free and operator new are replaced here and count while a library
// call runs. Linked against the shared library, whose calls to the allocator
// would resolve to these.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "prh.h"
#include "prh_decode.h"
#include "prh_line.h"
#include "prh_node.h"
#include "prh_tables.h"

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
bool counting = false;
unsigned allocations = 0;
void Count() {
  if (counting) ++allocations;
}
}  // namespace

extern "C" void *malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
  Count();
  return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
extern "C" void free(void *p) {
  Count();
  __libc_free(p);
}
void *operator new(size_t n) {
  Count();
  void *p = __libc_malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept {
  Count();
  __libc_free(p);
}
void operator delete(void *p, size_t) noexcept {
  Count();
  __libc_free(p);
}

namespace {

uint16_t PRH_CALL Default(unsigned, unsigned) { return 1; }

Telegram Request(uint8_t cmdNode, uint8_t b4, uint8_t b5 = 0, uint8_t b6 = 0) {
  Telegram t;
  std::memset(&t, 0, sizeof t);
  t.bytes[1] = 0x80;
  t.bytes[2] = 3;
  t.bytes[3] = cmdNode;
  t.bytes[4] = b4;
  t.bytes[5] = b5;
  t.bytes[6] = b6;
  return t;
}

uint16_t PRH_CALL NodeDefault(void *, unsigned, unsigned) { return 1; }

// The instance API, every function once (a node on the stack).
void NodeCalls(Telegram *buf, const DatSetDescr &ds) {
  prh_node node;
  prh_node_config cfg;
  Telegram tx;
  uint16_t words[25], v = 0;
  uint8_t st = 0;
  char text[25];
  prh_param_state ps;
  prh_edit_state es;
  prh_param_info pi;
  prh_value_info vi;
  prh_text_info ti;
  prh_unit_info ui;
  prh_command_info ci;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = NodeDefault;
  prh_node_init(&node, &cfg);
  for (uint8_t code = 0; code < 0xF8; code = static_cast<uint8_t>(code + 8)) {
    Telegram rx = Request(static_cast<uint8_t>(code | 3), 12, 0x81, 7);
    prh_node_receive(&node, &rx, &tx);
  }
  {
    Telegram many[2] = {Request(0x93, 12, 0x81, 7), Request(0x82, 1, 0, 7)};
    Telegram replies[2];
    uint8_t replied[2];
    prh_node_receive_many(&node, many, 2, replies, replied);
  }
  prh_node_save(&node, words);
  prh_node_load(&node, words);
  prh_node_param(&node, 12, &ps);
  prh_node_edit(&node, &es);
  prh_node_end_edit(&node);
  prh_node_value_write(&node, 3, 291, 5);
  prh_node_value_read(&node, 3, &v, &st);
  prh_node_value_broadcast(&node, 3, buf);
  prh_node_build_set_prm(&node, 0x08, 12, 8, buf);
  prh_node_build_set_dflt(&node, 0x08, 0x16, buf);
  prh_node_build_req_val(&node, 0x08, 3, buf);
  prh_node_build_dat_set_req(&node, 0x08, 9, 0xABCD, buf);
  prh_node_build_req_val_pfl(&node, 0x08, 3, 0x81, buf);
  prh_node_build_req_prm(&node, 0x08, 10, 0x81, buf);
  prh_node_build_req_prm_pfl(&node, 0x08, 14, 0, buf);
  prh_node_build_req_rst_dflt(&node, 0x08, 10, buf);
  prh_node_build_edt_prm(&node, 0x08, 12, 9, buf);
  prh_node_build_edt_dflt(&node, 0x08, 11, buf);
  prh_node_build_set_val_pfl(&node, 0x08, 2, 0x80, 0x41, -500, 2000, "    %", "Name", buf);
  prh_node_build_tx_dat_set(&node, 0x33, &ds, buf);
  prh_node_param_describe(&node, 14, &pi);
  prh_value_describe(3, &vi);
  prh_text_describe(8, &ti);
  prh_node_text(&node, 17, 0x81, text, sizeof text);
  prh_node_unit(&node, 1, &ui);
  prh_text_language(0x81);
  prh_command_describe(0x90, &ci);
  prh_command_by_name("req-prm", 7);
  prh_strerror(PRH_ERANGE);
}

// A node on tables of the caller's that need a buffer: the built-in ones
// with eight texts more.
prh_text_rec gTexts[50];
alignas(8) unsigned char gBuffer[8192];

void TablesCalls(const uint8_t (&codes)[12]) {
  prh_tables t = *prh_tables_builtin();
  t.texts = gTexts;
  t.textCount = 50;
  char why[80];
  prh_tables_check(&t, why, sizeof why);
  prh_tables_check_all(&t, nullptr, nullptr);
  prh_tables_review(&t, nullptr, nullptr);
  prh_node node;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.tables = &t;
  cfg.buffer = gBuffer;
  cfg.buffer_size = prh_tables_buffer_size(&t);
  if (prh_node_init(&node, &cfg) != PRH_OK || cfg.buffer_size == 0 ||
      cfg.buffer_size > sizeof gBuffer)
    std::abort();
  Telegram tx;
  for (uint8_t code : codes) {
    Telegram rx = Request(static_cast<uint8_t>(code | 2), 12, 0x81, 7);
    prh_node_receive(&node, &rx, &tx);
  }
  prh_node_tables(&node);
}

}  // namespace

int main() {
  Telegram buf[8], tx;
  uint16_t words[25];
  const DatSetDescr ds = {reinterpret_cast<const uint8_t *>("abc"), 3, {1, 2, 3, 4}, 5};
  const uint8_t codes[] = {0x00, 0x48, 0x78, 0x80, 0x88, 0x90, 0x98, 0xD0, 0xF8, 0x20, 0x50, 0xB8};

  counting = true;
  InitPrmAry();
  InitPrmEditBuf();
  PrHApplnSavePrmAry(words);
  PrHApplnInitPrmAry(words);
  for (uint8_t code : codes) {
    for (uint8_t n : {uint8_t(3), uint8_t(12), uint8_t(200)}) {
      Telegram rx = Request(static_cast<uint8_t>(code | 2), n, 0x81, 7);
      PrHandler(&rx, &tx);
    }
  }
  Telegram set = Request(0x55, 12, 0, 8), rst = Request(0xBB, 10);
  PrHandlerSetParam(&set, &tx);
  PrHandlerReqRstDflt(Default, &rst, &tx);
  PrHApplnGetParameterDataMag(0, 12);
  PrHApplnCheckPrmEdtMode(0, 10);
  PrHApplnGetParamEditNum(0);
  PrHApplnWriteValue(0, 3, 291, 5);
  PrHApplnGetValue(0, 3, buf);
  PrHApplnBroadcastVal(0, 3, buf);
  PrHApplnTrnsSetPrm(1, 0x08, 12, 8, buf);
  PrHApplnTrnsSetDflt(1, 0x08, 0x16, buf);
  PrHApplnTrnsReqVal(1, 0x08, 3, buf);
  PrHApplnTrnsDatSetReq(1, 0x08, 9, 0xABCD, buf);
  PrHApplnTrnsReqValPfl(1, 0x08, 3, 0x81, buf);
  PrHApplnTrnsReqPrm(1, 0x08, 10, 0x81, buf);
  PrHApplnTrnsReqPrmPfl(1, 0x08, 14, 0, buf);
  PrHApplnTrnsReqRstDflt(1, 0x08, 10, buf);
  PrHApplnTrnsReqRstPrm(1, 0x08, 10, buf);
  PrHApplnTrnsEdtPrm(1, 0x08, 12, 9, buf);
  PrHApplnTrnsEdtDflt(1, 0x08, 11, buf);
  PrHApplnTrnsSetValPfl(1, 0x08, 2, 0x80, 0x41, -500, 2000, "    %", "Name", buf);
  PrHApplnTxDatSet(1, 0x33, &ds, buf);
  InitDatabase(buf);
  NodeCalls(buf, ds);
  counting = false;
  for (unsigned i = 0; i < 50; ++i) gTexts[i] = prh_tables_builtin()->texts[i % 42];
  counting = true;
  TablesCalls(codes);
  prh_decoded d;
  char utf8[PRH_TEXT_UTF8_SIZE(46)];
  for (uint8_t code : codes) {
    const Telegram t = Request(static_cast<uint8_t>(code | 2), 12, 0x81, 7);
    prh_decode(&t, 50, &d);
    prh_reply_matches(&t, &tx);
  }
  prh_decode(&tx, 50, &d);
  prh_text_utf8(tx.bytes, 46, utf8, sizeof utf8);
  prh_line line;
  char why[PRH_LINE_MESSAGE_SIZE], text[PRH_LINE_FORMAT_SIZE(50)];
  const int n = prh_line_format(&tx, 0, text, sizeof text);
  prh_line_parse(text, n > 0 ? static_cast<size_t>(n) : 0, &line, why, sizeof why);
  for (const char *bad : {"(x) 00 80 02 93", "@write 0 1 # x", "00 8"})
    prh_line_parse(bad, std::strlen(bad), &line, why, sizeof why);
  counting = false;

  std::printf("heap calls during library calls: %u\n", allocations);
  return allocations == 0 ? 0 : 1;
}
