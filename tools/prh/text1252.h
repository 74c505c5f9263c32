// Windows-1252 text of the wire shown on a UTF-8 terminal (converted by the
// library's prh_text_utf8), and UTF-8 turned back into wire text.
#ifndef PRH_TOOL_TEXT1252_H
#define PRH_TOOL_TEXT1252_H

#include <string>

namespace prh_tool {

// Readable form of wire text: ASCII as it is, other Windows-1252 letters in
// UTF-8, NUL as \0, control bytes and bytes without a character as \xNN,
// and '"' and '\' escaped.
std::string ShowWireText(const unsigned char *bytes, size_t n);

// Wire text in UTF-8 with every byte kept (NUL included); a byte that has
// no character becomes U+FFFD.
std::string WireTextUtf8(const unsigned char *bytes, size_t n);

// UTF-8 text as Windows-1252 bytes; false when a character has no byte.
bool ToWireText(const std::string &utf8, std::string &wire);

// The length of the well-formed UTF-8 sequence at p (1 for ASCII), or 0
// when the bytes there are not UTF-8 (a stray continuation byte, an
// overlong form, a surrogate, a sequence cut short).
size_t Utf8Length(const unsigned char *p, size_t n);

// A string as a JSON string literal, always valid UTF-8: controls escaped,
// and every byte that is not part of a UTF-8 sequence as the \u00XX escape
// of its value.
std::string JsonString(const std::string &utf8);

// Wire text as a JSON string literal with every byte kept: Windows-1252
// letters in UTF-8, and the five bytes without a character (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) as \u0081-style escapes of the same number.
std::string JsonWireText(const unsigned char *bytes, size_t n);

}  // namespace prh_tool

#endif
