// What the tool needs from the system that POSIX and Windows provide
// differently: opening files by their UTF-8 names, file identity, the
// clock and the console. platform/posix.cpp and platform/windows.cpp hold
// the two implementations; the build takes one, so the commands carry no
// conditional code. The state file and the atomic replacement of a file
// (state_file.h, safe_file.h) are written once over the file calls of
// platform/file_ops.h, which each system implements.
#ifndef PRH_TOOL_PLATFORM_H
#define PRH_TOOL_PLATFORM_H

#include <cstdint>
#include <string>

namespace prh_tool {

struct FileId;

// Opens a file by its UTF-8 name for reading, or an existing one for
// writing, as a C runtime descriptor that child processes do not inherit,
// in binary mode. -1 with errno set when it cannot.
int OpenRead(const std::string &path);
int OpenWriteExisting(const std::string &path);
// Creates or empties a file for writing as it goes (a log), never through
// a symlink; a descriptor as above, or -1 with errno set.
int CreateLogFile(const std::string &path);

// Points standard output at the null device: after a write error what is
// left in its buffer goes nowhere, and the exit cannot block on it.
void DiscardOutput();

// Waits up to `ms` milliseconds for input (or its end) on descriptor `fd`:
// false when none came in time. Where a descriptor cannot be waited on
// (on Windows anything but a pipe) it returns true at once, and the read
// that follows blocks.
bool WaitReadable(int fd, int ms);

// The file behind an open descriptor (its volume and number); `known`
// false when the system does not say.
FileId IdOfDescriptor(int fd);

// The real-time clock: seconds since 1970 and microseconds.
void WallTime(int64_t &seconds, long &micros);

// Makes the process's console use as on POSIX: the arguments in UTF-8,
// standard input, output and error in binary (a line ends in LF, and CR LF
// read is left to the line reader), console output in UTF-8.
void PrepareConsole(int &argc, char **&argv);

}  // namespace prh_tool

#endif
