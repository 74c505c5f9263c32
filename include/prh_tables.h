/*
 * prh_tables.h - the tables that make a node what it is: its parameter
 * descriptors, its value descriptors, its bilingual text catalogue and its
 * unit descriptors, and the entries that play a role of their own.
 *
 * One engine answers for any node of the bus: a node set up with
 * prh_node_config.tables answers from those tables, a node without them
 * from the built-in ones (prh_tables_builtin), which are one instance of
 * this struct. The library reads descriptions from no file; the prh tool
 * and the Python package turn a JSON description into these structs.
 *
 * Ownership: the tables are const, owned by the caller, and must outlive
 * every node set up on them and stay unchanged while it lives. The library
 * copies what a node may change (the parameter array and defaults, the
 * values, the text slots and unit descriptors) into the node's storage, or,
 * for tables too large for a prh_node, into a buffer the caller gives with
 * the configuration (prh_tables_buffer_size says how large).
 *
 * No I/O, no allocation, no state: every function here may be called from
 * any thread at any time.
 *
 * Limits, from what the telegrams carry:
 *   parameters  1..255: a parameter number is a byte, 0xFF (PRH_NO_PARAM)
 *               names none, so numbers run 0..254;
 *   values      0..255: a value number is a byte; 0xFF is kept for none;
 *   texts       0..65535: a text number is a 16-bit word (a parameter's
 *               value names an option or a unit text); 0xFFFF
 *               (PRH_NO_TEXT) names none;
 *   units       0..256: a text names its unit descriptor with a byte.
 * prh_tables_check refuses tables outside these limits or with a
 * reference to an entry that does not exist; prh_tables_review reports
 * what usable tables mean that their author likely did not (a default
 * outside its range, a unit parameter of the wrong kind...).
 */
#ifndef PRH_TABLES_H
#define PRH_TABLES_H

#include <stddef.h>
#include <stdint.h>

#include "prh_node.h" /* PRH_API, PRH_CALL, PRH_ETABLES */

