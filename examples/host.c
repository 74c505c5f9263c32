/* A minimal host application in C99: it loads the defaults, answers the
 * typical exchange (node 3 reads parameter 10, "Language") and a store
 * request, and checks every reply byte. Exit status 0 when all match. */
#include <stdio.h>
#include <string.h>

#include <prh.h>

static int check(const char *what, const Telegram *tx, const unsigned char *want, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) {
    if (tx->bytes[i + 1] != want[i]) {
      fprintf(stderr, "%s: byte %u is 0x%02X, want 0x%02X\n", what, (unsigned)(i + 1),
              tx->bytes[i + 1], want[i]);
      return 1;
    }
  }
  printf("%s: ok\n", what);
  return 0;
}

static uint16_t PRH_CALL default_value(unsigned node, unsigned prmNr) {
  (void)node;
  return prmNr == 10 ? 1 : 0;
}

int main(void) {
  static const unsigned char language[] = {0x08, 17,   0x17, 0x0A, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 11,   'E',  'n',  'g',  'l',
                                           'i',  's',  'h',  ' ',  ' ',  ' '};
  static const unsigned char stored[] = {0x20, 17,  0x17, 0x0C, 0x00, 0x08, 0x01, 0xF4, 0x00, 11,
                                         ' ',  ' ', ' ',  ' ',  ' ',  '5',  '0',  '0',  'm',  's'};
  static const unsigned char reset[] = {0x08, 17,  0x17, 0x0A, 0x00, 0x01, 0x00, 0x01, 0x80, 11,
                                        'D',  'e', 'u',  't',  's',  'c',  'h',  ' ',  ' ',  ' '};
  Telegram rx, tx;
  int failures = 0;

  InitPrmAry();
  InitPrmEditBuf();

  /* Node 3 asks for parameter 10, short English text. */
  memset(&rx, 0, sizeof rx);
  memset(&tx, 0, sizeof tx);
  rx.bytes[1] = 0x80;
  rx.bytes[2] = 2;
  rx.bytes[3] = 0x93;
  rx.bytes[4] = 10;
  rx.bytes[5] = 0x00;
  PrHandler(&rx, &tx);
  failures += check("ReqPrm 10 from node 3", &tx, language, sizeof language);

  /* Node 5 stores 8 ("500ms") in parameter 12; the host answers SetPrm. */
  PrHApplnTrnsSetPrm(0, 0x80, 12, 8, &rx);
  rx.bytes[3] = 0x55;
  PrHandler(&rx, &tx); /* not answered here: SetPrm is the host's */
  PrHandlerSetParam(&rx, &tx);
  failures += check("SetPrm 12 from node 5", &tx, stored, sizeof stored);
  if (PrHApplnGetParameterDataMag(0, 12) != 500) {
    fprintf(stderr, "parameter 12 does not stand for 500\n");
    ++failures;
  }

  /* Node 3 asks to reset parameter 10; the host's default is 1. */
  PrHApplnTrnsReqRstDflt(0, 0x80, 10, &rx);
  rx.bytes[3] = 0xBB;
  PrHandlerReqRstDflt(default_value, &rx, &tx);
  failures += check("ReqRstDflt 10 from node 3", &tx, reset, sizeof reset);

  return failures == 0 ? 0 : 1;
}
