// A node's tables as a JSON description: read into prh_tables, written from
// them, and written as C source for a firmware build.
#ifndef PRH_TOOL_TABLES_JSON_H
#define PRH_TOOL_TABLES_JSON_H

#include <string>
#include <vector>

#include <cstdint>

#include "prh_node.h"
#include "prh_tables.h"

namespace prh_tool {

// Tables read from a description, with the storage they point into.
struct Description {
  std::vector<prh_param_descr> params;
  std::vector<prh_value_descr> values;
  std::vector<prh_text_rec> texts;
  std::vector<prh_unit_descr> units;
  prh_tables tables{};
  Description() = default;
  Description(const Description &) = delete;
  Description &operator=(const Description &) = delete;
};

// Reads the description in `json`. Every problem goes into `problems` with
// its JSON path ("params[12].txtNr: text 99 does not exist"): the shape of
// the JSON first, then, when the shape is sound, every reference the
// library's check finds wrong. True when there is none.
bool ParseDescription(const std::string &json, Description &d, std::vector<std::string> &problems);

// Reads a description file ("-" for stdin); a file that cannot be read is
// one problem.
bool ReadDescription(const std::string &path, Description &d, std::vector<std::string> &problems);

// Sets cfg up for a node on the description's tables: its node-number
// parameter's default unless the caller chose a number, its password
// parameters' defaults, and `buffer` as the state buffer when the tables
// need one (buffer and d must outlive the node).
void UseDescription(const Description &d, bool numberChosen, std::vector<uint64_t> &buffer,
                    prh_node_config &cfg);

// The description of tables, one entry per line, texts with every byte
// kept (Windows-1252 letters in UTF-8, NUL fill as \u0000).
std::string WriteDescription(const prh_tables &t);

// C source defining `const prh_tables NAME` and its arrays.
std::string WriteTablesC(const prh_tables &t, const std::string &name);

}  // namespace prh_tool

#endif
