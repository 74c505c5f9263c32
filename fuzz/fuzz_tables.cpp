// Nodes on random tables: the input describes the tables (counts, entries,
// roles) and then a run of telegrams. Tables that the check refuses are
// refused by prh_node_init too, which leaves the storage alone; on tables it
// takes, every telegram is answered within the tables and the caller's
// buffer (both allocated to their exact size, so AddressSanitizer sees any
// access past them), every reply within its record, and the caller's tables
// never change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prh_node.h"
#include "prh_tables.h"

namespace {

void Check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_tables: %s\n", what);
  std::abort();
}

// The input as a stream of bytes, 0 once it runs out.
struct Input {
  const uint8_t *data;
  size_t size, at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  bool More() const { return at < size; }
};

// A number below n most of the time, else any byte: the check must catch
// the rest.
uint8_t Ref(Input &in, unsigned n, bool exact) {
  const uint8_t b = in.Byte();
  if (!exact) return b;
  if (b == 0xFF) return 0xFF;  // "none", where a field takes it
  return n ? static_cast<uint8_t>(b % n) : 0;
}

template <class T>
T *Exact(size_t n) {
  // Exactly n entries on the heap, so that one past them is outside; zeroed,
  // so that the padding of a unit descriptor compares as written.
  return n ? static_cast<T *>(std::calloc(n, sizeof(T))) : nullptr;
}

