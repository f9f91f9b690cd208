#pragma once

// What the command writes: a file's values as a block of lines, a listing's
// line, a JSON object or a row of the page, and the one writer of them that
// keeps a failed write from going unnoticed.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/options.h"
#include "tool/page.h"

namespace mw::tool {

// A listing's line and a file's block, as a person reads them.
std::string Line(const std::string& path, const FileValues& file);
std::string Block(const std::string& path, const FileValues& file);
// A file as a JSON object: its path (and, where it is no UTF-8, its bytes),
// kind, format, size, what its header says, and its values.
std::string JsonObject(const std::string& path, const FileValues& file);

// One listing line or JSON object, kept with its sort keys when sorted.
struct Record {
  std::string path;  // when sorted, or for an error
  bool hasDate;
  std::uint64_t date;
  std::int64_t size;
  std::string text;
};

// Writes to standard output or the page's file; the first failed write
// stops the command.
class Output {
 public:
  // `target` is standard output, or the page's temporary file.
  Output(const Options& options, std::FILE* target = stdout) : options_(options), target_(target) {
    if (options_.html) {
      nonce_ = PageNonce();
      Write(PageStart(nonce_));
    } else if (options_.json) {
      Write("[");
    }
  }

  // The page lies in the folder `pageFolder`; the paths shown are given
  // from `workingFolder` (both absolute; empty where unknown: no links).
  void LinkFrom(const std::string& pageFolder, const std::string& workingFolder) {
    pageFolder_ = pageFolder, workingFolder_ = workingFolder;
  }
  bool failed() const { return failed_ || !ok_; }
  // False once a write has failed: the command then stops.
  bool ok() const { return ok_; }

  // The end of the output, flushed and closed: a failure here fails too.
  void Finish() {
    if (options_.html) {
      Write(first_ ? PageEnd(nonce_) : "\n" + PageEnd(nonce_));
    } else if (options_.json) {
      Write(first_ ? "]\n" : "\n]\n");
    }
    if (ok_ && std::fflush(target_) != 0) Broken(errno);
    if (std::fclose(target_) != 0 && ok_) Broken(errno);
  }

  void Error(const std::string& path, const std::string& reason) {
    if (ok_ && std::fflush(target_) != 0) Broken(errno);
    // A reason may name a file too.
    std::fprintf(stderr, "marrowick: %s: %s\n", Printable(path).c_str(), Printable(reason).c_str());
    failed_ = true;
  }

  void Put(const std::string& text) {
    if (options_.html) {
      // The page's data opens with the names of its values.
      Write(",\n  ");
    } else if (options_.json) {
      Write(first_ ? "\n  " : ",\n  ");
    } else if (block_ && !first_) {
      Write("\n");
    }
    Write(text);
    first_ = false;
  }

  // A file named on the command line: every value.
  void Shown(const std::string& path, const FileValues& file) {
    block_ = !options_.html;
    Put(options_.html ? PageRow(Printable(path), Link(path), file)
                      : options_.json ? JsonObject(path, file) : Block(path, file));
  }

  // A file found in a listing. Unsorted, a window of them is in flight, and
  // none keeps its path, which only sorting needs.
  Record Listed(const std::string& path, const FileValues& file) const {
    const KeyedValue* start = file.Find(kRecordingTimeKey);
    return {options_.sort == Sort::None ? std::string() : path, start != nullptr,
            start != nullptr ? start->value->number : 0, file.size,
            options_.html   ? PageRow(Printable(path), Link(path), file)
            : options_.json ? JsonObject(path, file)
                            : Line(path, file)};
  }

  void PutListed(const Record& record) { PutLine(record.text); }

  void PutLine(const std::string& text) {
    block_ = false;
    Put(text);
  }

 private:
  void Write(const std::string& text) {
    if (ok_ && std::fwrite(text.data(), 1, text.size(), target_) != text.size()) Broken(errno);
  }

  // The page's link to `path`, as given.
  std::string Link(const std::string& path) const {
    if (pageFolder_.empty() || workingFolder_.empty()) return {};
    return RelativeLink(pageFolder_, AbsolutePath(workingFolder_, path));
  }

  void Broken(int error) {
    ok_ = false;
    std::fprintf(stderr, "marrowick: cannot write the output: %s\n", std::strerror(error));
  }

  const Options& options_;
  std::FILE* target_;
  std::string nonce_;
  std::string pageFolder_, workingFolder_;
  bool first_ = true;
  bool block_ = true;
  bool failed_ = false;
  // Read by the walk's thread while a worker writes.
  std::atomic<bool> ok_ = true;
};

}  // namespace mw::tool
