/*
 * prh_node.h - the node instance API of prh: one node per caller-owned
 * struct, several nodes per process.
 *
 * A prh_node holds every mutable byte of one node (parameter array, edit
 * record, values, writable texts and unit descriptors, the latched node
 * number and text selector, its configuration). The caller owns the storage:
 * static, on the stack, in an array or inside its own objects. The library
 * allocates nothing, keeps no pointer beyond a call and does no I/O.
 *
 * The receive loop of a host:
 *
 *     prh_node node;
 *     prh_node_config cfg;
 *     prh_node_config_default(&cfg);
 *     cfg.node_number = 5;                (optional; default 7)
 *     cfg.on_reset_default = my_default;  (optional)
 *     cfg.user = my_context;
 *     if (prh_node_init(&node, &cfg) != 0) ...;
 *     Telegram rx, tx = {0};              (byte 0 is the host's, never written)
 *     while (receive(&rx))
 *       if (prh_node_receive(&node, &rx, &tx) == 1) send(&tx);
 *
 * prh_node_receive takes only telegrams whose DestMask names the node
 * (unless cfg.accept_all), handles every command code, SetPrm and
 * ReqRstDflt included, and says whether tx holds a reply; rx is never
 * written. The loop needs no filter of its own.
 *
 * Threads: different nodes may be used from different threads at the same
 * time. One node is used from one thread at a time; the library takes no
 * lock. The constant queries (prh_command_describe, prh_value_describe,
 * prh_text_describe, prh_text_language, prh_strerror) may be called from any
 * thread at any time.
 *
 * Tables: a node answers from the tables its configuration names
 * (prh_tables.h; cfg.tables), or from the built-in ones. Numbers: those of
 * the node's tables - built-in: parameters 0..24, values 0..3, texts 0..41,
 * units 0..4. A query for a number the node does not have returns
 * PRH_ERANGE and writes nothing; a telegram that names such a number gets
 * the null reply of its command.
 *
 * Every function returns 0 (or a count, where it says so) on success and a
 * negative PRH_E... code on failure; on failure nothing is written. A node
 * that prh_node_init has not set up gives PRH_ENOTINIT.
 *
 * Set-up check: every call that takes a node first checks that its storage
 * holds a node set up by prh_node_init: a ready mark, and a 32-bit seal
 * computed over what a call could crash on or misuse - the reset callback
 * pointer, the user pointer, the tables and buffer pointers, accept_all
 * and the configured defaults of parameters 0 and 18..21. Storage with a stale ready mark and
 * anything else changed there is refused with PRH_ENOTINIT, except by a chance of 2^-32. The seal
 * does not cover the node's address: a byte copy of a set-up node (memcpy, a file read back in the
 * same process) is a valid node of its own (a node on tables that need a caller buffer shares that
 * buffer with its copy: copy the buffer too, and give the copy its own
 * buffer with prh_node_init). The rest of the state (parameter array, edit record,
 * values, texts) needs no check: every byte pattern there is handled
 * within the tables.
 *
 * Growth of caller-allocated structs (prh_node_config): they grow only by
 * members appended at their end, and the library never reads or writes
 * past the size the caller's compiler saw. An exported function keeps
 * forever the layout its struct had when the function was introduced:
 * the 1.0 symbols prh_node_config_default and prh_node_init read and write
 * only the 1.0 members (passwords, on_reset_default, user). The _sized
 * entry points take the caller's sizeof and touch only whole members
 * within it; members beyond it take their defaults, except that a struct
 * without accept_all (a 1.0 host's) hears every telegram, as 1.0 did. The
 * names without
 * _sized are macros that pass sizeof(prh_node_config) of this header.
 * Bindings call the _sized functions with their own struct's size.
 */
#ifndef PRH_NODE_H
#define PRH_NODE_H

#include <stddef.h>
#include <stdint.h>

#include "prh.h" /* Telegram, DatSetDescr, PRH_API, PRH_CALL */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors ------------------------------------------------------------- */

