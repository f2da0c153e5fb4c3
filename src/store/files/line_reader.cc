/*
 * Reads a ReadableFile 64 KiB at a time and cuts it into lines: Fill refills the buffer, Peek
 * looks one byte ahead, and AppendLineTo consumes one line and its end. ReadFirstLine and
 * ForEachLine open a file, drive a reader, and close the file. The reader's scope ends before the
 * close, so its buffer is wiped first.
 */
#include "store/files/line_reader.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tresoria {

LineReader::~LineReader() { sodium_memzero(buf_.data(), buf_.size()); }

bool LineReader::Fill() {
  if (eof_) return false;
  len_ = file_->Read(buf_.data(), buf_.size());
  pos_ = 0;
  // eof_ keeps later calls from reading again after a zero-length read.
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

int LineReader::Peek() {
  if (pos_ == len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool LineReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == kCtrlZ;
}

std::string LineReader::ReadLine() {
  std::string line;
  ReadLineInto(line);
  return line;
}

void LineReader::ReadLineInto(std::string& line) {
  line.clear();
  AppendLineTo(line);
}

void LineReader::AppendLineTo(std::string& out) {
  cut_ = false;
  size_t kept = 0;
  while (true) {
    if (pos_ == len_ && !Fill()) return;
    const char* start = buf_.data() + pos_;
    const size_t avail = len_ - pos_;
    // memchr scans many bytes a step: an index of many thousand names is read
    // at memory speed.
    const char* cr = static_cast<const char*>(std::memchr(start, kCR, avail));
    const size_t upToCr = cr ? static_cast<size_t>(cr - start) : avail;
    // Ctrl-Z is sought only before the CR, so a Ctrl-Z after this line's end is left for a later
    // call.
    const char* z = static_cast<const char*>(std::memchr(start, kCtrlZ, upToCr));
    const size_t run = z ? static_cast<size_t>(z - start) : upToCr;
    // kept counts this line's bytes across refills; e.g. with maxLine_ 4096, 4000 kept and a
    // 200-byte run, 96 are appended and cut_ is set.
    const size_t keep = std::min(run, maxLine_ - kept);
    out.append(start, keep);
    kept += keep;
    if (keep < run) cut_ = true;
    pos_ += run;
    if (pos_ == len_) continue;
    if (buf_[pos_] == kCtrlZ) return;  // stays unread: the file ends here
    ++pos_;                            // the CR
    // Peek may refill, so a CR that ends one buffer still takes its LF from the next.
    if (Peek() == kLF) ++pos_;
    return;
  }
}

std::string ReadFirstLine(Env* env, const std::string& path) {
  auto file = env->OpenForReading(path);
  std::string line;
  {
    LineReader reader(file.get());
    line = reader.ReadLine();
  }
  file->Close();
  return line;
}

void ForEachLine(Env* env, const std::string& path, const std::function<void()>& opened,
                 const std::function<void(const std::string&)>& visit) {
  auto file = env->OpenForReading(path);
  if (opened) opened();
  {
    LineReader reader(file.get());
    while (!reader.AtEnd()) visit(reader.ReadLine());
  }
  file->Close();
}

}  // namespace tresoria
