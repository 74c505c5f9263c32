// Every exported function of the library, both interfaces, as one-line
// adapters: prh.h works on the process-wide node g_node, prh_node.h on the
// caller's prh_node.
#include "appln/appln.h"
#include "line/line.h"
#include "node/instance.h"
#include "node/node_state.h"
#include "params/params.h"
#include "prh.h"
#include "prh_decode.h"
#include "prh_line.h"
#include "prh_node.h"
#include "prh_tables.h"
#include "telegram/decode.h"
#include "telegram/telegram.h"
#include "values/values.h"

using prh::g_node;

// The 1.0 entry points are defined here under their own names; code that
// includes prh_node.h reaches the _sized ones through these macros.
#undef prh_node_config_default
#undef prh_node_init

extern "C" {

/* ---- prh.h: receive side ------------------------------------------------ */

void PRH_CALL PrHandler(Telegram *rx, Telegram *tx) {
  if (rx && tx) prh::PrHandler(g_node, *rx, *tx);
}

void PRH_CALL PrHandlerSetParam(Telegram *rx, Telegram *tx) {
  if (rx && tx) prh::PrHandlerSetParam(g_node, *rx, *tx);
}

void PRH_CALL PrHandlerReqRstDflt(PrHDfltValFn dflt, Telegram *rx, Telegram *tx) {
  if (rx && tx) prh::PrHandlerReqRstDflt(g_node, dflt, *rx, *tx);
}

/* ---- prh.h: parameter store --------------------------------------------- */

void PRH_CALL InitPrmAry(void) { prh::InitPrmAry(prh::View(g_node)); }

void PRH_CALL PrHApplnInitPrmAry(const uint16_t *src) {
  prh::PrHApplnInitPrmAry(prh::View(g_node), src);
}

void PRH_CALL PrHApplnSavePrmAry(uint16_t *dst) { prh::PrHApplnSavePrmAry(prh::View(g_node), dst); }

void PRH_CALL InitPrmEditBuf(void) { prh::InitPrmEditBuf(g_node.prm); }

uint16_t PRH_CALL PrHApplnGetParameterDataMag(uint8_t channel, uint8_t prmNr) {
  return prh::PrHApplnGetParameterDataMag(prh::View(g_node), channel, prmNr);
}

uint8_t PRH_CALL PrHApplnCheckPrmEdtMode(uint8_t channel, uint8_t prmNr) {
  return prh::PrHApplnCheckPrmEdtMode(prh::View(g_node), channel, prmNr);
}

uint8_t PRH_CALL PrHApplnGetParamEditNum(uint8_t channel) {
  return prh::PrHApplnGetParamEditNum(g_node.prm, channel);
}

/* ---- prh.h: values ------------------------------------------------------ */

void PRH_CALL PrHApplnBroadcastVal(uint8_t channel, uint8_t valNr, Telegram *buf) {
  prh::PrHApplnBroadcastVal(prh::View(g_node), channel, valNr, buf);
}

void PRH_CALL PrHApplnGetValue(uint8_t channel, uint8_t valNr, Telegram *buf) {
  prh::PrHApplnGetValue(prh::View(g_node), channel, valNr, buf);
}

void PRH_CALL PrHApplnWriteValue(uint8_t channel, uint8_t valNr, uint16_t value, uint8_t status) {
  prh::PrHApplnWriteValue(prh::View(g_node), channel, valNr, value, status);
}

/* ---- prh.h: request builders -------------------------------------------- */

void PRH_CALL PrHApplnTrnsSetPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint16_t value,
                                 Telegram *buf) {
  prh::TrnsSetPrm(prh::View(g_node), channel, destMask, prmNr, value, buf);
}

void PRH_CALL PrHApplnTrnsSetDflt(uint8_t channel, uint8_t destMask, uint8_t group, Telegram *buf) {
  prh::TrnsSetDflt(prh::View(g_node), channel, destMask, group, buf);
}

void PRH_CALL PrHApplnTrnsReqVal(uint8_t channel, uint8_t destMask, uint8_t valNr, Telegram *buf) {
  prh::TrnsReqVal(prh::View(g_node), channel, destMask, valNr, buf);
}

