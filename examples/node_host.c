/* A host application in C99 on the node instance API: two nodes of its own
 * with different numbers and passwords, the typical exchange, a store and a
 * reset whose default comes from the host's context through the callback,
 * and the receive loop of the README over a bus on which node 5 hears
 * telegrams for other nodes too. Exit status 0 when every reply matches. */
#include <stdio.h>
#include <string.h>

#include <prh_node.h>

struct host {
  const char *name;
  unsigned resets; /* how many ReqRstDflt this host answered */
};

/* The host's defaults for a reset: German for parameter 10, else what the
 * node itself has as default. */
static uint16_t PRH_CALL host_default(void *user, unsigned node, unsigned prmNr) {
  struct host *h = user;
  (void)node;
  ++h->resets;
  return prmNr == 10 ? 1 : 0;
}

static int check(const char *what, int got, int want_rc, const Telegram *tx,
                 const unsigned char *want, size_t n) {
  size_t i;
  if (got != want_rc) {
    fprintf(stderr, "%s: returned %d (%s), want %d\n", what, got,
            got < 0 ? prh_strerror(got) : "reply flag", want_rc);
    return 1;
  }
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

static void addressed(Telegram *t, uint8_t destMask, uint8_t len, uint8_t cmdNode, uint8_t b4,
                      uint8_t b5, uint8_t b6) {
  memset(t, 0, sizeof *t);
  t->bytes[1] = destMask;
  t->bytes[2] = len;
  t->bytes[3] = cmdNode;
  t->bytes[4] = b4;
  t->bytes[5] = b5;
  t->bytes[6] = b6;
}

static void request(Telegram *t, uint8_t len, uint8_t cmdNode, uint8_t b4, uint8_t b5, uint8_t b6) {
  addressed(t, 0x80, len, cmdNode, b4, b5, b6);
}

/* The bus as this example has it: a fixed list of telegrams in, the
 * replies counted out. Node 3 asks node 7, node 6 and node 5 for parameter
 * 0, stores parameter 12 on node 6 and resets every group of node 6. */
static const uint8_t bus_in[][6] = {
    {0x80, 2, 0x93, 0, 0, 0},  {0x40, 2, 0x93, 0, 0, 0},    {0x20, 2, 0x93, 0, 0, 0},
    {0x40, 3, 0x53, 12, 0, 9}, {0x40, 1, 0x7B, 0x1E, 0, 0}, {0x20, 2, 0x93, 12, 0, 0},
};
static size_t bus_next;
static unsigned bus_sent;
static uint8_t bus_last[8];

static int receive(Telegram *rx) {
  const uint8_t *b;
  if (bus_next == sizeof bus_in / sizeof bus_in[0]) return 0;
  b = bus_in[bus_next++];
  addressed(rx, b[0], b[1], b[2], b[3], b[4], b[5]);
  return 1;
}

static void send(const Telegram *tx) {
  ++bus_sent;
  memcpy(bus_last, tx->bytes, sizeof bus_last);
}

int main(void) {
  static const unsigned char language[] = {0x08, 17,   0x17, 0x0A, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 11,   'E',  'n',  'g',  'l',
                                           'i',  's',  'h',  ' ',  ' ',  ' '};
  static const unsigned char reset[] = {0x08, 17,  0x17, 0x0A, 0x00, 0x01, 0x00, 0x01, 0x80, 11,
                                        'D',  'e', 'u',  't',  's',  'c',  'h',  ' ',  ' ',  ' '};
  static const unsigned char password_b[] = {0x08, 7, 0x15, 21, 0x1C, 0x85, 0x1C, 0x85, 0, 0};
  struct host host = {"bench", 0};
  prh_node a, b;
  prh_node_config cfg;
  uint16_t words[PRH_PARAM_COUNT];
  Telegram rx, tx;
  int failures = 0;

  prh_node_config_default(&cfg);
  cfg.on_reset_default = host_default;
  cfg.user = &host;
  if (prh_node_init(&a, &cfg) != PRH_OK) return 1;
  cfg.passwords[3] = 7301; /* parameter 21's default on node b only */
  cfg.on_reset_default = NULL;
  cfg.node_number = 5; /* node b is node 5 */
  if (prh_node_init(&b, &cfg) != PRH_OK) return 1;

  /* Node 3 asks for parameter 10, short English text. */
  request(&rx, 2, 0x93, 10, 0x00, 0);
  memset(&tx, 0, sizeof tx);
  failures += check("a: ReqPrm 10 from node 3", prh_node_receive(&a, &rx, &tx), 1, &tx, language,
                    sizeof language);

  /* A reset of parameter 10 takes the host's default through its context. */
  request(&rx, 1, 0xBB, 10, 0, 0);
  failures += check("a: ReqRstDflt 10 from node 3", prh_node_receive(&a, &rx, &tx), 1, &tx, reset,
                    sizeof reset);
  if (host.resets != 1) {
    fprintf(stderr, "the callback ran %u times\n", host.resets);
    ++failures;
  }

  /* Node b reads its own password default, as node 5. */
  addressed(&rx, 0x20, 2, 0x93, 21, 0x00, 0);
  failures += check("b: ReqPrm 21 from node 3", prh_node_receive(&b, &rx, &tx), 1, &tx, password_b,
                    sizeof password_b);

  /* A BroadcastVal is stored or ignored: nothing to send. */
  request(&rx, 4, 0x07, 1, 0x12, 0x34);
  if (prh_node_receive(&a, &rx, &tx) != 0) {
    fprintf(stderr, "a BroadcastVal asked for a reply\n");
    ++failures;
  }

  /* The receive loop: node b answers what is addressed to it and nothing
   * else - two ReqPrm of the six telegrams; node 6's store and reset leave
   * it alone. */
  {
    prh_node node;
    prh_node_config_default(&cfg);
    cfg.node_number = 5;
    if (prh_node_init(&node, &cfg) != PRH_OK) return 1;
    while (receive(&rx))
      if (prh_node_receive(&node, &rx, &tx) == 1) send(&tx);
    prh_node_save(&node, words);
    if (bus_sent != 2 || bus_last[3] != 0x15 || words[12] != 5 || prh_node_number(&node) != 5) {
      fprintf(stderr, "receive loop: %u replies, last from 0x%02X, parameter 12 = %u\n", bus_sent,
              bus_last[3], words[12]);
      ++failures;
    } else {
      printf("receive loop: ok\n");
    }
  }
  return failures == 0 ? 0 : 1;
}
