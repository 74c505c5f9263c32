/*
 * prh.h - parameter handler of one bus node, plain C interface.
 *
 * The library answers the telegrams that the host application receives from
 * the device bus (50-byte records, nodes 0..7) and builds the host's own
 * request telegrams. It does no I/O: the host hands in every received record
 * and sends whatever reply the library wrote into its transmit record.
 *
 * This header works on one process-wide node. prh_node.h has the same node
 * as a value the host owns (several per process, one per thread, a context
 * pointer for the reset callback, passwords at run time, introspection).
 *
 * Order of calls:
 *   1. At start-up: InitPrmAry() (the defaults), or PrHApplnInitPrmAry()
 *      with a saved array, then InitPrmEditBuf(). Until InitPrmEditBuf,
 *      parameter 0 counts as under edit with pending value 0.
 *   2. For every received telegram, whatever its code: PrHandler(rx, tx).
 *      It latches the node number that replies carry as sender. For SetPrm
 *      (code 0x50) call PrHandlerSetParam(rx, tx) after it, for ReqRstDflt
 *      (0xB8) PrHandlerReqRstDflt(callback, rx, tx): called alone they answer
 *      with the node number of the previous PrHandler call (0 before the
 *      first one).
 *   3. Send tx only when a reply was written: after ReqPrm, ReqPrmPfl,
 *      EdtPrm, EdtDflt, ReqVal, ReqValPfl and SetValPfl (PrHandler), and
 *      after PrHandlerSetParam and PrHandlerReqRstDflt with a callback. For
 *      every other code tx is left as it was.
 *
 * Not thread-safe: the host calls this interface from one thread at a time.
 * The library keeps no pointer beyond a call, allocates nothing and never
 * reads or writes outside a 50-byte record or its tables. A NULL pointer
 * argument makes a call do nothing.
 *
 * Numbers that name nothing this node has (parameters 25 and up, values 4
 * and up) change no state and get the null reply of their command, the
 * number echoed in byte 4:
 *   PrmRpl     PayloadLen 7: bytes 5..10 zero (no text).
 *   PrmPflRpl  PayloadLen 21: bytes 5..16 zero, 17..21 five spaces (the
 *              blank unit), 22..24 zero (no name).
 *   BroadcastVal (reply to ReqVal)  PayloadLen 4: bytes 5..7 zero.
 *   ValPflRpl  PayloadLen 18: bytes 5..6 zero, 7..8 0xFF 0xFF (no source),
 *              9..13 zero, 14..18 five spaces, 19..21 zero (no name).
 *
 * Channels: the application-side calls take a channel 0..7 and a buf that
 * is an array of records; channel k is buf[k], so buf must hold k + 1
 * records. Every channel addresses the same parameters and values; only
 * channel 0 has the edit record. A channel of 8 or more writes nothing.
 *
 * Wire rules: 16-bit payload fields are high byte first (one exception:
 * the bounds that PrHApplnTrnsSetValPfl writes); texts are Windows-1252
 * bytes without terminator.
 */
#ifndef PRH_H
#define PRH_H

#include <stdint.h>

#include "prh_version.h" /* PRH_VERSION_MAJOR, _MINOR, _PATCH, _STRING */

