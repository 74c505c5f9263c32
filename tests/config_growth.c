/* A host built against the 1.0 prh_node.h, run against this library: its
 * own copy of the 1.0 prh_node_config, placed so that the struct's last byte
 * is the last byte before a page that cannot be touched. Every call that
 * takes the struct must stay inside it; a byte past its end faults.
 * Exit status 0 when every check holds. */
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <prh.h> /* Telegram, PRH_API, PRH_CALL; not prh_node.h: the 1.0 copy below */

typedef uint16_t(PRH_CALL *reset_fn10)(void *user, unsigned node, unsigned prmNr);
typedef struct config10 { /* prh_node_config as the 1.0 header had it */
  uint16_t passwords[4];
  reset_fn10 on_reset_default;
  void *user;
} config10;
typedef struct node10 {
  union {
    unsigned char bytes[4096];
    void *align_ptr;
    uint64_t align_u64;
    double align_double;
  } opaque;
} node10;

PRH_API void PRH_CALL prh_node_config_default(config10 *cfg);
PRH_API int PRH_CALL prh_node_init(node10 *node, const config10 *cfg);
PRH_API int PRH_CALL prh_node_receive(node10 *node, const Telegram *rx, Telegram *tx);
/* The 1.1 entry points, called with the 1.0 size as a binding would. */
PRH_API void PRH_CALL prh_node_config_default_sized(config10 *cfg, size_t size);
PRH_API int PRH_CALL prh_node_init_sized(node10 *node, const config10 *cfg, size_t size);

static int failures;

static void expect(int ok, const char *what) {
  printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  failures += !ok;
}

static uint16_t PRH_CALL twelve(void *user, unsigned node, unsigned prmNr) {
  (void)user;
  (void)node;
  (void)prmNr;
  return 12;
}

/* ReqPrm of parameter p from node 3 to mask; the reply's sender and value. */
static int ask(node10 *node, uint8_t mask, uint8_t cmd, uint8_t p, unsigned *sender,
               unsigned *value) {
  Telegram rx, tx;
  int r;
  memset(&rx, 0, sizeof rx);
  memset(&tx, 0, sizeof tx);
  rx.bytes[1] = mask;
  rx.bytes[2] = 2;
  rx.bytes[3] = cmd;
  rx.bytes[4] = p;
  r = prh_node_receive(node, &rx, &tx);
  *sender = tx.bytes[3] & 7u;
  *value = (unsigned)tx.bytes[5] << 8 | tx.bytes[6];
  return r;
}

int main(void) {
  const long page = sysconf(_SC_PAGESIZE);
  unsigned char *mem =
      mmap(NULL, (size_t)page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  config10 *cfg;
  static node10 node;
  unsigned sender = 0, value = 0;
  if (mem == MAP_FAILED || mprotect(mem + page, (size_t)page, PROT_NONE) != 0) {
    perror("mmap");
    return 2;
  }
  /* The struct ends where the guard page begins. */
  cfg = (config10 *)(void *)(mem + page - sizeof(config10));

  memset(cfg, 0xEE, sizeof *cfg);
  prh_node_config_default(cfg);
  expect(cfg->on_reset_default == NULL && cfg->user == NULL && cfg->passwords[0] <= 9999,
         "1.0 prh_node_config_default fills the 1.0 members");
  cfg->passwords[1] = 4321;
  cfg->on_reset_default = twelve;
  expect(prh_node_init(&node, cfg) == 0, "1.0 prh_node_init takes the 1.0 struct");
  expect(ask(&node, 0x80, 0x93, 19, &sender, &value) == 1 && sender == 7 && value == 4321,
         "the node is node 7 with the configured password");
  expect(ask(&node, 0x80, 0xBB, 10, &sender, &value) == 1 && value == 12,
         "the reset callback of the 1.0 struct is used");
  expect(ask(&node, 0x40, 0x93, 19, &sender, &value) == 1,
         "a telegram for node 6 is still answered: a 1.0 host filters itself");

  memset(cfg, 0xEE, sizeof *cfg);
  prh_node_config_default_sized(cfg, sizeof *cfg);
  expect(cfg->on_reset_default == NULL && cfg->passwords[0] <= 9999,
         "prh_node_config_default_sized with the 1.0 size");
  expect(prh_node_init_sized(&node, cfg, sizeof *cfg) == 0,
         "prh_node_init_sized with the 1.0 size");
  expect(ask(&node, 0x80, 0x93, 0, &sender, &value) == 1 && value == 7, "and answers as node 7");
  expect(ask(&node, 0x40, 0x93, 0, &sender, &value) == 1,
         "and hears every telegram, as a struct without accept_all always did");
  expect(prh_node_init_sized(&node, cfg, sizeof *cfg - 1) == -1,
         "a size below the 1.0 struct is PRH_EINVAL");
  return failures == 0 ? 0 : 1;
}
