// On 32-bit Windows a host finds each export by its __stdcall name and calls
// it (and passes the reset callback) with that convention. A declaration that
// lost PRH_CALL would still link against a matching definition, so the types
// are pinned here, where the compiler sees them.
#include "prh.h"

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
#endif