#define PRH_OK 0
#define PRH_EINVAL (-1)   /**< a NULL pointer where a record or buffer is needed */
#define PRH_ERANGE (-2)   /**< a number outside its range (password, parameter...) */
#define PRH_EBUSY (-3)    /**< the node's own reset callback called a mutating function */
#define PRH_ENOSPC (-4)   /**< the output buffer is too small */
#define PRH_ENOTINIT (-5) /**< the node was not set up by prh_node_init */
/* What prh_decode (prh_decode.h) finds wrong with a telegram. */
#define PRH_ESHORT (-6)  /**< shorter than the 4-byte header */
#define PRH_ETRUNC (-7)  /**< fewer bytes than PayloadLen or the command's fields need */
#define PRH_ELEN (-8)    /**< PayloadLen above 46 */
#define PRH_EFIELDS (-9) /**< PayloadLen shorter than the command's fields */
/* What prh_tables_check and prh_node_init find wrong with a node's tables. */
#define PRH_ETABLES (-10) /**< tables with an entry out of range (prh_tables_check says which) */

struct prh_tables; /* prh_tables.h */

/** A short English message for an error code ("unknown error" for a code
 *  that is none). The string is static; never NULL. */
PRH_API const char *PRH_CALL prh_strerror(int err);

/* ---- Tables, command codes, selectors ----------------------------------- */

#define PRH_PARAM_COUNT 25
#define PRH_VALUE_COUNT 4
#define PRH_TEXT_COUNT 42
#define PRH_UNIT_COUNT 5
#define PRH_NO_PARAM 0xFF           /**< "no parameter" in every parameter field */
#define PRH_PASSWORD_MAX 9999       /**< the largest password a node takes */
#define PRH_FIRST_PASSWORD_PARAM 18 /**< passwords[i] is the default of 18 + i */

/* Command codes: CmdNode (byte 3) AND 0xF8; the sender is in bits 0..2. */
#define PRH_CMD_BROADCAST_VAL 0x00
#define PRH_CMD_VAL_PFL_RPL 0x08
#define PRH_CMD_PRM_RPL 0x10
#define PRH_CMD_PRM_PFL_RPL 0x18
#define PRH_CMD_TX_DAT_SET 0x28
#define PRH_CMD_SET_VAL_PFL 0x48
#define PRH_CMD_SET_PRM 0x50
#define PRH_CMD_SET_DFLT 0x78
#define PRH_CMD_REQ_VAL 0x80
#define PRH_CMD_REQ_VAL_PFL 0x88
#define PRH_CMD_REQ_PRM 0x90
#define PRH_CMD_REQ_PRM_PFL 0x98
#define PRH_CMD_DAT_SET_REQ 0xA8
#define PRH_CMD_REQ_RST_DFLT 0xB8
#define PRH_CMD_EDT_PRM 0xD0
#define PRH_CMD_EDT_DFLT 0xF8

/* Text selector (TxtSel): bit 7 asks for the long form (24 characters
 * instead of 10), bits 0..6 are the language code. Codes that name no
 * language read English. */
#define PRH_SEL_LONG 0x80
#define PRH_LANG_ENGLISH 0x00
#define PRH_LANG_GERMAN 0x01

/* Group byte of SetDflt: bits 1..3 the group, bit 4 "and every lower one". */
#define PRH_GROUP_MASK 0x0E
#define PRH_GROUP_AND_BELOW 0x10

/* ---- The node ----------------------------------------------------------- */

/** Storage of one node. Its size and alignment stay fixed within a major
 *  version of the library; the content is private. */
#define PRH_NODE_SIZE 4096
typedef struct prh_node {
  union {
    unsigned char bytes[PRH_NODE_SIZE];
    void *align_ptr;
    uint64_t align_u64;
    double align_double;
  } opaque;
} prh_node;

/** Host callback of a ReqRstDflt: gets `user` from the configuration,
 *  `node`, the number (0..7) of the node that sent the request (not this
 *  node's number), and the parameter number (0..24, always one the node
 *  has); returns the value the edit starts at.
 *  A ReqRstDflt does not reset anything: it starts an edit of the
 *  parameter with the returned value pending, exactly as an EdtPrm with
 *  that value would; a later SetPrm stores it. The value is not compared
 *  with the parameter's range (no value ever is).
 *  It runs inside prh_node_receive, on the caller's thread, before the node
 *  changes. The rule: it may call every function that only reads its own
 *  node (prh_node_param, prh_node_param_describe, prh_node_edit,
 *  prh_node_value_read, prh_node_text, prh_node_unit, prh_node_number, the
 *  builders...); every function that changes its own node -
 *  prh_node_receive, prh_node_load, prh_node_end_edit, prh_node_value_write
 *  - returns PRH_EBUSY and changes nothing. It must not call prh_node_init
 *  on its own node. Other nodes are not affected. */
