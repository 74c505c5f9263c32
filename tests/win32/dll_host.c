/* A Windows host as the PC user interface is one: it loads prh.dll at run
 * time, finds every function by its exported name, and runs the typical
 * exchange, a reset-to-default with a PRH_CALL callback and a builder through
 * both interfaces. Built for 32-bit and for 64-bit Windows. Exit status 0
 * when everything matches. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "prh_decode.h"
#include "prh_node.h"

/* The described functions: on 32-bit Windows under their decorated
 * __stdcall names only, on 64-bit Windows (one calling convention, no
 * decoration) under their plain names. */
#ifdef _WIN64
#define LEGACY(name, bytes) #name
#else
#define LEGACY(name, bytes) "_" #name "@" #bytes
#endif
static const char *const kExports[] = {
    LEGACY(InitDatabase, 4),
    LEGACY(InitPrmAry, 0),
    LEGACY(InitPrmEditBuf, 0),
    LEGACY(PrHApplnBroadcastVal, 12),
    LEGACY(PrHApplnCheckPrmEdtMode, 8),
    LEGACY(PrHApplnGetParamEditNum, 4),
    LEGACY(PrHApplnGetParameterDataMag, 8),
    LEGACY(PrHApplnGetValue, 12),
    LEGACY(PrHApplnInitPrmAry, 4),
    LEGACY(PrHApplnSavePrmAry, 4),
    LEGACY(PrHApplnTrnsDatSetReq, 20),
    LEGACY(PrHApplnTrnsEdtDflt, 16),
    LEGACY(PrHApplnTrnsEdtPrm, 20),
    LEGACY(PrHApplnTrnsReqPrm, 20),
    LEGACY(PrHApplnTrnsReqPrmPfl, 20),
    LEGACY(PrHApplnTrnsReqRstDflt, 16),
    LEGACY(PrHApplnTrnsReqRstPrm, 16),
    LEGACY(PrHApplnTrnsReqVal, 16),
    LEGACY(PrHApplnTrnsReqValPfl, 20),
    LEGACY(PrHApplnTrnsSetDflt, 16),
    LEGACY(PrHApplnTrnsSetPrm, 20),
    LEGACY(PrHApplnTrnsSetValPfl, 40),
    LEGACY(PrHApplnTxDatSet, 16),
    LEGACY(PrHApplnWriteValue, 16),
    LEGACY(PrHandler, 8),
    LEGACY(PrHandlerReqRstDflt, 12),
    LEGACY(PrHandlerSetParam, 8),
};

/* The node instance API: plain names on both. */
static const char *const kNodeExports[] = {"prh_command_describe",
                                           "prh_node_build_dat_set_req",
                                           "prh_node_build_edt_dflt",
                                           "prh_node_build_edt_prm",
                                           "prh_node_build_req_prm",
                                           "prh_node_build_req_prm_pfl",
                                           "prh_node_build_req_rst_dflt",
                                           "prh_node_build_req_val",
                                           "prh_node_build_req_val_pfl",
                                           "prh_node_build_set_dflt",
                                           "prh_node_build_set_prm",
                                           "prh_node_build_set_val_pfl",
                                           "prh_node_build_tx_dat_set",
                                           "prh_node_config_default",
                                           "prh_node_edit",
                                           "prh_node_end_edit",
                                           "prh_node_init",
                                           "prh_node_load",
                                           "prh_node_param",
                                           "prh_node_param_describe",
                                           "prh_node_receive",
                                           "prh_node_save",
                                           "prh_node_text",
                                           "prh_node_unit",
                                           "prh_node_value_broadcast",
                                           "prh_node_value_read",
                                           "prh_node_value_write",
                                           "prh_strerror",
                                           "prh_text_describe",
                                           "prh_text_language",
                                           "prh_value_describe",
                                           "prh_decode",
                                           "prh_reply_matches",
                                           "prh_text_utf8",
                                           "prh_node_receive_many"};

