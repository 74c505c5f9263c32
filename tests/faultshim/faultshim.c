/* A fault-injection shim for the tool's tests, loaded with LD_PRELOAD.
 *
 *   PRH_FAULT=FUNC:N[:ERRNO][,FUNC:N[:ERRNO]...]
 *       the N-th call (from 1) of FUNC fails with ERRNO (a number or one of
 *       the names below; EIO when left out). FUNC is one of open (open,
 *       open64, openat, openat64 together), write, fsync, rename, close,
 *       fchown, fchmod.
 *   PRH_FAULT_TRACE=FILE
 *       appends "FUNC N PATH" for every call, PATH being the file the call
 *       works on, so that a test can find the call it means to fail.
 *
 * A failed write or rename does nothing; a failed close closes the file and
 * still reports the error, as a file system that loses data at close does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { kOpen, kWrite, kFsync, kRename, kClose, kFchown, kFchmod, kFuncs };
static const char *const kNames[kFuncs] = {"open",  "write",  "fsync", "rename",
                                           "close", "fchown", "fchmod"};

static unsigned long calls[kFuncs];
static int traceFd = -2; /* -2: not opened yet, -1: no trace */

static int (*realOpen)(const char *, int, ...);
static ssize_t (*realWrite)(int, const void *, size_t);
static int (*realClose)(int);

/* The next definition of `name` into the function pointer `fp` (ISO C has
 * no cast from an object pointer to a function pointer). */
#define NEXT(fp, name)                    \
  do {                                    \
    void *next_ = dlsym(RTLD_NEXT, name); \
    memcpy(&(fp), &next_, sizeof next_);  \
  } while (0)

static int ErrnoOf(const char *text) {
  static const struct {
    const char *name;
    int value;
  } kErrnos[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EMFILE", EMFILE},
                 {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EROFS", EROFS}};
  for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i)
    if (strcmp(text, kErrnos[i].name) == 0) return kErrnos[i].value;
  const int n = atoi(text);
  return n > 0 ? n : EIO;
}

/* The errno for this call of `func`, or 0 when it is not to fail. */
static int Fault(int func) {
  const unsigned long n = ++calls[func];
  const char *setting = getenv("PRH_FAULT");
  if (!setting) return 0;
  char buf[256];
  snprintf(buf, sizeof buf, "%s", setting);
  for (char *save = NULL, *item = strtok_r(buf, ",", &save); item;
       item = strtok_r(NULL, ",", &save)) {
    char *colon = strchr(item, ':');
    if (!colon) continue;
    *colon = '\0';
    char *err = strchr(colon + 1, ':');
    if (err) *err++ = '\0';
    if (strcmp(item, kNames[func]) == 0 && strtoul(colon + 1, NULL, 10) == n)
      return err ? ErrnoOf(err) : EIO;
  }
  return 0;
}

static void Trace(int func, const char *path) {
  if (traceFd == -2) {
    const char *file = getenv("PRH_FAULT_TRACE");
    if (!realOpen) NEXT(realOpen, "open");
    traceFd = file ? realOpen(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  if (traceFd < 0) return;
  if (!realWrite) NEXT(realWrite, "write");
  char line[4200];
  const int n = snprintf(line, sizeof line, "%s %lu %s\n", kNames[func], calls[func], path);
  if (n > 0) (void)!realWrite(traceFd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static const char *PathOfFd(int fd, char *buf, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, buf, size - 1);
  buf[n > 0 ? n : 0] = '\0';
  return buf;
}

/* The call's own number and fault, traced before it runs. */
static int Enter(int func, const char *path) {
  const int e = Fault(func);
  Trace(func, path);
  return e;
}

static int EnterFd(int func, int fd) {
  if (fd == traceFd) return 0;
  char path[4096];
  return Enter(func, PathOfFd(fd, path, sizeof path));
}

static int OpenAt(const char *name, int dirfd, const char *path, int flags, mode_t mode) {
  const int e = Enter(kOpen, path);
  if (e) {
    errno = e;
    return -1;
  }
  if (dirfd == AT_FDCWD && strcmp(name, "open") == 0) {
    if (!realOpen) NEXT(realOpen, "open");
    return realOpen(path, flags, mode);
  }
  if (strncmp(name, "openat", 6) == 0) {
    int (*f)(int, const char *, int, ...);
    NEXT(f, name);
    return f(dirfd, path, flags, mode);
  }
  int (*f)(const char *, int, ...);
  NEXT(f, name);
  return f(path, flags, mode);
}

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAt("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  return OpenAt("openat64", dirfd, path, flags, mode);
}

ssize_t write(int fd, const void *data, size_t n) {
  if (!realWrite) NEXT(realWrite, "write");
  const int e = EnterFd(kWrite, fd);
  if (e) {
    errno = e;
    return -1;
  }
  return realWrite(fd, data, n);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) NEXT(real, "fsync");
  const int e = EnterFd(kFsync, fd);
  if (e) {
    errno = e;
    return -1;
  }
  return real(fd);
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (!real) NEXT(real, "rename");
  const int e = Enter(kRename, from);
  if (e) {
    errno = e;
    return -1;
  }
  return real(from, to);
}

int close(int fd) {
  if (!realClose) NEXT(realClose, "close");
  const int e = EnterFd(kClose, fd);
  const int rc = realClose(fd);
  if (e) {
    errno = e;
    return -1;
  }
  return rc;
}

int fchown(int fd, uid_t uid, gid_t gid) {
  static int (*real)(int, uid_t, gid_t);
  if (!real) NEXT(real, "fchown");
  const int e = EnterFd(kFchown, fd);
  if (e) {
    errno = e;
    return -1;
  }
  return real(fd, uid, gid);
}

int fchmod(int fd, mode_t mode) {
  static int (*real)(int, mode_t);
  if (!real) NEXT(real, "fchmod");
  const int e = EnterFd(kFchmod, fd);
  if (e) {
    errno = e;
    return -1;
  }
  return real(fd, mode);
}
