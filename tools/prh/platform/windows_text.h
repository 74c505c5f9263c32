// UTF-8 and UTF-16 names for the Windows side of the platform layer.
#ifndef PRH_TOOL_PLATFORM_WINDOWS_TEXT_H
#define PRH_TOOL_PLATFORM_WINDOWS_TEXT_H

#include <string>

namespace prh_tool {

// False when `utf8` is not UTF-8.
bool Wide(const std::string &utf8, std::wstring &out);
std::string Narrow(const wchar_t *wide);

}  // namespace prh_tool

#endif