typedef uint16_t(PRH_CALL *prh_reset_default_fn)(void *user, unsigned node, unsigned prmNr);

/** Start-up settings of a node. Fill it with prh_node_config_default first,
 *  then change what differs, so that members added in later minor versions
 *  get their defaults. Members are only ever appended (see the growth rule
 *  at the top). */
typedef struct prh_node_config {
  /** Defaults of parameters 18..21 (the passwords), 0..9999. They are the
   *  defaults everywhere: loading, group resets, EdtDflt, ReqRstDflt without
   *  a callback, and prh_node_param_describe. They are parameter values
   *  like any other, not access control: the bus protocol has none, and any
   *  node may read them with ReqPrm and change them with SetPrm. */
  uint16_t passwords[4];
  /** Supplies the value of a ReqRstDflt; NULL takes the parameter's default. */
  prh_reset_default_fn on_reset_default;
  /** Passed to on_reset_default as it is; never dereferenced by the library. */
  void *user;
  /* ---- from 1.1 on ---- */
  /** This node's number, 0..7 (default 7): the default of parameter 0 on
   *  this node, so the node starts with it, and a group reset or EdtDflt
   *  of parameter 0 brings it back. */
  uint8_t node_number;
  /** 0 (default): a telegram whose DestMask lacks this node's number is
   *  ignored. Not 0: every telegram is taken, whatever its DestMask (a bus
   *  monitor, or a host that filters itself). */
  uint8_t accept_all;
  /** The node's tables (prh_tables.h): const, owned by the caller, and they
   *  must outlive the node. NULL (default): the built-in tables. On other
   *  tables node_number is the default of their node-number parameter and
   *  passwords those of their four password parameters (none: ignored). */
  const struct prh_tables *tables;
  /** Storage for the mutable state of tables too large for a prh_node:
   *  prh_tables_buffer_size(tables) bytes, aligned for uint64_t, owned by
   *  the caller, outliving the node and used by no other node. Ignored (may
   *  be NULL) when that size is 0. Default NULL and 0. */
  void *buffer;
  size_t buffer_size;
} prh_node_config;

/** Fills *cfg with the defaults: the build-time passwords, no callback,
 *  node number 7, accept_all 0, the built-in tables, no buffer. NULL does nothing. The 1.0 symbol
 * writes the 1.0 members only; prh_node_config_default_sized writes the whole members within `size`
 * and nothing for a size below the 1.0 struct. */
PRH_API void PRH_CALL prh_node_config_default(prh_node_config *cfg);
PRH_API void PRH_CALL prh_node_config_default_sized(prh_node_config *cfg, size_t size);

/** Sets up *node as a host has it after start-up: the defaults of its
 *  tables loaded (with cfg's node number and passwords), no parameter under
 *  edit, values 0, the texts and unit descriptors as its tables give them
 *  (for the built-in node: as shipped), the latched node
 *  number and text selector 0. cfg NULL means the defaults of
 *  prh_node_config_default. Also resets a node that was in use (not from
 *  inside its own callback). The 1.0 symbol reads the 1.0 members only:
 *  the node number takes its default and the node hears every telegram,
 *  as 1.0 promised its hosts (they filter DestMask themselves), so its
 *  behaviour is unchanged; prh_node_init_sized reads the whole members
 *  within `size` (a member beyond it takes its default).
 *  Returns 0; PRH_EINVAL for node NULL or a size below the 1.0 struct;
 *  PRH_ERANGE when a password is above 9999 or the node number above 7;
 *  PRH_ETABLES for tables that prh_tables_check refuses; PRH_ENOSPC when
 *  the tables need a buffer and cfg gives none, or one smaller than
 *  prh_tables_buffer_size; PRH_EINVAL for a buffer not aligned for
 *  uint64_t (in every case *node is left as it was). */
PRH_API int PRH_CALL prh_node_init(prh_node *node, const prh_node_config *cfg);
PRH_API int PRH_CALL prh_node_init_sized(prh_node *node, const prh_node_config *cfg, size_t size);