#ifdef __cplusplus
extern "C" {
#endif

/* PRH_CALL: calling convention of every export and of the callback
 * (__stdcall on 32-bit Windows, the platform default elsewhere). */
#if defined(_WIN32) && !defined(_WIN64)
#define PRH_CALL __stdcall
#else
#define PRH_CALL
#endif

/* PRH_API: export/import marker. PRH_BUILDING_DLL while building the Windows
 * DLL (which exports through a .def file), PRH_BUILDING while building an ELF
 * library, PRH_STATIC when linking the static library. */
#if defined(_WIN32)
#if defined(PRH_BUILDING_DLL) || defined(PRH_STATIC)
#define PRH_API
#else
#define PRH_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PRH_API __attribute__((visibility("default")))
#else
#define PRH_API
#endif

/* ---- Records ----------------------------------------------------------- */

/** One telegram: [0] left to the application, [1] DestMask (bit n = node n),
 *  [2] PayloadLen (0..46), [3] CmdNode (code in bits 3..7, sender in 0..2),
 *  [4..49] payload. A TelegramBuf is an array of these, channel k = index k. */
typedef struct Telegram {
  uint8_t bytes[50];
} Telegram;

/* Compile-time check that works in C99 as well as C++. */
typedef char prh_telegram_is_50_bytes[(sizeof(Telegram) == 50) ? 1 : -1];

/** The data set that PrHApplnTxDatSet sends. Owned by the caller, read only
 *  during the call. */
typedef struct DatSetDescr {
  const uint8_t *data; /**< `length` data bytes */
  uint16_t length;     /**< number of data bytes; more than 37 are cut to 37 */
  uint8_t hdr[4];      /**< copied ahead of the data */
  uint8_t destNode;    /**< destination node 0..7; above 7 gives DestMask 0 */
} DatSetDescr;

/** Host callback of PrHandlerReqRstDflt: gets the requesting node (0..7) and
 *  the parameter number, returns the default that becomes the pending value. */
typedef uint16_t(PRH_CALL *PrHDfltValFn)(unsigned node, unsigned prmNr);

/* ---- Receive side ------------------------------------------------------ */

/** Handles one received telegram. Latches the node number (parameter 0) for
 *  replies, then answers by command code: ReqPrm, ReqPrmPfl, EdtPrm, EdtDflt,
 *  ReqVal, ReqValPfl and SetValPfl write a reply into *tx addressed to the
 *  sender alone; BroadcastVal and SetDflt change state and leave *tx as it
 *  was; every other code (SetPrm and ReqRstDflt included) is ignored.
 *  Byte 5 of *rx may be overwritten (edit requests). Byte 0 of both records
 *  is never touched, nor any byte behind the reply's payload. */
PRH_API void PRH_CALL PrHandler(Telegram *rx, Telegram *tx);

/** Answers a received SetPrm: stores the value of parameter rx[4] (high byte
 *  rx[5], low byte rx[6]), ends any edit, writes the parameter reply into *tx
 *  and overwrites rx[5] with the last ReqPrm text selector. A parameter number
 *  of 25 or more changes nothing and gets the null reply. Call PrHandler with
 *  the same telegram first: the reply's sender is the number it latched. */
PRH_API void PRH_CALL PrHandlerSetParam(Telegram *rx, Telegram *tx);

/** Answers a received ReqRstDflt: calls `dflt` once with the sender and
 *  parameter rx[4] before any state changes; its result becomes the pending
 *  edit value. Writes the parameter reply into *tx and overwrites rx[5]. A
 *  parameter number of 25 or more calls nothing, changes nothing and gets the
 *  null reply. dflt NULL: nothing happens and tx is left as it was. Call
 *  PrHandler with the same telegram first, as for PrHandlerSetParam. */
PRH_API void PRH_CALL PrHandlerReqRstDflt(PrHDfltValFn dflt, Telegram *rx, Telegram *tx);

/* ---- Parameter store --------------------------------------------------- */

/** Loads the 25 defaults, on the first call only; later calls do nothing.
 *  PrHApplnInitPrmAry does not count as that first call: InitPrmAry after it
 *  replaces the loaded array with the defaults, so call InitPrmAry first or
 *  not at all. */
PRH_API void PRH_CALL InitPrmAry(void);

/** Copies 25 words (host byte order) into the parameter array, unchecked
 *  (values are not compared with the parameters' ranges). */
PRH_API void PRH_CALL PrHApplnInitPrmAry(const uint16_t *src);

/** Copies the 25 words of the parameter array into dst. */
PRH_API void PRH_CALL PrHApplnSavePrmAry(uint16_t *dst);

/** Ends any edit: no parameter is under edit afterwards. Until the first call
 *  parameter 0 counts as under edit with pending value 0. */
PRH_API void PRH_CALL InitPrmEditBuf(void);

/** The number a parameter stands for: its effective value (the pending value
 *  while under edit), replaced by the text's numeric meaning for parameters
 *  whose value is a text number. 0 for channel >= 8 or prmNr >= 25. Channels
 *  1..7 have no edit record and report the stored value. */
PRH_API uint16_t PRH_CALL PrHApplnGetParameterDataMag(uint8_t channel, uint8_t prmNr);

/** 1 when prmNr is the parameter under edit (channel 0 only), else 0. */
PRH_API uint8_t PRH_CALL PrHApplnCheckPrmEdtMode(uint8_t channel, uint8_t prmNr);

/** The parameter under edit, 0xFF for none (and for channels other than 0). */
PRH_API uint8_t PRH_CALL PrHApplnGetParamEditNum(uint8_t channel);

/* ---- Values ------------------------------------------------------------ */

/** Writes a BroadcastVal of value valNr (0..3) into record `channel` of buf,
 *  addressed to nodes 2..7. Channel >= 8 or valNr >= 4 writes nothing. */
PRH_API void PRH_CALL PrHApplnBroadcastVal(uint8_t channel, uint8_t valNr, Telegram *buf);

/** Puts value valNr as high byte, low byte, status into bytes 0..2 of record
 *  `channel` of buf. Channel >= 8 or valNr >= 4 writes nothing. */
PRH_API void PRH_CALL PrHApplnGetValue(uint8_t channel, uint8_t valNr, Telegram *buf);

/** Sets value valNr and its status. Channel >= 8 or valNr >= 4 does nothing. */
PRH_API void PRH_CALL PrHApplnWriteValue(uint8_t channel, uint8_t valNr, uint16_t value,
                                         uint8_t status);

/* ---- Request builders ---------------------------------------------------
 * Each writes bytes 1..3+PayloadLen of record `channel` of buf and nothing
 * else; the sender is parameter 0 at the time of the call. Parameter and
 * value numbers name the remote node's tables and are copied as given.
 * Channel >= 8 writes nothing. */

PRH_API void PRH_CALL PrHApplnTrnsSetPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                         uint16_t value, Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsSetDflt(uint8_t channel, uint8_t destMask, uint8_t group,
                                          Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsReqVal(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                         Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsDatSetReq(uint8_t channel, uint8_t destMask, uint8_t dataSet,
                                            uint16_t word, Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsReqValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                            uint8_t txtSel, Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsReqPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                         uint8_t txtSel, Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsReqPrmPfl(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                            uint8_t txtSel, Telegram *buf);
/** ReqRstDflt request; PrHApplnTrnsReqRstPrm is the same function. */
PRH_API void PRH_CALL PrHApplnTrnsReqRstDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                             Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsReqRstPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                            Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsEdtPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                         uint16_t value, Telegram *buf);
PRH_API void PRH_CALL PrHApplnTrnsEdtDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                          Telegram *buf);

/** SetValPfl request. The bounds go low byte first (bytes 7..10), as peers
 *  expect from this builder. unitTxt: 5 readable bytes (all 5 are sent, no
 *  terminator needed); name: NUL-terminated, at most 34 characters are sent
 *  and no byte behind the 34th is read. NULL unitTxt or name writes nothing. */
PRH_API void PRH_CALL PrHApplnTrnsSetValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                            uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max,
                                            const char *unitTxt, const char *name, Telegram *buf);

/** TxDatSet data-set telegram to node ds->destNode. */
PRH_API void PRH_CALL PrHApplnTxDatSet(uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
                                       Telegram *buf);

/** Writes the interface test pattern into bytes 0..28 of record 0 of buf and
 *  returns 29. */
PRH_API uint8_t PRH_CALL InitDatabase(Telegram *buf);

#ifdef __cplusplus
}
#endif

#endif /* PRH_H */
