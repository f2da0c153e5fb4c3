#ifndef TRESORIA_STORE_PLATFORM_OPEN_FILES_H_
#define TRESORIA_STORE_PLATFORM_OPEN_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "store/platform/file_info.h"

namespace tresoria {

// The objects an Env hands out: open files, open folders and the store's
// hold. Each is owned by its caller and used by one thread at a time, the
// one that got it from the Env; none is copied. A failing call throws
// IoError (store/base/io_error.h) under the name the object was opened by.

// A file open for reading from its start.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  // Closes the file if Close() was not called; errors are then ignored,
  // since this only runs on the way out of a failed operation.
  virtual ~ReadableFile() = default;

  // Reads up to n bytes into buf from where the last read ended. Returns the
  // number read, which may be fewer than n before the end; 0 means the end.
  // A failed read throws. REQUIRES: Close() was not called.
  virtual size_t Read(char* buf, size_t n) = 0;

  // Describes the open file, taken from the handle, not the name. POSIX: as
  // it was when opened, read once then, never failing later. Windows: asked
  // of the handle at each call, and throws where that fails; the same
  // content, size and write time as when opened, since our open lets no
  // writer in, but attributes changed since show.
  virtual FileInfo Info() = 0;

  // Closes the file. The handle is let go even when this throws, so a
  // failure here leaves nothing open. REQUIRES: called at most once; after
  // it, only the destructor.
  virtual void Close() = 0;

  // The platform's handle (a descriptor, a HANDLE), for the implementation
  // of this interface only; a wrapper forwards its target's.
  virtual std::intptr_t NativeHandle() const = 0;
};

// A file open for writing, new or emptied, so positioned at its end.
class WritableFile {
 public:
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  // Closes the file if Close() was not called, ignoring errors.
  virtual ~WritableFile() = default;

  // Writes all n bytes at the end. A write that stores fewer, or none, fails
  // with "Disk full"; bytes written before a failure stay written.
  // REQUIRES: Close() was not called (for every call below too).
  virtual void Append(const char* data, size_t n) = 0;

  // Appends n zero bytes, as a hole that takes no room where the file system
  // makes holes; the file's length grows by n either way. This default
  // (Windows) writes them out; POSIX punches the hole, to the end of the
  // block the range ends in.
  virtual void AppendZeros(uint64_t n);

  // Reserves room for `size` bytes, so that a full disk shows before any
  // byte is written; a full disk throws. Where the file system cannot
  // reserve, this does nothing. POSIX throws any other failure too; Windows
  // (and Wine, which cannot reserve at all) lets every other one pass.
  virtual void Preallocate(uint64_t size) = 0;

  // The file system's block size: the unit a hole is made of, so a hole
  // that AppendZeros makes never spans part of a block. Never fails. This
  // default (Windows) is the common 4096.
  virtual uint64_t BlockSize() const { return 4096; }

  // Flushes the file's data and metadata to the device.
  virtual void Sync() = 0;

  // Closes the file. A failure throws (some file systems report a write
  // that did not reach the device only here), and the file must then not be
  // taken for whole; the handle is let go either way. REQUIRES: called at
  // most once; after it, only the destructor.
  virtual void Close() = 0;

  // As ReadableFile::NativeHandle.
  virtual std::intptr_t NativeHandle() const = 0;
};

inline void WritableFile::AppendZeros(uint64_t n) {
  static const char kZeros[64 << 10] = {};
  while (n > 0) {
    const size_t step = n < sizeof kZeros ? static_cast<size_t>(n) : sizeof kZeros;
    Append(kZeros, step);
    n -= step;
  }
}

// A folder held open: names made, replaced or removed through it stay in it,
// whatever later happens to the path that reached it (a folder on the way
// swapped for a link, say). POSIX holds a descriptor; Windows, which works
// by names, only the path and the folder's identity when it was opened.
class Folder {
 public:
  Folder(std::string path, FileId id) : path_(std::move(path)), id_(id) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  virtual ~Folder() = default;

  // The path it was opened by, for messages and for platforms that work by
  // name; and which folder it is.
  const std::string& path() const { return path_; }
  const FileId& id() const { return id_; }
  // The platform's handle, or -1 where the folder is known by its path only.
  virtual std::intptr_t NativeHandle() const { return -1; }

 private:
  std::string path_;
  FileId id_;
};

// The store held by this process alone (Env::LockStore); released when
// destroyed, and never fails to be.
class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  virtual ~StoreLock() = default;
};

}  // namespace tresoria

#endif  // TRESORIA_STORE_PLATFORM_OPEN_FILES_H_