/* Code compiled against this header passes its own struct's size. */
#define prh_node_config_default(cfg) prh_node_config_default_sized((cfg), sizeof(prh_node_config))
#define prh_node_init(node, cfg) prh_node_init_sized((node), (cfg), sizeof(prh_node_config))

/** This node's number now: the low three bits of parameter 0 (0..7), the
 *  number the receive side screens DestMask with and the sender of its
 *  replies and requests. Returns it, or PRH_EINVAL / PRH_ENOTINIT. */
PRH_API int PRH_CALL prh_node_number(const prh_node *node);

/** The tables the node answers from (those of its configuration, or
 *  prh_tables_builtin()); NULL for node NULL or one not set up. */
PRH_API const struct prh_tables *PRH_CALL prh_node_tables(const prh_node *node);

/* ---- Receive side ------------------------------------------------------- */

/** Handles one received telegram; call it for every telegram, whatever its
 *  code and destination. A telegram whose DestMask lacks this node's
 *  number (low three bits of parameter 0 now) is ignored: returns 0, *tx
 *  untouched, the node unchanged - unless the node was set up with
 *  accept_all. Otherwise first latches the node number for the reply's
 *  sender bits, then by command code:
 *   - ReqPrm, ReqPrmPfl, EdtPrm, EdtDflt, SetPrm, ReqRstDflt, ReqVal,
 *     ReqValPfl, SetValPfl: writes the reply into *tx, addressed to the
 *     sender alone, and returns 1. A number the node does not have changes
 *     nothing and gets the null reply (see prh.h).
 *   - BroadcastVal, SetDflt: changes the node, returns 0, *tx untouched.
 *   - every other code: returns 0, *tx untouched.
 *  A reply writes bytes 1..3+PayloadLen of *tx and nothing else; byte 0 and
 *  the bytes behind the payload keep what they held. *rx is only read, as
 *  the 50-byte record it is: PayloadLen is not screened (fields stand at
 *  fixed places; a host that knows how many bytes arrived refuses short
 *  telegrams itself, as the tool and the Python package do).
 *  The replies are those of PrHandler followed by PrHandlerSetParam or
 *  PrHandlerReqRstDflt on a node in the same state (PrHandler answers
 *  every DestMask; prh.h is unchanged).
 *  Returns 1 or 0 as above; PRH_EINVAL for a NULL pointer or overlapping records;
 *  PRH_EBUSY from inside the node's own callback; PRH_ENOTINIT. */
PRH_API int PRH_CALL prh_node_receive(prh_node *node, const Telegram *rx, Telegram *tx);

/** prh_node_receive on count telegrams in order, in one call: rx[i] is
 *  handled as prh_node_receive(node, &rx[i], &tx[i]) would, and replied[i]
 *  is set to 1 when tx[i] holds its reply, else to 0 (tx[i] untouched).
 *  For hosts that hand over telegrams in batches (a replayed capture, a
 *  binding whose per-call overhead dwarfs the work). The arrays must not
 *  overlap one another; count 0 does nothing.
 *  Returns the number of replies (0..count); PRH_EINVAL for a NULL pointer
 *  with count above 0 or overlapping arrays, PRH_ERANGE for count above
 *  65535 (call again for more), PRH_EBUSY from inside the node's own
 *  callback, PRH_ENOTINIT; on failure nothing is handled or written.
 *  New in 1.1. */
PRH_API int PRH_CALL prh_node_receive_many(prh_node *node, const Telegram *rx, size_t count,
                                           Telegram *tx, uint8_t *replied);

/* ---- Parameter array and edit record ------------------------------------ */

/** Copies the parameter words (host byte order) into words[0..24], or
 *  words[0..paramCount-1] on other tables. */
PRH_API int PRH_CALL prh_node_save(const prh_node *node, uint16_t words[25]);

/** Copies words[0..24] (paramCount words on other tables) into the
 *  parameter array as they are: values are
 *  not compared with the parameters' ranges, and an edit in progress goes
 *  on. The node number of the replies follows at the next prh_node_receive;
 *  the builders use it at once. PRH_EBUSY from inside the node's callback. */
PRH_API int PRH_CALL prh_node_load(prh_node *node, const uint16_t words[25]);

