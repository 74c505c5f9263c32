/* A 32-bit Windows host as the PC user interface is one: it loads prh.dll at
 * run time, finds every function by its decorated __stdcall name, and runs the
 * typical exchange, a reset-to-default with a __stdcall callback, and a
 * builder. Exit status 0 when everything matches. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "prh.h"

static const char *const kExports[] = {"_InitDatabase@4",
                                       "_InitPrmAry@0",
                                       "_InitPrmEditBuf@0",
                                       "_PrHApplnBroadcastVal@12",
                                       "_PrHApplnCheckPrmEdtMode@8",
                                       "_PrHApplnGetParamEditNum@4",
                                       "_PrHApplnGetParameterDataMag@8",
                                       "_PrHApplnGetValue@12",
                                       "_PrHApplnInitPrmAry@4",
                                       "_PrHApplnSavePrmAry@4",
                                       "_PrHApplnTrnsDatSetReq@20",
                                       "_PrHApplnTrnsEdtDflt@16",
                                       "_PrHApplnTrnsEdtPrm@20",
                                       "_PrHApplnTrnsReqPrm@20",
                                       "_PrHApplnTrnsReqPrmPfl@20",
                                       "_PrHApplnTrnsReqRstDflt@16",
                                       "_PrHApplnTrnsReqRstPrm@16",
                                       "_PrHApplnTrnsReqVal@16",
                                       "_PrHApplnTrnsReqValPfl@20",
                                       "_PrHApplnTrnsSetDflt@16",
                                       "_PrHApplnTrnsSetPrm@20",
                                       "_PrHApplnTrnsSetValPfl@40",
                                       "_PrHApplnTxDatSet@16",
                                       "_PrHApplnWriteValue@16",
                                       "_PrHandler@8",
                                       "_PrHandlerReqRstDflt@12",
                                       "_PrHandlerSetParam@8"};

typedef void(__stdcall *VoidFn)(void);
/* FARPROC to the function's own type, through the generic pointer type. */
#define RESOLVE(type, name) ((type)(void (*)(void))GetProcAddress(dll, name))
typedef void(__stdcall *HandlerFn)(Telegram *, Telegram *);
typedef void(__stdcall *ReqRstFn)(PrHDfltValFn, Telegram *, Telegram *);
typedef void(__stdcall *ReqPrmFn)(uint8_t, uint8_t, uint8_t, uint8_t, Telegram *);

static int failures = 0;

static void expect(int ok, const char *what) {
  printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) ++failures;
}

static int bytes_are(const Telegram *t, const unsigned char *want, size_t n) {
  return memcmp(t->bytes + 1, want, n) == 0;
}

static unsigned callback_calls = 0;
static uint16_t __stdcall host_default(unsigned node, unsigned prmNr) {
  ++callback_calls;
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
    char plain[64];
    const char *at;
    fn[i] = GetProcAddress(dll, kExports[i]);
    if (!fn[i]) {
      printf("missing export %s\n", kExports[i]);
      ++failures;
    }
    /* Neither "PrHandler" nor "PrHandler@8" may be exported. */
    at = strchr(kExports[i], '@');
    memcpy(plain, kExports[i] + 1, (size_t)(at - kExports[i] - 1));
    plain[at - kExports[i] - 1] = '\0';
    if (GetProcAddress(dll, plain) || GetProcAddress(dll, kExports[i] + 1)) {
      printf("undecorated export %s present\n", plain);
      ++failures;
    }
  }
  expect(failures == 0, "every export by its decorated name, none undecorated");
  if (failures) return 1;

  RESOLVE(VoidFn, "_InitPrmAry@0")();
  RESOLVE(VoidFn, "_InitPrmEditBuf@0")();

  memset(&rx, 0, sizeof rx);
  memset(&tx, 0, sizeof tx);
  rx.bytes[1] = 0x80;
  rx.bytes[2] = 2;
  rx.bytes[3] = 0x93;
  rx.bytes[4] = 10;
  RESOLVE(HandlerFn, "_PrHandler@8")(&rx, &tx);
  expect(bytes_are(&tx, language, sizeof language), "ReqPrm 10 from node 3");

  memset(&rx, 0, sizeof rx);
  rx.bytes[1] = 0x80;
  rx.bytes[2] = 1;
  rx.bytes[3] = 0xBB;
  rx.bytes[4] = 10;
  RESOLVE(ReqRstFn, "_PrHandlerReqRstDflt@12")(host_default, &rx, &tx);
  expect(callback_calls == 1 && bytes_are(&tx, reset, sizeof reset),
         "ReqRstDflt 10 with a __stdcall callback");

  memset(buf, 0xEE, sizeof buf);
  RESOLVE(ReqPrmFn, "_PrHApplnTrnsReqPrm@20")(1, 0x08, 10, 0x81, buf);
  expect(bytes_are(&buf[1], request, sizeof request) && buf[1].bytes[0] == 0xEE &&
             buf[1].bytes[6] == 0xEE && buf[0].bytes[1] == 0xEE,
         "ReqPrm builder on channel 1");

  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
