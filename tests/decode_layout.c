/* Prints the size and alignment of the structs of prh_decode.h that the
 * Python package declares to ctypes, and the offset of each member, one
 * "struct member offset" line each. Built as C99 with the project's
 * warnings, so it also shows that the header is plain C. */
#include <stddef.h>
#include <stdio.h>

#include "prh_decode.h"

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

int main(void) {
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
  return 0;
}
