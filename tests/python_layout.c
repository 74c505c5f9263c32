/* Prints the size and alignment of every struct of prh_node.h and the
 * offset of each of its members, one "struct member offset" line each, so
 * that the Python package's ctypes records can be checked against what the
 * C compiler lays out. With the argument "decode": the same for the structs
 * of prh_decode.h and prh_line.h that the package declares; with "tables":
 * those of prh_tables.h, which the package builds. The C# binding's records
 * (bindings/dotnet) are checked against the figures of the first two. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "prh_decode.h"
#include "prh_line.h"
#include "prh_node.h"
#include "prh_tables.h"

#define SIZE(T)                                                               \
  do {                                                                        \
    struct align_of_##T {                                                     \
      char c;                                                                 \
      T t;                                                                    \
    };                                                                        \
    printf("%s .size %u\n", #T, (unsigned)sizeof(T));                         \
    printf("%s .align %u\n", #T, (unsigned)offsetof(struct align_of_##T, t)); \
  } while (0)
#define AT(T, m) printf("%s %s %u\n", #T, #m, (unsigned)offsetof(T, m))

static int decode_structs(void) {
  SIZE(prh_field);
  AT(prh_field, name);
  AT(prh_field, value);
  AT(prh_field, kind);
  AT(prh_field, present);
  AT(prh_field, offset);
  AT(prh_field, len);
  SIZE(prh_views);
  SIZE(prh_decoded);
  AT(prh_decoded, byte0);
  AT(prh_decoded, dest_mask);
  AT(prh_decoded, payload_len);
  AT(prh_decoded, code);
  AT(prh_decoded, sender);
  AT(prh_decoded, command);
  AT(prh_decoded, field_count);
  AT(prh_decoded, fields);
  AT(prh_decoded, as);
  printf("PRH_MAX_FIELDS .value %u\n", (unsigned)PRH_MAX_FIELDS);
  SIZE(prh_line_span);
  AT(prh_line_span, offset);
  AT(prh_line_span, len);
  SIZE(prh_line);
  AT(prh_line, ts_seconds);
  AT(prh_line, ts_micros);
  AT(prh_line, has_timestamp);
  AT(prh_line, has_comment);
  AT(prh_line, kind);
  AT(prh_line, error);
  AT(prh_line, column);
  AT(prh_line, message_len);
  AT(prh_line, timestamp);
  AT(prh_line, comment);
  AT(prh_line, name);
  AT(prh_line, arg_count);
  AT(prh_line, args);
  AT(prh_line, length);
  AT(prh_line, tg);
  printf("PRH_LINE_MAX_ARGS .value %u\n", (unsigned)PRH_LINE_MAX_ARGS);
  printf("PRH_LINE_MESSAGE_SIZE .value %u\n", (unsigned)PRH_LINE_MESSAGE_SIZE);
  return 0;
}

/* The records of a node's tables, which the Python package builds from a
 * description and the library reads whole. */
static int tables_structs(void) {
  SIZE(prh_param_descr);
  AT(prh_param_descr, ident);
  AT(prh_param_descr, txtNr);
  AT(prh_param_descr, min);
  AT(prh_param_descr, max);
  AT(prh_param_descr, dflt);
  AT(prh_param_descr, attrA);
  AT(prh_param_descr, attrB);
  AT(prh_param_descr, flags);
  AT(prh_param_descr, unitPrmNr);
  SIZE(prh_value_descr);
  AT(prh_value_descr, ident);
  AT(prh_value_descr, txtNr);
  AT(prh_value_descr, attrA);
  AT(prh_value_descr, attrB);
  AT(prh_value_descr, srcNodePrmNr);
  AT(prh_value_descr, srcValPrmNr);
  AT(prh_value_descr, slot);
  AT(prh_value_descr, unitPrmNr);
  SIZE(prh_text_rec);
  AT(prh_text_rec, shortTxt);
  AT(prh_text_rec, longTxt);
  AT(prh_text_rec, numMeaning);
  AT(prh_text_rec, unit);
  SIZE(prh_unit_descr);
  AT(prh_unit_descr, fmt);
  AT(prh_unit_descr, min);
  AT(prh_unit_descr, max);
  AT(prh_unit_descr, unitTxt);
  SIZE(prh_tables);
  AT(prh_tables, params);
  AT(prh_tables, paramCount);
  AT(prh_tables, values);
  AT(prh_tables, valueCount);
  AT(prh_tables, texts);
  AT(prh_tables, textCount);
  AT(prh_tables, units);
  AT(prh_tables, unitCount);
  AT(prh_tables, nodeNumberPrm);
  AT(prh_tables, broadcastMaskPrm);
  AT(prh_tables, blankTxtNr);
  AT(prh_tables, firstPasswordPrm);
  printf("PRH_MAX_PARAMS .value %u\n", (unsigned)PRH_MAX_PARAMS);
  printf("PRH_MAX_VALUES .value %u\n", (unsigned)PRH_MAX_VALUES);
  printf("PRH_MAX_TEXTS .value %u\n", (unsigned)PRH_MAX_TEXTS);
  printf("PRH_MAX_UNITS .value %u\n", (unsigned)PRH_MAX_UNITS);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "decode") == 0) return decode_structs();
  if (argc == 2 && strcmp(argv[1], "tables") == 0) return tables_structs();
  SIZE(Telegram);
  SIZE(prh_node);
  SIZE(prh_node_config);
  AT(prh_node_config, passwords);
  AT(prh_node_config, on_reset_default);
  AT(prh_node_config, user);
  AT(prh_node_config, node_number);
  AT(prh_node_config, accept_all);
  AT(prh_node_config, tables);
  AT(prh_node_config, buffer);
  AT(prh_node_config, buffer_size);
  SIZE(prh_param_state);
  AT(prh_param_state, value);
  AT(prh_param_state, effective);
  AT(prh_param_state, magnitude);
  AT(prh_param_state, under_edit);
  SIZE(prh_edit_state);
  AT(prh_edit_state, prm_nr);
  AT(prh_edit_state, editor_mask);
  AT(prh_edit_state, pending);
  SIZE(prh_param_info);
  AT(prh_param_info, ident);
  AT(prh_param_info, txt_nr);
  AT(prh_param_info, min);
  AT(prh_param_info, max);
  AT(prh_param_info, dflt);
  AT(prh_param_info, attr_a);
  AT(prh_param_info, attr_b);
  AT(prh_param_info, flags);
  AT(prh_param_info, unit_prm);
  AT(prh_param_info, group);
  SIZE(prh_value_info);
  AT(prh_value_info, ident);
  AT(prh_value_info, txt_nr);
  AT(prh_value_info, attr_a);
  AT(prh_value_info, attr_b);
  AT(prh_value_info, src_node_prm);
  AT(prh_value_info, src_val_prm);
  AT(prh_value_info, slot);
  AT(prh_value_info, unit_prm);
  SIZE(prh_text_info);
  AT(prh_text_info, num_meaning);
  AT(prh_text_info, unit);
  SIZE(prh_unit_info);
  AT(prh_unit_info, fmt);
  AT(prh_unit_info, min);
  AT(prh_unit_info, max);
  AT(prh_unit_info, text);
  SIZE(prh_command_info);
  AT(prh_command_info, name);
  AT(prh_command_info, code);
  AT(prh_command_info, receipt);
  AT(prh_command_info, reply_code);
  AT(prh_command_info, min_payload);
  SIZE(DatSetDescr);
  AT(DatSetDescr, data);
  AT(DatSetDescr, length);
  AT(DatSetDescr, hdr);
  AT(DatSetDescr, destNode);
  return 0;
}