/** One parameter as it stands now. */
typedef struct prh_param_state {
  uint16_t value;     /**< the stored value (parameter array) */
  uint16_t effective; /**< the pending value while under edit, else value */
  uint16_t magnitude; /**< effective, or the numeric meaning of the text it
                           names for a text parameter (flag 0x04; 0 for a
                           text number the node lacks) */
  uint8_t under_edit; /**< 1 while this parameter is the one under edit */
} prh_param_state;

/** Fills *out for parameter prmNr (0..24); PRH_ERANGE for another number. */
PRH_API int PRH_CALL prh_node_param(const prh_node *node, unsigned prmNr, prh_param_state *out);

/** The one edit record of the node. */
typedef struct prh_edit_state {
  uint8_t prm_nr;      /**< parameter under edit, PRH_NO_PARAM for none */
  uint8_t editor_mask; /**< node mask of the node that started the edit */
  uint16_t pending;    /**< the pending value (meaningful while prm_nr names one) */
} prh_edit_state;

/** Fills *out with the edit record. */
PRH_API int PRH_CALL prh_node_edit(const prh_node *node, prh_edit_state *out);

/** Ends any edit: no parameter is under edit afterwards, nothing is stored.
 *  PRH_EBUSY from inside the node's callback. */
PRH_API int PRH_CALL prh_node_end_edit(prh_node *node);

/* ---- Values ------------------------------------------------------------- */

/** Sets value valNr (0..3) and its status; PRH_ERANGE for another number;
 *  PRH_EBUSY from inside the node's callback. */
PRH_API int PRH_CALL prh_node_value_write(prh_node *node, unsigned valNr, uint16_t value,
                                          uint8_t status);

/** Reads value valNr (0..3) into *value and *status (either may be NULL). */
PRH_API int PRH_CALL prh_node_value_read(const prh_node *node, unsigned valNr, uint16_t *value,
                                         uint8_t *status);

/** Writes a BroadcastVal of value valNr (0..3) into *out, addressed to
 *  nodes 2..7 (mask 0xFC) with this node's number as sender. */
PRH_API int PRH_CALL prh_node_value_broadcast(const prh_node *node, unsigned valNr, Telegram *out);

/* ---- Request builders ----------------------------------------------------
 * Each writes bytes 1..3+PayloadLen of *out and nothing else: byte 0 and the
 * bytes behind the payload keep what they held. The sender is the low three
 * bits of this node's parameter 0 now. Parameter and value numbers name the
 * remote node's tables and go out as given. destMask: bit n = node n.
 * Returns 0; PRH_EINVAL for a NULL pointer; PRH_ENOTINIT for a node that
 * was not set up; prh_node_build_set_val_pfl_ordered also PRH_ERANGE. */

PRH_API int PRH_CALL prh_node_build_set_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                            uint16_t value, Telegram *out);
PRH_API int PRH_CALL prh_node_build_set_dflt(const prh_node *node, uint8_t destMask, uint8_t group,
                                             Telegram *out);
PRH_API int PRH_CALL prh_node_build_req_val(const prh_node *node, uint8_t destMask, uint8_t valNr,
                                            Telegram *out);
PRH_API int PRH_CALL prh_node_build_dat_set_req(const prh_node *node, uint8_t destMask,
                                                uint8_t dataSet, uint16_t word, Telegram *out);
PRH_API int PRH_CALL prh_node_build_req_val_pfl(const prh_node *node, uint8_t destMask,
                                                uint8_t valNr, uint8_t txtSel, Telegram *out);
PRH_API int PRH_CALL prh_node_build_req_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                            uint8_t txtSel, Telegram *out);
PRH_API int PRH_CALL prh_node_build_req_prm_pfl(const prh_node *node, uint8_t destMask,
                                                uint8_t prmNr, uint8_t txtSel, Telegram *out);
PRH_API int PRH_CALL prh_node_build_req_rst_dflt(const prh_node *node, uint8_t destMask,
                                                 uint8_t prmNr, Telegram *out);
PRH_API int PRH_CALL prh_node_build_edt_prm(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                            uint16_t value, Telegram *out);
PRH_API int PRH_CALL prh_node_build_edt_dflt(const prh_node *node, uint8_t destMask, uint8_t prmNr,
                                             Telegram *out);

