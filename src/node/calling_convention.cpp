// On 32-bit Windows a host finds each export by its __stdcall name and calls
// it (and passes the reset callback) with that convention. A declaration that
// lost PRH_CALL would still link against a matching definition, so the types
// are pinned here, where the compiler sees them.
#include "prh.h"
#include "prh_decode.h"
#include "prh_line.h"
#include "prh_node.h"
#include "prh_tables.h"

#if defined(_WIN32) && !defined(_WIN64)
#include <type_traits>

#define PRH_EXPECT_TYPE(fn, type) \
  static_assert(std::is_same<decltype(&fn), type>::value, #fn " must be __stdcall")

using U8 = uint8_t;
using U16 = uint16_t;
using I16 = int16_t;
using Tg = Telegram *;

static_assert(std::is_same<PrHDfltValFn, uint16_t(__stdcall *)(unsigned, unsigned)>::value,
              "the reset callback must be __stdcall");
PRH_EXPECT_TYPE(PrHandler, void(__stdcall *)(Tg, Tg));
PRH_EXPECT_TYPE(PrHandlerSetParam, void(__stdcall *)(Tg, Tg));
PRH_EXPECT_TYPE(PrHandlerReqRstDflt, void(__stdcall *)(PrHDfltValFn, Tg, Tg));
PRH_EXPECT_TYPE(InitPrmAry, void(__stdcall *)(void));
PRH_EXPECT_TYPE(PrHApplnInitPrmAry, void(__stdcall *)(const uint16_t *));
PRH_EXPECT_TYPE(PrHApplnSavePrmAry, void(__stdcall *)(uint16_t *));
PRH_EXPECT_TYPE(InitPrmEditBuf, void(__stdcall *)(void));
PRH_EXPECT_TYPE(PrHApplnGetParameterDataMag, U16(__stdcall *)(U8, U8));
PRH_EXPECT_TYPE(PrHApplnCheckPrmEdtMode, U8(__stdcall *)(U8, U8));
PRH_EXPECT_TYPE(PrHApplnGetParamEditNum, U8(__stdcall *)(U8));
PRH_EXPECT_TYPE(PrHApplnBroadcastVal, void(__stdcall *)(U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnGetValue, void(__stdcall *)(U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnWriteValue, void(__stdcall *)(U8, U8, U16, U8));
PRH_EXPECT_TYPE(PrHApplnTrnsSetPrm, void(__stdcall *)(U8, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsSetDflt, void(__stdcall *)(U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqVal, void(__stdcall *)(U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsDatSetReq, void(__stdcall *)(U8, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqValPfl, void(__stdcall *)(U8, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqPrm, void(__stdcall *)(U8, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqPrmPfl, void(__stdcall *)(U8, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqRstDflt, void(__stdcall *)(U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsReqRstPrm, void(__stdcall *)(U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsEdtPrm, void(__stdcall *)(U8, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsEdtDflt, void(__stdcall *)(U8, U8, U8, Tg));
PRH_EXPECT_TYPE(PrHApplnTrnsSetValPfl,
                void(__stdcall *)(U8, U8, U8, U8, U8, I16, I16, const char *, const char *, Tg));
PRH_EXPECT_TYPE(PrHApplnTxDatSet, void(__stdcall *)(U8, U8, const DatSetDescr *, Tg));
PRH_EXPECT_TYPE(InitDatabase, U8(__stdcall *)(Tg));

// The node instance API: the same convention, plain export names.
using Node = prh_node *;
using CNode = const prh_node *;
using CTg = const Telegram *;
static_assert(
    std::is_same<prh_reset_default_fn, uint16_t(__stdcall *)(void *, unsigned, unsigned)>::value,
    "the node's reset callback must be __stdcall");
PRH_EXPECT_TYPE(prh_strerror, const char *(__stdcall *)(int));
PRH_EXPECT_TYPE(prh_node_config_default, void(__stdcall *)(prh_node_config *));
PRH_EXPECT_TYPE(prh_node_init, int(__stdcall *)(Node, const prh_node_config *));
PRH_EXPECT_TYPE(prh_node_config_default_sized, void(__stdcall *)(prh_node_config *, size_t));
PRH_EXPECT_TYPE(prh_node_init_sized, int(__stdcall *)(Node, const prh_node_config *, size_t));
PRH_EXPECT_TYPE(prh_node_number, int(__stdcall *)(CNode));
PRH_EXPECT_TYPE(prh_node_receive, int(__stdcall *)(Node, CTg, Tg));
PRH_EXPECT_TYPE(prh_node_receive_many, int(__stdcall *)(Node, CTg, size_t, Tg, U8 *));
PRH_EXPECT_TYPE(prh_node_save, int(__stdcall *)(CNode, uint16_t *));
PRH_EXPECT_TYPE(prh_node_load, int(__stdcall *)(Node, const uint16_t *));
PRH_EXPECT_TYPE(prh_node_param, int(__stdcall *)(CNode, unsigned, prh_param_state *));
PRH_EXPECT_TYPE(prh_node_edit, int(__stdcall *)(CNode, prh_edit_state *));
PRH_EXPECT_TYPE(prh_node_end_edit, int(__stdcall *)(Node));
PRH_EXPECT_TYPE(prh_node_value_write, int(__stdcall *)(Node, unsigned, U16, U8));
PRH_EXPECT_TYPE(prh_node_value_read, int(__stdcall *)(CNode, unsigned, U16 *, U8 *));
PRH_EXPECT_TYPE(prh_node_value_broadcast, int(__stdcall *)(CNode, unsigned, Tg));
PRH_EXPECT_TYPE(prh_node_build_set_prm, int(__stdcall *)(CNode, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(prh_node_build_set_dflt, int(__stdcall *)(CNode, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_req_val, int(__stdcall *)(CNode, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_dat_set_req, int(__stdcall *)(CNode, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(prh_node_build_req_val_pfl, int(__stdcall *)(CNode, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_req_prm, int(__stdcall *)(CNode, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_req_prm_pfl, int(__stdcall *)(CNode, U8, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_req_rst_dflt, int(__stdcall *)(CNode, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_edt_prm, int(__stdcall *)(CNode, U8, U8, U16, Tg));
PRH_EXPECT_TYPE(prh_node_build_edt_dflt, int(__stdcall *)(CNode, U8, U8, Tg));
PRH_EXPECT_TYPE(prh_node_build_set_val_pfl,
                int(__stdcall *)(CNode, U8, U8, U8, U8, I16, I16, const char *, const char *, Tg));
PRH_EXPECT_TYPE(prh_node_build_set_val_pfl_ordered,
                int(__stdcall *)(CNode, U8, U8, U8, U8, I16, I16, const char *, const char *,
                                 unsigned, Tg));
PRH_EXPECT_TYPE(prh_node_build_tx_dat_set, int(__stdcall *)(CNode, U8, const DatSetDescr *, Tg));
PRH_EXPECT_TYPE(prh_node_param_describe, int(__stdcall *)(CNode, unsigned, prh_param_info *));
PRH_EXPECT_TYPE(prh_value_describe, int(__stdcall *)(unsigned, prh_value_info *));
PRH_EXPECT_TYPE(prh_text_describe, int(__stdcall *)(unsigned, prh_text_info *));
PRH_EXPECT_TYPE(prh_node_text, int(__stdcall *)(CNode, unsigned, U8, char *, size_t));
PRH_EXPECT_TYPE(prh_node_unit, int(__stdcall *)(CNode, unsigned, prh_unit_info *));
PRH_EXPECT_TYPE(prh_text_language, int(__stdcall *)(U8));
PRH_EXPECT_TYPE(prh_command_describe, int(__stdcall *)(unsigned, prh_command_info *));
PRH_EXPECT_TYPE(prh_command_by_name, int(__stdcall *)(const char *, size_t));
PRH_EXPECT_TYPE(prh_decode, int(__stdcall *)(CTg, unsigned, prh_decoded *));
PRH_EXPECT_TYPE(prh_text_utf8, int(__stdcall *)(const U8 *, unsigned, char *, size_t));
PRH_EXPECT_TYPE(prh_reply_matches, int(__stdcall *)(CTg, CTg));
PRH_EXPECT_TYPE(prh_line_parse, int(__stdcall *)(const char *, size_t, prh_line *, char *, size_t));
PRH_EXPECT_TYPE(prh_line_format, int(__stdcall *)(CTg, unsigned, char *, size_t));
static_assert(std::is_same<prh_tables_problem_fn, void(__stdcall *)(void *, const char *)>::value,
              "the tables' problem callback must be __stdcall");
PRH_EXPECT_TYPE(prh_tables_review,
                int(__stdcall *)(const prh_tables *, prh_tables_problem_fn, void *));
#endif
