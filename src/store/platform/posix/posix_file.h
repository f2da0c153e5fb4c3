#ifndef TRESORIA_STORE_PLATFORM_POSIX_POSIX_FILE_H_
#define TRESORIA_STORE_PLATFORM_POSIX_POSIX_FILE_H_

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "store/platform/open_files.h"

// What the POSIX platform files share: the file objects, the descriptors
// behind the store's objects and the calls every one of them makes.
namespace tresoria::posix {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyDir = 0700;
constexpr mode_t kDefaultDir = 0755;

// Calls `call` again for as long as a signal cuts it short.
template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) rc;
  do {
    rc = call();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// open(2) with O_CLOEXEC, again after a signal.
int OpenRetrying(const char* path, int flags, mode_t mode);

FileInfo InfoFromStat(const struct stat& st);
FileId IdOf(const struct stat& st);

// The open file's stat; closes the descriptor when that fails.
struct stat StatOrClose(int fd, const std::string& path);
struct stat StatOf(int fd, const std::string& path);
void SetModeOf(int fd, mode_t mode, const std::string& path);

// Opens a file that must be a regular one: a FIFO or a device does not block
// the open, and (with `noFollow`) a link at the name is not followed.
// Anything but a regular file (or a folder, which the callers refuse as
// before) is refused.
int OpenRegular(const std::string& path, int flags, mode_t mode, struct stat* st,
                bool noFollow = true);

[[noreturn]] void ThrowBusy(const std::string& path);

// Makes a file of a name no other has, `prefix`, a random tag and `suffix`,
// in the folder open as `dirFd` (or AT_FDCWD) whose path is `dir`, with
// `mode` set outright whatever the umask. *name is the name in the folder.
std::unique_ptr<WritableFile> CreateUniqueAt(int dirFd, const std::string& dir,
                                             const std::string& prefix, const std::string& suffix,
                                             mode_t mode, std::string* name);

// The names in the folder open as `fd` ("." and ".." left out), which it
// closes.
std::vector<std::string> NamesIn(int fd, const std::string& path);

int Fd(const ReadableFile& f);
int Fd(const WritableFile& f);
int Fd(const Folder& f);

// The name a file was opened under, for errors; empty for a file that is not
// one of ours (a test's wrapper).
std::string PathOf(const ReadableFile& f);
std::string PathOf(const WritableFile& f);

// The file as it was opened, where it is ours; else as it is now. Reading it
// since may have moved its access time.
struct stat OpenedStat(ReadableFile& f);

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), st_(st), info_(InfoFromStat(st)) {}
  ~PosixReadableFile() override;

  size_t Read(char* buf, size_t n) override;
  // The open took the file's description already; no second look is needed.
  FileInfo Info() override { return info_; }
  void Close() override;
  std::intptr_t NativeHandle() const override { return fd_; }

  const std::string& path() const { return path_; }
  const struct stat& opened() const { return st_; }
  // A read lease is held on it (RefuseIfOpenForWriting).
  bool leased() const { return leased_; }
  void set_leased(bool leased) { leased_ = leased; }

 private:
  int fd_;
  std::string path_;
  struct stat st_;
  FileInfo info_;
  bool leased_ = false;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override;

  void Append(const char* data, size_t n) override;
  void AppendZeros(uint64_t n) override;
  void Preallocate(uint64_t size) override;
  uint64_t BlockSize() const override;
  void Sync() override;
  void Close() override;
  std::intptr_t NativeHandle() const override { return fd_; }

  const std::string& path() const { return path_; }
  // The name an unnamed working file took (NameUniqueIn), for messages.
  void set_path(std::string path) { path_ = std::move(path); }

 private:
  int fd_;
  std::string path_;
};

}  // namespace tresoria::posix

#endif  // TRESORIA_STORE_PLATFORM_POSIX_POSIX_FILE_H_