void PRH_CALL CountFinding(void *user, const char *) { ++*static_cast<int *>(user); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  const uint8_t shape = in.Byte();
  const bool exact = (shape & 0x80) == 0;  // mostly tables that pass
  const unsigned P = 1 + in.Byte() % ((shape & 1) ? 255 : 40), V = in.Byte() % 12,
                 T = 1 + in.Byte() % ((shape & 2) ? 300 : 50), U = 1 + in.Byte() % 10;
  auto *params = Exact<prh_param_descr>(P);
  auto *values = Exact<prh_value_descr>(V);
  auto *texts = Exact<prh_text_rec>(T);
  auto *units = Exact<prh_unit_descr>(U);
  for (unsigned n = 0; n < P; ++n) {
    prh_param_descr &d = params[n];
    d.ident = in.Word();
    d.txtNr = exact ? static_cast<uint16_t>(in.Word() % T) : in.Word();
    d.flags = in.Byte();
    d.min = exact ? static_cast<uint16_t>(in.Byte() % T) : in.Word();
    d.max = exact ? static_cast<uint16_t>(d.min + in.Byte() % (T - d.min)) : in.Word();
    d.dflt = in.Word();
    d.attrA = in.Byte();
    d.attrB = in.Byte();
    d.unitPrmNr = Ref(in, P, exact);
  }
  for (unsigned v = 0; v < V; ++v) {
    prh_value_descr &d = values[v];
    d.ident = in.Word();
    d.txtNr = exact ? static_cast<uint16_t>(in.Word() % T) : in.Word();
    d.attrA = in.Byte();
    d.attrB = in.Byte();
    d.srcNodePrmNr = Ref(in, P, exact);
    d.srcValPrmNr = Ref(in, P, exact);
    d.slot = exact ? static_cast<uint8_t>(in.Byte() % V) : in.Byte();
    d.unitPrmNr = Ref(in, P, exact);
  }
  for (unsigned t = 0; t < T; ++t) {
    prh_text_rec &r = texts[t];
    std::memset(&r, 0, sizeof r);
    const uint8_t fill = in.Byte();
    for (unsigned c = 0; c < 2; ++c) {
      std::memset(r.shortTxt[c], fill | 0x20, 10);
      std::memset(r.longTxt[c], fill | 0x40, 24);
    }
    r.numMeaning = static_cast<int32_t>(in.Word() << 16 | in.Word());
    r.unit = exact ? static_cast<uint8_t>(in.Byte() % U) : in.Byte();
  }
  for (unsigned u = 0; u < U; ++u) {
    units[u] = {in.Byte(),
                static_cast<int16_t>(in.Word()),
                static_cast<int16_t>(in.Word()),
                {'a', 'b', 'c', 'd', 'e'}};
  }
  const prh_tables tables = {params,
                             static_cast<uint16_t>(P),
                             values,
                             static_cast<uint16_t>(V),
                             texts,
                             static_cast<uint16_t>(T),
                             units,
                             static_cast<uint16_t>(U),
                             Ref(in, P, exact),
                             Ref(in, P, true),
                             exact ? static_cast<uint16_t>(in.Byte() % T) : in.Word(),
                             static_cast<uint8_t>(P >= 4 && exact ? in.Byte() % (P - 3) : 0xFF)};
  // A copy of what the caller owns, to see that nothing writes to it.
  const std::vector<prh_param_descr> params0(params, params + P);
  const std::vector<prh_text_rec> texts0(texts, texts + T);
  const std::vector<prh_unit_descr> units0(units, units + U);

  char why[160];
  const bool sound = prh_tables_check(&tables, why, sizeof why) == PRH_OK;
  // The review reads only tables the check takes, and counts what it reports.
  int findings = 0;
  const int reviewed = prh_tables_review(&tables, CountFinding, &findings);
  Check(sound ? reviewed == findings : reviewed == PRH_ETABLES && findings == 0,
        "the review's count disagrees with the check or with its reports");
  const size_t bufSize = prh_tables_buffer_size(&tables);
  auto *buffer = static_cast<unsigned char *>(bufSize ? std::malloc(bufSize) : nullptr);
  prh_node node;
  std::memset(&node, 0xEE, sizeof node);
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.tables = &tables;
  cfg.buffer = buffer;
  cfg.buffer_size = bufSize;
  cfg.accept_all = in.Byte() & 1;
  const int init = prh_node_init(&node, &cfg);
  if (!sound) {
    Check(init == PRH_ETABLES, "tables the check refuses were taken");
    Check(bufSize == 0, "a buffer size for tables the check refuses");
    Check(node.opaque.bytes[0] == 0xEE && node.opaque.bytes[4095] == 0xEE,
          "a refused set-up changed the node");
  } else {
    Check(init == PRH_OK, "tables the check takes were refused");
    Check(prh_node_tables(&node) == &tables, "the node answers from other tables");
    static const uint8_t kCodes[] = {0x00, 0x48, 0x50, 0x78, 0x80, 0x88, 0x90,
                                     0x98, 0xB8, 0xD0, 0xF8, 0x08, 0x28};
    while (in.More()) {
      Telegram rx, tx;
      for (uint8_t &b : rx.bytes) b = in.Byte();
      rx.bytes[3] = static_cast<uint8_t>(kCodes[rx.bytes[3] % sizeof kCodes] | (rx.bytes[3] & 7));
      std::memset(tx.bytes, 0xA5, sizeof tx.bytes);
      const int r = prh_node_receive(&node, &rx, &tx);
      Check(r == 0 || r == 1, "receive failed on a node set up");
      if (r == 1) {
        Check(tx.bytes[2] <= 46, "a reply longer than a record");
        for (unsigned i = 4u + tx.bytes[2]; i < sizeof tx.bytes; ++i)
          Check(tx.bytes[i] == 0xA5, "a reply wrote past its payload");
        Check(tx.bytes[0] == 0xA5, "a reply wrote byte 0");
      } else {
        for (uint8_t b : tx.bytes) Check(b == 0xA5, "no reply, yet tx was written");
      }
      prh_edit_state e;
      Check(prh_node_edit(&node, &e) == PRH_OK, "edit record");
      Check(e.prm_nr == PRH_NO_PARAM || e.prm_nr < P, "the edit names no parameter");
    }
    std::vector<uint16_t> words(P + 1, 0x5A5A);
    Check(prh_node_save(&node, words.data()) == PRH_OK, "save");
    Check(words[P] == 0x5A5A, "save wrote past the parameters");
    for (unsigned v = 0; v < V; ++v) {
      Telegram b;
      Check(prh_node_value_broadcast(&node, v, &b) == PRH_OK, "broadcast of a value it has");
    }
    char text[32];
    for (unsigned t = 0; t < T; ++t)
      Check(prh_node_text(&node, t, 0x81, text, sizeof text) == 24, "a text it has");
  }
  Check(std::memcmp(params0.data(), params, P * sizeof *params) == 0 &&
            std::memcmp(texts0.data(), texts, T * sizeof *texts) == 0 &&
            std::memcmp(units0.data(), units, U * sizeof *units) == 0,
        "the caller's tables changed");
  std::free(buffer);
  std::free(params);
  std::free(values);
  std::free(texts);
  std::free(units);
  return 0;
}