void PRH_CALL PrHApplnTrnsDatSetReq(uint8_t channel, uint8_t destMask, uint8_t dataSet,
                                    uint16_t word, Telegram *buf) {
  prh::TrnsDatSetReq(prh::View(g_node), channel, destMask, dataSet, word, buf);
}

void PRH_CALL PrHApplnTrnsReqValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                    uint8_t txtSel, Telegram *buf) {
  prh::TrnsReqValPfl(prh::View(g_node), channel, destMask, valNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint8_t txtSel,
                                 Telegram *buf) {
  prh::TrnsReqPrm(prh::View(g_node), channel, destMask, prmNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqPrmPfl(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                    uint8_t txtSel, Telegram *buf) {
  prh::TrnsReqPrmPfl(prh::View(g_node), channel, destMask, prmNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqRstDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                     Telegram *buf) {
  prh::TrnsReqRstDflt(prh::View(g_node), channel, destMask, prmNr, buf);
}

// The second name of the ReqRstDflt builder. On ELF it is an alias of the
// same code; elsewhere a forwarder (the Windows DLLs' .def files map both
// export names to one function on 32-bit Windows).
#if defined(__ELF__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-attributes"  // the alias needs none of them
#endif
void PRH_CALL PrHApplnTrnsReqRstPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, Telegram *buf)
    __attribute__((alias("PrHApplnTrnsReqRstDflt")));
#else
void PRH_CALL PrHApplnTrnsReqRstPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                    Telegram *buf) {
  prh::TrnsReqRstDflt(prh::View(g_node), channel, destMask, prmNr, buf);
}
#endif

void PRH_CALL PrHApplnTrnsEdtPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint16_t value,
                                 Telegram *buf) {
  prh::TrnsEdtPrm(prh::View(g_node), channel, destMask, prmNr, value, buf);
}

void PRH_CALL PrHApplnTrnsEdtDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr, Telegram *buf) {
  prh::TrnsEdtDflt(prh::View(g_node), channel, destMask, prmNr, buf);
}

void PRH_CALL PrHApplnTrnsSetValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                    uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max,
                                    const char *unitTxt, const char *name, Telegram *buf) {
  prh::TrnsSetValPfl(prh::View(g_node), channel, destMask, valNr, txtSel, fmt, min, max, unitTxt,
                     name, buf);
}

void PRH_CALL PrHApplnTxDatSet(uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
                               Telegram *buf) {
  prh::TxDatSet(prh::View(g_node), channel, dataSet, ds, buf);
}

uint8_t PRH_CALL InitDatabase(Telegram *buf) { return prh::InitDatabase(buf); }

/* ---- prh_node.h: the node ----------------------------------------------- */

const char *PRH_CALL prh_strerror(int err) { return prh::StrError(err); }

// The 1.0 symbols keep the 1.0 struct: they never touch a later member.
void PRH_CALL prh_node_config_default(prh_node_config *cfg) {
  prh::ConfigDefault(cfg, prh::kConfigSize10);
}

int PRH_CALL prh_node_init(prh_node *node, const prh_node_config *cfg) {
  return prh::Init(node, cfg, prh::kConfigSize10);
}

void PRH_CALL prh_node_config_default_sized(prh_node_config *cfg, size_t size) {
  prh::ConfigDefault(cfg, size);
}

int PRH_CALL prh_node_init_sized(prh_node *node, const prh_node_config *cfg, size_t size) {
  return prh::Init(node, cfg, size);
}

int PRH_CALL prh_node_number(const prh_node *node) { return prh::NodeNumber(node); }

int PRH_CALL prh_node_receive(prh_node *node, const Telegram *rx, Telegram *tx) {
  return prh::NodeReceive(node, rx, tx);
}

int PRH_CALL prh_node_receive_many(prh_node *node, const Telegram *rx, size_t count, Telegram *tx,
                                   uint8_t *replied) {
  return prh::NodeReceiveMany(node, rx, count, tx, replied);
}