typedef void(PRH_CALL *VoidFn)(void);
/* FARPROC to the function's own type, through the generic pointer type. */
#define RESOLVE(type, name) ((type)(void (*)(void))GetProcAddress(dll, name))
typedef void(PRH_CALL *HandlerFn)(Telegram *, Telegram *);
typedef void(PRH_CALL *ReqRstFn)(PrHDfltValFn, Telegram *, Telegram *);
typedef void(PRH_CALL *ReqPrmFn)(uint8_t, uint8_t, uint8_t, uint8_t, Telegram *);
typedef void(PRH_CALL *ConfigDefaultFn)(prh_node_config *);
typedef int(PRH_CALL *InitFn)(prh_node *, const prh_node_config *);
typedef int(PRH_CALL *ReceiveFn)(prh_node *, const Telegram *, Telegram *);
typedef int(PRH_CALL *BuildReqPrmFn)(const prh_node *, uint8_t, uint8_t, uint8_t, Telegram *);
typedef int(PRH_CALL *DecodeFn)(const Telegram *, unsigned, prh_decoded *);
typedef int(PRH_CALL *MatchesFn)(const Telegram *, const Telegram *);
typedef int(PRH_CALL *TextUtf8Fn)(const uint8_t *, unsigned, char *, size_t);

static int failures = 0;

