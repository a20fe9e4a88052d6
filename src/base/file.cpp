#include "base/file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"

namespace tamarisk {

bool CloseChecked(FILE *f) {
  bool ok = ferror(f) == 0;
  // ferror does not say why; EIO is the honest guess when close succeeds.
  int saved = ok ? 0 : (errno != 0 ? errno : EIO);
  if (fclose(f) != 0) return false;
  if (!ok) errno = saved;
  return ok;
}

namespace {

// The temporary files of the moment, for removal from a signal handler (a
// signal ends the whole process, so the list is the process's; any thread
// may add or drop one, the slots are taken by compare-and-swap):
// fixed buffers, because a handler may not allocate. The system refuses
// longer path names anyway.
constexpr int kSlots = 16;
constexpr int kFree = 0, kFilling = 1, kActive = 2;
struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
TemporarySlot temporaries[kSlots];

int Register(const std::string &path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; i++) {
    int expected = kFree;
    if (temporaries[i].state.compare_exchange_strong(expected, kFilling)) {
      memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
      temporaries[i].state.store(kActive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) temporaries[slot].state.store(kFree, std::memory_order_release);
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name refers to once symbolic links are followed, so that the
// link itself stays in place and the file it points to is replaced.
std::string ResolveLinks(const std::string &name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char *resolved = realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return name;
  std::string target(resolved);
  free(resolved);
  return target;
}

// Opens a new file at `path`, registered for removal before it exists: a
// signal that arrives just after the file was created must find it. Fails
// (with errno set) when the file cannot be created.
int OpenRegistered(const std::string &path, int &slot) {
  slot = Register(path);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int saved = errno;
    Unregister(slot);
    slot = -1;
    errno = saved;
  }
  return fd;
}

// Creates a fresh file next to `target`; its name carries the process id.
int CreateTemporary(const std::string &target, std::string &path, int &slot) {
  const std::string pid = std::to_string(getpid());
  for (int n = 0; n < 100; n++) {
    path = target;
    path += ".tmp";
    path += pid;
    if (n > 0) {
      path += '-';
      path += std::to_string(n);
    }
    int fd = OpenRegistered(path, slot);
    if (fd < 0 && errno == ENAMETOOLONG) {
      // The name plus the suffix is too long for the directory entry.
      path = DirectoryOf(target);
      path += "/.tamarisk-";
      path += pid;
      path += '-';
      path += std::to_string(n);
      path += ".tmp";
      fd = OpenRegistered(path, slot);
    }
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int CreateScratchFile(const std::string &dir, const std::string &prefix, const std::string &suffix,
                      std::string &path, int &slot) {
  const std::string pid = std::to_string(getpid());
  for (int n = 0; n < 1000; n++) {
    path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + prefix + pid + "-" + std::to_string(n) + suffix;
    slot = Register(path);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    const int saved = errno;
    Unregister(slot);
    slot = -1;
    errno = saved;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void RemoveScratchFile(const std::string &path, int &slot) {
  if (!path.empty()) unlink(path.c_str());
  Unregister(slot);
  slot = -1;
}

namespace {

void SignalCleanup(int sig) {
  int saved = errno;
  RemoveTemporaries();
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

// Whether `fd` is the writing end of a pipe or socket that nobody reads any
// more. poll is safe in a signal handler.
bool BrokenPipe(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// A write to a pipe that nobody reads raises SIGPIPE in the writing thread,
// sent by the process itself. When that pipe is standard output the
// results have nowhere to go: the process ends as on SIGTERM. Otherwise
// (a closed standard error under a progress line or a warning, or an
// output FIFO) the write just fails with EPIPE: messages are then lost,
// but the work goes on, and an output's write error is reported by its
// writer. A SIGPIPE sent by another process (kill -PIPE) ends it.
void PipeCleanup(int sig, siginfo_t *info, void *) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid() && !BrokenPipe(STDOUT_FILENO)) return;
  SignalCleanup(sig);
}

}  // namespace

std::string TemporaryDirectory(const std::string &name) { return DirectoryOf(ResolveLinks(name)); }

bool WrittenThroughTemporary(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

bool OpenOutput(OutputFile &out, const std::string &name, bool append_in_place) {
  out = OutputFile{};
  out.name = name;
  if (!WrittenThroughTemporary(name)) {
    out.file = fopen(name.c_str(), append_in_place ? "a" : "w");
    return out.file != nullptr;
  }
  out.target = ResolveLinks(name);
  int fd = CreateTemporary(out.target, out.temporary, out.slot);
  if (fd < 0) {
    out.temporary.clear();
    return false;
  }
  // The new file keeps the permissions of the one it replaces.
  struct stat st;
  if (stat(out.target.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  out.file = fdopen(fd, "w");
  if (out.file == nullptr) {
    int saved = errno;
    close(fd);
    DiscardOutput(out);
    errno = saved;
    return false;
  }
  return true;
}

bool CommitOutput(OutputFile &out) {
  bool ok = CloseChecked(out.file);
  out.file = nullptr;
  if (out.temporary.empty()) return ok;
  int saved = errno;
  if (ok && rename(out.temporary.c_str(), out.target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) unlink(out.temporary.c_str());
  Unregister(out.slot);
  out.slot = -1;
  out.temporary.clear();
  errno = saved;
  return ok;
}

void DiscardOutput(OutputFile &out) {
  if (out.file != nullptr) fclose(out.file);
  out.file = nullptr;
  if (!out.temporary.empty()) unlink(out.temporary.c_str());
  Unregister(out.slot);
  out.slot = -1;
  out.temporary.clear();
}

bool WriteFileAtomically(const std::string &name, const std::string &data, std::string *error) {
  OutputFile out;
  if (!OpenOutput(out, name)) {
    *error = name + ": cannot create: " + ErrorText(errno);
    return false;
  }
  if (fwrite(data.data(), 1, data.size(), out.file) != data.size()) {
    const int saved = errno;
    DiscardOutput(out);
    *error = name + ": write error: " + ErrorText(saved);
    return false;
  }
  if (!CommitOutput(out)) {
    *error = name + ": write error: " + ErrorText(errno);
    return false;
  }
  return true;
}

namespace {

// "dev:inode" of an existing regular file, "" of a device, pipe or socket,
// "dev:inode/name" of the directory of a name not there yet, and the name
// itself when not even its directory can be looked at.
std::string FileIdentity(const std::string &name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  const std::string target = ResolveLinks(name);
  const size_t slash = target.find_last_of('/');
  const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
  if (stat(DirectoryOf(target).c_str(), &st) != 0) return "?" + target;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + last;
}

}  // namespace

bool SameFile(const std::string &a, const std::string &b) {
  if (a.empty() || b.empty()) return false;
  const std::string ia = FileIdentity(a);
  return !ia.empty() && ia == FileIdentity(b);
}

const char *FileKind(unsigned mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

bool CheckInputFile(const std::string &path, std::string *error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
  *error = path + (S_ISDIR(st.st_mode) ? ": is a directory" : std::string(": not a regular file (") + FileKind(st.st_mode) + ")");
  return false;
}

bool ReadStream(FILE *in, std::string *data) {
  char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) data->append(chunk, n);
  return ferror(in) == 0;
}

bool ReadWholeFile(const std::string &path, std::string *data, std::string *error) {
  // A device read whole would fill the memory.
  if (!CheckInputFile(path, error)) return false;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": cannot open: " + ErrorText(errno);
    return false;
  }
  data->clear();
  bool read = false;
  errno = 0;
  try {
    read = ReadStream(f, data);
  } catch (const std::bad_alloc &) {
    fclose(f);
    *error = path + ": out of memory while reading it (" + std::to_string(data->size()) + " bytes read)";
    std::string().swap(*data);
    return false;
  }
  const int cause = errno != 0 ? errno : EIO;
  fclose(f);
  if (!read) {
    *error = path + ": read error: " + ErrorText(cause);
    return false;
  }
  return true;
}

void RemoveTemporaries() {
  for (TemporarySlot &t : temporaries) {
    if (t.state.load(std::memory_order_acquire) == kActive) unlink(t.path);
  }
}

void InstallSignalCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action, old;
    // A signal ignored by whoever started the program (nohup, a background
    // job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    memset(&action, 0, sizeof action);
    action.sa_handler = SignalCleanup;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  struct sigaction pipe_action, old_pipe;
  if (sigaction(SIGPIPE, nullptr, &old_pipe) == 0 && old_pipe.sa_handler != SIG_IGN) {
    memset(&pipe_action, 0, sizeof pipe_action);
    pipe_action.sa_sigaction = PipeCleanup;
    pipe_action.sa_flags = SA_SIGINFO;
    sigemptyset(&pipe_action.sa_mask);
    sigaction(SIGPIPE, &pipe_action, nullptr);
  }
  // Past a file size limit (ulimit -f) a write then fails with EFBIG, which
  // the writers report like a full disk, instead of the process being
  // killed with its temporary files left behind.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tamarisk
