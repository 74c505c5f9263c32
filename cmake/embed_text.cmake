# Writes INPUT as a C++ character array prh_tool::kBundledSession to OUTPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\n#include \"cli.h\"\nnamespace prh_tool {\nconst char kBundledSession[] = {\n${bytes}0x00};\n}  // namespace prh_tool\n")
