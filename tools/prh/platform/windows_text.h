// What the Windows side of the platform layer shares: UTF-8 and UTF-16
// names, and the removal of the temporary files a stop leaves.
#ifndef PRH_TOOL_PLATFORM_WINDOWS_TEXT_H
#define PRH_TOOL_PLATFORM_WINDOWS_TEXT_H

#include <string>

namespace prh_tool {

// False when `utf8` is not UTF-8.
bool Wide(const std::string &utf8, std::wstring &out);
std::string Narrow(const wchar_t *wide);

// Removes the temporary files being written now (see RemoveOnSignal).
void RemoveTempsNow();

}  // namespace prh_tool

#endif