int PRH_CALL prh_node_save(const prh_node *node, uint16_t words[25]) {
  return prh::Save(node, words);
}

int PRH_CALL prh_node_load(prh_node *node, const uint16_t words[25]) {
  return prh::Load(node, words);
}

int PRH_CALL prh_node_param(const prh_node *node, unsigned prmNr, prh_param_state *out) {
  return prh::ParamState(node, prmNr, out);
}

int PRH_CALL prh_node_edit(const prh_node *node, prh_edit_state *out) {
  return prh::EditState(node, out);
}

int PRH_CALL prh_node_end_edit(prh_node *node) { return prh::EndEdit(node); }

/* ---- prh_node.h: values ------------------------------------------------- */

int PRH_CALL prh_node_value_write(prh_node *node, unsigned valNr, uint16_t value, uint8_t status) {
  return prh::ValueWrite(node, valNr, value, status);
}

int PRH_CALL prh_node_value_read(const prh_node *node, unsigned valNr, uint16_t *value,
                                 uint8_t *status) {
  return prh::ValueRead(node, valNr, value, status);
}

int PRH_CALL prh_node_value_broadcast(const prh_node *node, unsigned valNr, Telegram *out) {
  return prh::ValueBroadcast(node, valNr, out);
}

/* ---- prh_node.h: request builders (channel 0 of the node) ---------------- */

int PRH_CALL prh_node_build_set_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                    uint16_t value, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsSetPrm(p, 0, destMask, prmNr, value, o);
  });
}

int PRH_CALL prh_node_build_set_dflt(const prh_node *node, uint8_t destMask, uint8_t group,
                                     Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsSetDflt(p, 0, destMask, group, o);
  });
}

int PRH_CALL prh_node_build_req_val(const prh_node *node, uint8_t destMask, uint8_t valNr,
                                    Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsReqVal(p, 0, destMask, valNr, o);
  });
}

int PRH_CALL prh_node_build_dat_set_req(const prh_node *node, uint8_t destMask, uint8_t dataSet,
                                        uint16_t word, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsDatSetReq(p, 0, destMask, dataSet, word, o);
  });
}

int PRH_CALL prh_node_build_req_val_pfl(const prh_node *node, uint8_t destMask, uint8_t valNr,
                                        uint8_t txtSel, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsReqValPfl(p, 0, destMask, valNr, txtSel, o);
  });
}

int PRH_CALL prh_node_build_req_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                    uint8_t txtSel, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsReqPrm(p, 0, destMask, prmNr, txtSel, o);
  });
}

int PRH_CALL prh_node_build_req_prm_pfl(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                        uint8_t txtSel, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsReqPrmPfl(p, 0, destMask, prmNr, txtSel, o);
  });
}

int PRH_CALL prh_node_build_req_rst_dflt(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                         Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsReqRstDflt(p, 0, destMask, prmNr, o);
  });
}

int PRH_CALL prh_node_build_edt_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                    uint16_t value, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsEdtPrm(p, 0, destMask, prmNr, value, o);
  });
}

int PRH_CALL prh_node_build_edt_dflt(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                     Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsEdtDflt(p, 0, destMask, prmNr, o);
  });
}

int PRH_CALL prh_node_build_set_val_pfl(const prh_node *node, uint8_t destMask, uint8_t valNr,
                                        uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max,
                                        const char *unitTxt, const char *name, Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsSetValPflPadded(p, 0, destMask, valNr, txtSel, fmt, min, max, unitTxt, name,
                                    false, o);
  });
}

int PRH_CALL prh_node_build_set_val_pfl_ordered(const prh_node *node, uint8_t destMask,
                                                uint8_t valNr, uint8_t txtSel, uint8_t fmt,
                                                int16_t min, int16_t max, const char *unitTxt,
                                                const char *name, unsigned boundsOrder,
                                                Telegram *out) {
  if (boundsOrder != PRH_BOUNDS_LOW_FIRST && boundsOrder != PRH_BOUNDS_HIGH_FIRST) {
    const int err = prh::Build(node, out, [](const prh::Core &, Telegram *) { return true; });
    return err == PRH_OK ? PRH_ERANGE : err;
  }
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TrnsSetValPflPadded(p, 0, destMask, valNr, txtSel, fmt, min, max, unitTxt, name,
                                    boundsOrder == PRH_BOUNDS_HIGH_FIRST, o);
  });
}

