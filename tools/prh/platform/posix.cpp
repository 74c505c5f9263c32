// The platform layer on POSIX systems (see platform.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform.h"
#include "safe_file.h"

namespace prh_tool {

int OpenRead(const std::string &path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenWriteExisting(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int CreateLogFile(const std::string &path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void DiscardOutput() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 1);
  close(null);
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // An error is for the read that follows to report.
  return poll(&p, 1, ms) != 0;
}

FileId IdOfDescriptor(int fd) {
  FileId id;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
    id.known = true;
  }
  return id;
}

void WallTime(int64_t &seconds, long &micros) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  seconds = static_cast<int64_t>(ts.tv_sec);
  micros = ts.tv_nsec / 1000;
}

// Arguments and streams are bytes already.
void PrepareConsole(int &, char **&) {}

}  // namespace prh_tool