static void expect(int ok, const char *what) {
  printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

static int bytes_are(const Telegram *t, const unsigned char *want, size_t n) {
  return memcmp(t->bytes + 1, want, n) == 0;
}

/* A request to node 7 naming parameter prm: all other bytes zero. */
static void request_to_7(Telegram *rx, uint8_t payloadLen, uint8_t cmdNode, uint8_t prm) {
  memset(rx, 0, sizeof *rx);
  rx->bytes[1] = 0x80;
  rx->bytes[2] = payloadLen;
  rx->bytes[3] = cmdNode;
  rx->bytes[4] = prm;
}

static unsigned callback_calls = 0;
static uint16_t PRH_CALL host_default(unsigned node, unsigned prmNr) {
  ++callback_calls;
  return node == 3 && prmNr == 10 ? 1 : 0;
}

static uint16_t PRH_CALL node_default(void *user, unsigned node, unsigned prmNr) {
  ++*(unsigned *)user;
  return node == 3 && prmNr == 10 ? 1 : 0;
}

int main(void) {
  HMODULE dll = LoadLibraryA("prh.dll");
  FARPROC fn[sizeof kExports / sizeof kExports[0]];
  size_t i;
  Telegram rx, tx, buf[2];
  static const unsigned char language[] = {0x08, 17,   0x17, 0x0A, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 11,   'E',  'n',  'g',  'l',
                                           'i',  's',  'h',  ' ',  ' ',  ' '};
  static const unsigned char reset[] = {0x08, 17,  0x17, 0x0A, 0x00, 0x01, 0x00, 0x01, 0x80, 11,
                                        'D',  'e', 'u',  't',  's',  'c',  'h',  ' ',  ' ',  ' '};
  static const unsigned char request[] = {0x08, 0x02, 0x97, 0x0A, 0x81};

  if (!dll) {
    printf("LoadLibrary(prh.dll) failed: %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    fn[i] = GetProcAddress(dll, kExports[i]);
    if (!fn[i]) {
      printf("missing export %s\n", kExports[i]);
      ++failures;
    }
#ifndef _WIN64
    {
      /* Neither "PrHandler" nor "PrHandler@8" may be exported. */
      char plain[64];
      const char *at = strchr(kExports[i], '@');
      memcpy(plain, kExports[i] + 1, (size_t)(at - kExports[i] - 1));
      plain[at - kExports[i] - 1] = '\0';
      if (GetProcAddress(dll, plain) || GetProcAddress(dll, kExports[i] + 1)) {
        printf("undecorated export %s present\n", plain);
        ++failures;
      }
    }
#endif
  }
  for (i = 0; i < sizeof kNodeExports / sizeof kNodeExports[0]; ++i) {
    if (!GetProcAddress(dll, kNodeExports[i])) {
      printf("missing export %s\n", kNodeExports[i]);
      ++failures;
    }
  }
  expect(failures == 0, "every export by its name");
  if (failures) return 1;

  RESOLVE(VoidFn, LEGACY(InitPrmAry, 0))();
  RESOLVE(VoidFn, LEGACY(InitPrmEditBuf, 0))();

  memset(&tx, 0, sizeof tx);
  request_to_7(&rx, 2, 0x93, 10);
  RESOLVE(HandlerFn, LEGACY(PrHandler, 8))(&rx, &tx);
  expect(bytes_are(&tx, language, sizeof language), "ReqPrm 10 from node 3");

  request_to_7(&rx, 1, 0xBB, 10);
  RESOLVE(ReqRstFn, LEGACY(PrHandlerReqRstDflt, 12))(host_default, &rx, &tx);
  expect(callback_calls == 1 && bytes_are(&tx, reset, sizeof reset),
         "ReqRstDflt 10 with a PRH_CALL callback");

  memset(buf, 0xEE, sizeof buf);
  RESOLVE(ReqPrmFn, LEGACY(PrHApplnTrnsReqPrm, 20))(1, 0x08, 10, 0x81, buf);
  expect(bytes_are(&buf[1], request, sizeof request) && buf[1].bytes[0] == 0xEE &&
             buf[1].bytes[6] == 0xEE && buf[0].bytes[1] == 0xEE,
         "ReqPrm builder on channel 1");

  {
    /* The same exchange through a node of the host's own. */
    prh_node node;
    prh_node_config cfg;
    unsigned calls = 0;
    RESOLVE(ConfigDefaultFn, "prh_node_config_default")(&cfg);
    cfg.on_reset_default = node_default;
    cfg.user = &calls;
    expect(RESOLVE(InitFn, "prh_node_init")(&node, &cfg) == 0, "prh_node_init");
    memset(&tx, 0, sizeof tx);
    request_to_7(&rx, 2, 0x93, 10);
    expect(RESOLVE(ReceiveFn, "prh_node_receive")(&node, &rx, &tx) == 1 &&
               bytes_are(&tx, language, sizeof language),
           "node: ReqPrm 10 from node 3");
    request_to_7(&rx, 1, 0xBB, 10);
    expect(RESOLVE(ReceiveFn, "prh_node_receive")(&node, &rx, &tx) == 1 && calls == 1 &&
               bytes_are(&tx, reset, sizeof reset),
           "node: ReqRstDflt 10 with a PRH_CALL callback and its user pointer");
    {
      /* The reply read back through the decoder. */
      prh_decoded d;
      char text[PRH_TEXT_UTF8_SIZE(10)];
      expect(
          RESOLVE(DecodeFn, "prh_decode")(&tx, 4u + tx.bytes[2], &d) == 0 &&
              strcmp(d.command, "PrmRpl") == 0 && d.as.PrmRpl.prm == 10 && d.as.PrmRpl.value == 1 &&
              d.as.PrmRpl.edit == 1 &&
              RESOLVE(TextUtf8Fn, "prh_text_utf8")(tx.bytes + d.as.PrmRpl.text.offset,
                                                   d.as.PrmRpl.text.len, text, sizeof text) == 10 &&
              strcmp(text, "Deutsch   ") == 0 &&
              RESOLVE(MatchesFn, "prh_reply_matches")(&rx, &tx) == 1,
          "node: the reply decoded, its text in UTF-8, matched to its request");
    }
    memset(buf, 0xEE, sizeof buf);
    expect(RESOLVE(BuildReqPrmFn, "prh_node_build_req_prm")(&node, 0x08, 10, 0x81, &buf[1]) == 0 &&
               bytes_are(&buf[1], request, sizeof request) && buf[1].bytes[0] == 0xEE,
           "node: ReqPrm builder");
  }

  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