/** SetValPfl request. unitTxt: up to 5 characters, ending at a NUL or
 *  after the fifth (no terminator needed for 5); name: NUL-terminated, at
 *  most 34 characters go out. A receiver stores as many name characters as
 *  the selector's slot holds (10 short, 24 long), whatever PayloadLen says,
 *  so a shorter name is padded with blanks to that width, and a shorter
 *  unit to 5: the receiver stores blanks, not what the record held behind
 *  them. PayloadLen is 12 + the name's length after padding.
 *  The bounds go low byte first (bytes 7..10), as peers take them from
 *  this builder and as the described export PrHApplnTrnsSetValPfl lays
 *  them. The receiving side of this library (and of every node built from
 *  it) reads them high byte first: such a node stores each bound with its
 *  bytes exchanged (-500 arrives as 3326), and every value and parameter
 *  sharing that unit descriptor reports the exchanged range. For a node
 *  built from this library, use prh_node_build_set_val_pfl_ordered with
 *  PRH_BOUNDS_HIGH_FIRST. */
PRH_API int PRH_CALL prh_node_build_set_val_pfl(const prh_node *node, uint8_t destMask,
                                                uint8_t valNr, uint8_t txtSel, uint8_t fmt,
                                                int16_t min, int16_t max, const char *unitTxt,
                                                const char *name, Telegram *out);

/* Byte order of the SetValPfl bounds. */
#define PRH_BOUNDS_LOW_FIRST 0  /**< as prh_node_build_set_val_pfl and the described export */
#define PRH_BOUNDS_HIGH_FIRST 1 /**< as this library's receiving side reads them */

/** prh_node_build_set_val_pfl with the bounds' byte order chosen:
 *  PRH_BOUNDS_LOW_FIRST gives the same bytes as prh_node_build_set_val_pfl;
 *  PRH_BOUNDS_HIGH_FIRST makes a node of this library store min and max as
 *  given. PRH_ERANGE for another order. */
PRH_API int PRH_CALL prh_node_build_set_val_pfl_ordered(const prh_node *node, uint8_t destMask,
                                                        uint8_t valNr, uint8_t txtSel, uint8_t fmt,
                                                        int16_t min, int16_t max,
                                                        const char *unitTxt, const char *name,
                                                        unsigned boundsOrder, Telegram *out);

/** TxDatSet data-set telegram to node ds->destNode (above 7: DestMask 0);
 *  at most 37 data bytes go out. PRH_EINVAL also for ds->data NULL with a
 *  length above 0. */
PRH_API int PRH_CALL prh_node_build_tx_dat_set(const prh_node *node, uint8_t dataSet,
                                               const DatSetDescr *ds, Telegram *out);

/* ---- Introspection ------------------------------------------------------ */

/** A parameter's descriptor. */
typedef struct prh_param_info {
  uint16_t ident;  /**< identification number, 0 = none */
  uint16_t txt_nr; /**< name text; 2 = nameless (hidden) parameter */
  uint16_t min;    /**< bounds: only reported, never enforced */
  uint16_t max;
  uint16_t dflt; /**< default; for 18..21 the node's configured password */
  uint8_t attr_a;
  uint8_t attr_b;
  uint8_t flags;    /**< 0x04: value is a text number (numeric meaning
                         reported); 0x08: the option text is sent */
  uint8_t unit_prm; /**< parameter whose value names the unit text, or PRH_NO_PARAM */
  uint8_t group;    /**< reset group: attr_b AND PRH_GROUP_MASK */
} prh_param_info;

/** Fills *out for parameter prmNr (0..24); PRH_ERANGE for another number. */
PRH_API int PRH_CALL prh_node_param_describe(const prh_node *node, unsigned prmNr,
                                             prh_param_info *out);

/** A value's descriptor (constant for every node). */
typedef struct prh_value_info {
  uint16_t ident;  /**< identification number, 0 = none */
  uint16_t txt_nr; /**< name text */
  uint8_t attr_a;
  uint8_t attr_b;
  uint8_t src_node_prm; /**< parameter naming the node whose broadcasts it takes, or PRH_NO_PARAM */
  uint8_t src_val_prm;  /**< parameter naming the value number they carry, or PRH_NO_PARAM */
  uint8_t slot;         /**< value a matching broadcast is stored in; 0 = none */
  uint8_t unit_prm;     /**< parameter whose value names the unit text, or PRH_NO_PARAM */
} prh_value_info;