int PRH_CALL prh_node_build_tx_dat_set(const prh_node *node, uint8_t dataSet, const DatSetDescr *ds,
                                       Telegram *out) {
  return prh::Build(node, out, [&](const prh::Core &p, Telegram *o) {
    return prh::TxDatSet(p, 0, dataSet, ds, o);
  });
}

/* ---- prh_node.h: introspection ------------------------------------------ */

int PRH_CALL prh_node_param_describe(const prh_node *node, unsigned prmNr, prh_param_info *out) {
  return prh::ParamDescribe(node, prmNr, out);
}

int PRH_CALL prh_value_describe(unsigned valNr, prh_value_info *out) {
  return prh::ValueDescribe(valNr, out);
}

int PRH_CALL prh_text_describe(unsigned txtNr, prh_text_info *out) {
  return prh::TextDescribe(txtNr, out);
}

int PRH_CALL prh_node_text(const prh_node *node, unsigned txtNr, uint8_t txtSel, char *out,
                           size_t size) {
  return prh::NodeText(node, txtNr, txtSel, out, size);
}

int PRH_CALL prh_node_unit(const prh_node *node, unsigned unitNr, prh_unit_info *out) {
  return prh::NodeUnit(node, unitNr, out);
}

int PRH_CALL prh_text_language(uint8_t txtSel) { return prh::TextLanguage(txtSel); }

int PRH_CALL prh_command_describe(unsigned code, prh_command_info *out) {
  return prh::CommandDescribe(code, out);
}

int PRH_CALL prh_command_by_name(const char *name, size_t len) {
  return prh::CommandByName(name, len);
}

/* ---- prh_decode.h: reading any telegram ---------------------------------- */

int PRH_CALL prh_decode(const Telegram *t, unsigned length, prh_decoded *out) {
  return prh::Decode(t, length, out);
}

int PRH_CALL prh_text_utf8(const uint8_t *text, unsigned len, char *out, size_t size) {
  return prh::TextUtf8(text, len, out, size);
}

int PRH_CALL prh_reply_matches(const Telegram *request, const Telegram *reply) {
  return prh::ReplyMatches(request, reply);
}

/* ---- prh_line.h: telegrams as lines of text ------------------------------ */

int PRH_CALL prh_line_parse(const char *text, size_t len, prh_line *out, char *message,
                            size_t size) {
  return prh::ParseLine(text, len, out, message, size);
}

int PRH_CALL prh_line_format(const Telegram *t, unsigned length, char *out, size_t size) {
  return prh::FormatLine(t, length, out, size);
}

/* ---- prh_tables.h -------------------------------------------------------- */

const prh_tables *PRH_CALL prh_tables_builtin(void) { return &prh::kBuiltinTables; }

int PRH_CALL prh_tables_check(const prh_tables *tables, char *why, size_t size) {
  if (!tables) return PRH_EINVAL;
  return prh::CheckTables(*tables, why, size);
}

int PRH_CALL prh_tables_check_all(const prh_tables *tables, prh_tables_problem_fn fn, void *user) {
  if (!tables) return PRH_EINVAL;
  return prh::CheckTablesAll(*tables, fn, user);
}

int PRH_CALL prh_tables_review(const prh_tables *tables, prh_tables_problem_fn fn, void *user) {
  if (!tables) return PRH_EINVAL;
  return prh::ReviewTables(*tables, fn, user);
}

size_t PRH_CALL prh_tables_buffer_size(const prh_tables *tables) {
  if (!tables || prh::CheckTables(*tables, nullptr, 0) != PRH_OK) return 0;
  return prh::BufferSize(*tables);
}

const prh_tables *PRH_CALL prh_node_tables(const prh_node *node) { return prh::NodeTables(node); }

}  // extern "C"