#ifdef __cplusplus
extern "C" {
#endif

#define PRH_MAX_PARAMS 255  /**< parameter numbers 0..254; 0xFF names none */
#define PRH_MAX_VALUES 255  /**< value numbers 0..254 */
#define PRH_MAX_TEXTS 65535 /**< text numbers 0..65534; 0xFFFF names none */
#define PRH_MAX_UNITS 256   /**< unit numbers 0..255 */
#define PRH_NO_TEXT 0xFFFF  /**< "no text" in blankTxtNr */

/** Flag bits of prh_param_descr.flags that change replies. */
#define PRH_FLAG_NUM_MEANING 0x04 /**< the value is a text number: its numeric meaning is sent */
#define PRH_FLAG_OPTION_TXT 0x08  /**< the value is a text number: the text is sent */

/** One parameter descriptor. */
typedef struct prh_param_descr {
  uint16_t ident; /**< identification number, reported in the profile; 0 = none */
  uint16_t txtNr; /**< name text; blankTxtNr = a parameter without a name */
  uint16_t min;   /**< bounds, only reported; for an option parameter (flag
                       0x04 or 0x08) the first and last text of its options */
  uint16_t max;
  uint16_t dflt;     /**< default: loading, group resets, EdtDflt */
  uint8_t attrA;     /**< reported in the profile */
  uint8_t attrB;     /**< bits 1..3 (PRH_GROUP_MASK): the reset group; reported */
  uint8_t flags;     /**< PRH_FLAG_...; the other bits are only reported */
  uint8_t unitPrmNr; /**< PRH_NO_PARAM: the unit of the name text; else the
                          parameter whose effective value names the unit's text */
} prh_param_descr;

/** One value descriptor. */
typedef struct prh_value_descr {
  uint16_t ident; /**< identification number, reported in the profile */
  uint16_t txtNr; /**< name text; SetValPfl rewrites it on its node */
  uint8_t attrA;
  uint8_t attrB;
  uint8_t
      srcNodePrmNr;    /**< parameter holding the node whose broadcasts it takes, or PRH_NO_PARAM */
  uint8_t srcValPrmNr; /**< parameter holding the value number they carry, or PRH_NO_PARAM */
  uint8_t slot;        /**< value a matching broadcast is stored in; 0 = none */
  uint8_t unitPrmNr;   /**< as in prh_param_descr */
} prh_value_descr;

/** One text record: the short form (10 characters) and the long form (24)
 *  in English (column 0) and German (column 1), Windows-1252, exact bytes:
 *  padded with spaces or with NUL bytes at the end, each column ending in
 *  a NUL of its own. */
typedef struct prh_text_rec {
  char shortTxt[2][11];
  char longTxt[2][25];
  int32_t numMeaning; /**< the number an option text stands for (low 16 bits on the wire) */
  uint8_t unit;       /**< its unit descriptor number, below unitCount */
} prh_text_rec;

/** One unit descriptor, as value and parameter profiles report it. */
typedef struct prh_unit_descr {
  uint8_t fmt; /**< format byte, reported unchanged */
  int16_t min;
  int16_t max;
  char unitTxt[5]; /**< 5 characters, Windows-1252, no terminator */
} prh_unit_descr;

/** The tables of one node. Counts within the limits above; an array may
 *  be NULL only when its count is 0. */
typedef struct prh_tables {
  const prh_param_descr *params; /**< parameter n is params[n] */
  uint16_t paramCount;           /**< 1..PRH_MAX_PARAMS */
  const prh_value_descr *values;
  uint16_t valueCount; /**< 0..PRH_MAX_VALUES */
  const prh_text_rec *texts;
  uint16_t textCount; /**< 0..PRH_MAX_TEXTS */
  const prh_unit_descr *units;
  uint16_t unitCount; /**< 0..PRH_MAX_UNITS; at least 1 when there are texts */
  /* The entries with a role of their own. */
  uint8_t nodeNumberPrm;    /**< the node's own number: DestMask screening, the
                                 sender of every reply and request; its default is
                                 prh_node_config.node_number */
  uint8_t broadcastMaskPrm; /**< the low byte of its descriptor's default is the
                                 DestMask of the host's value broadcasts */
  uint16_t blankTxtNr;      /**< the name of parameters and values without one: their
                                 profiles carry no name. PRH_NO_TEXT: none */
  uint8_t firstPasswordPrm; /**< prh_node_config.passwords[i] is the default of
                                 parameter firstPasswordPrm + i. PRH_NO_PARAM: none */
} prh_tables;

/** The built-in tables: this library's own node (25 parameters, 4 values,
 *  42 texts, 5 units; password defaults of this build). Static; never NULL. */
PRH_API const prh_tables *PRH_CALL prh_tables_builtin(void);

/** Checks tables: counts within the limits, every array present, and every
 *  reference in range - a descriptor's text, unit parameter and value
 *  source and slot; an option parameter's range (min..max, a text range);
 *  a text's unit; each text column ending in its NUL with NUL bytes only
 *  as trailing fill; the roles naming entries that exist (the four
 *  password parameters all of them). Returns 0 for usable tables, else
 *  PRH_ETABLES, writing into why (when not NULL, size > 0; truncated,
 *  always NUL-terminated) the first entry and field found wrong, as
 *  "params[12].txtNr: text 99 does not exist". NULL tables: PRH_EINVAL. */
PRH_API int PRH_CALL prh_tables_check(const prh_tables *tables, char *why, size_t size);

/** Receives one problem of prh_tables_check_all or one finding of
 *  prh_tables_review: `message` as prh_tables_check writes it, valid during
 *  the call. */
typedef void(PRH_CALL *prh_tables_problem_fn)(void *user, const char *message);

/** The check of prh_tables_check, reporting every problem found to fn
 *  (may be NULL) with `user`, in table order. Entries are examined only
 *  when the counts and arrays are sound. Returns the number of problems (0
 *  for usable tables); PRH_EINVAL for NULL tables. */
PRH_API int PRH_CALL prh_tables_check_all(const prh_tables *tables, prh_tables_problem_fn fn,
                                          void *user);

/** Reviews what tables that pass prh_tables_check mean, reporting each
 *  finding to fn (may be NULL) with `user`, in the words and path style of
 *  prh_tables_check_all. A node takes tables with findings as it takes any
 *  that pass the check (prh_node_init does not review them; values outside
 *  a range stay allowed on the wire): the findings show a description that
 *  says one thing and makes the node answer another. In this order:
 *
 *  - each parameter, in table order: a plain range that is empty
 *    ("params[4].min: the range 9..3 is empty"; the check refuses an empty
 *    option range); else a default outside min..max, compared as unsigned
 *    words ("params[13].dflt: default 99 lies outside the range 11..13") -
 *    for a selection list (flag 0x04 or 0x08) a default that is none of
 *    its option texts; then its unitPrmNr as below;
 *  - each value: srcNodePrmNr and srcValPrmNr as a number parameter, then
 *    its unitPrmNr as below;
 *  - nodeNumberPrm, broadcastMaskPrm and the four password parameters
 *    (each reported as "firstPasswordPrm") as number parameters.
 *
 *  A unitPrmNr other than PRH_NO_PARAM names a unit parameter, whose value
 *  is the number of the text whose unit applies. It is reported when that
 *  parameter is not a selection list, i.e. has neither flag 0x04 nor 0x08
 *  ("params[14].unitPrmNr: parameter 9 is not a selection list (flags
 *  0x02)"), and when none of its values min..max names a text whose unit
 *  descriptor differs from the blank unit that a value naming no text gets
 *  (format 0, bounds 0, five spaces): "values[1].unitPrmNr: the values
 *  11..13 of parameter 13 name no unit".
 *  A number parameter - the node's own number, the broadcast mask, a
 *  password, a value source's node or value number - holds a plain number,
 *  so a selection list there is the wrong kind ("nodeNumberPrm: parameter
 *  3 is a selection list (flags 0x0C), not a node number").
 *
 *  Returns the number of findings (0 for the built-in tables); PRH_ETABLES,
 *  reporting nothing, for tables that prh_tables_check refuses; PRH_EINVAL
 *  for NULL tables. */
PRH_API int PRH_CALL prh_tables_review(const prh_tables *tables, prh_tables_problem_fn fn,
                                       void *user);

/** Bytes a node on these tables keeps that may change: per parameter 4
 *  (value and default), per value 3, per text 72 (its slots), per unit 12. */
#define PRH_TABLES_STATE_SIZE(params, values, texts, units) \
  (4u * (params) + 3u * (values) + 72u * (texts) + 12u * (units))

/** Tables with at most these counts fit in a prh_node alone. */
#define PRH_INLINE_PARAMS 25
#define PRH_INLINE_VALUES 4
#define PRH_INLINE_TEXTS 42
#define PRH_INLINE_UNITS 5

/** 0 when a prh_node alone holds a node on these tables (every count
 *  within PRH_INLINE_...); otherwise the bytes of the buffer that
 *  prh_node_config.buffer must give (PRH_TABLES_STATE_SIZE rounded up to a
 *  multiple of 8). NULL: the built-in tables (0). Tables that fail
 *  prh_tables_check give 0 here too; prh_node_init refuses them. */
PRH_API size_t PRH_CALL prh_tables_buffer_size(const prh_tables *tables);

#ifdef __cplusplus
}
#endif

#endif /* PRH_TABLES_H */