/** Fills *out for value valNr (0..3) of the built-in tables; PRH_ERANGE
 *  for another number. A node on other tables: prh_node_tables(node)->values. */
PRH_API int PRH_CALL prh_value_describe(unsigned valNr, prh_value_info *out);

/** The constant part of a text. */
typedef struct prh_text_info {
  int32_t num_meaning; /**< the number an option text stands for (low 16 bits on the wire) */
  uint8_t unit;        /**< its unit descriptor, 0..4 (see prh_node_unit) */
} prh_text_info;

/** Fills *out for text txtNr (0..41) of the built-in tables; PRH_ERANGE for
 *  another number. A node on other tables: prh_node_tables(node)->texts. */
PRH_API int PRH_CALL prh_text_describe(unsigned txtNr, prh_text_info *out);

/** Copies text txtNr (0..41) of the node as selector txtSel picks it
 *  (form by bit 7, language by bits 0..6) into out, NUL-terminated: the
 *  characters a reply carries, Windows-1252, padded with spaces. Returns
 *  their number (10 or 24 with the shipped size tables); PRH_ERANGE for
 *  another text number; PRH_ENOSPC when size is not above that number. */
PRH_API int PRH_CALL prh_node_text(const prh_node *node, unsigned txtNr, uint8_t txtSel, char *out,
                                   size_t size);

/** A unit descriptor: format byte, range and unit text, as value and
 *  parameter profiles report it. SetValPfl changes it on its node. */
typedef struct prh_unit_info {
  uint8_t fmt;
  int16_t min;
  int16_t max;
  char text[6]; /**< 5 characters, Windows-1252, then a NUL */
} prh_unit_info;

/** Fills *out with unit descriptor unitNr (0..4) of the node. */
PRH_API int PRH_CALL prh_node_unit(const prh_node *node, unsigned unitNr, prh_unit_info *out);

/** The language column a selector picks: PRH_LANG_GERMAN or
 *  PRH_LANG_ENGLISH (also for every code that names no language). */
PRH_API int PRH_CALL prh_text_language(uint8_t txtSel);

/* What a node does with a command it receives. */
#define PRH_RECEIPT_IGNORED 0  /**< replies, data sets and unassigned codes */
#define PRH_RECEIPT_STORED 1   /**< changes the node, no reply */
#define PRH_RECEIPT_ANSWERED 2 /**< answered, by PrHandler too */
#define PRH_RECEIPT_BY_HOST                           \
  3 /**< answered by prh_node_receive; with prh.h the \
         host calls PrHandlerSetParam / PrHandlerReqRstDflt */

/** One command code. */
typedef struct prh_command_info {
  const char *name;    /**< e.g. "ReqPrm"; static */
  uint8_t code;        /**< the code, sender bits 0 */
  uint8_t receipt;     /**< PRH_RECEIPT_... */
  uint8_t reply_code;  /**< the reply's code for ANSWERED and BY_HOST, else 0 */
  uint8_t min_payload; /**< payload bytes the command carries at the least */
} prh_command_info;

/** Fills *out for the command of code (0..255, a CmdNode byte: sender bits
 *  ignored); PRH_ERANGE for the sixteen unassigned codes (a node ignores
 *  them) and for any code above 255. */
PRH_API int PRH_CALL prh_command_describe(unsigned code, prh_command_info *out);

/** The code (0x00..0xF8, sender bits 0) of the command that the len bytes
 *  at name name, in any spelling prh prints: "ReqPrm" (the decoder's and
 *  prh_command_info's), "req-prm" (the tool's), "REQ_PRM" (the bindings'
 *  constants). One rule maps them all: ASCII case does not count, and
 *  neither do '-' and '_' wherever they stand ("reqprm", "Req_Prm" name
 *  ReqPrm too). No NUL is needed; a NUL byte within len is a character
 *  like any other. Reads name[0 .. len) only. Returns -1 when no command
 *  has that name, also for name NULL and len 0. */
PRH_API int PRH_CALL prh_command_by_name(const char *name, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* PRH_NODE_H */
