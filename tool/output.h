#pragma once

// What the command writes, through the renderer of its format, by the one
// writer that keeps a failed write from going unnoticed.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/options.h"
#include "tool/renderer.h"
#include "tool/system.h"

namespace mw::tool {

// One entry of a listing as its renderer wrote it, kept with its sort keys
// when sorted.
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
  Output(const Options& options, std::unique_ptr<Renderer> renderer, std::FILE* target = stdout)
      : options_(options), renderer_(std::move(renderer)), target_(target) {
    Write(renderer_->Start());
  }
  explicit Output(const Options& options) : Output(options, MakeRenderer(options.mode)) {}

  // The values that a listing reads for this output; empty: every value.
  std::span<const PropertyKey* const> Keys() const { return renderer_->Keys(); }
  bool failed() const { return failed_ || !ok_; }
  // False once a write has failed: the command then stops.
  bool ok() const { return ok_; }

  // The end of the output, flushed and closed: a failure here fails too.
  void Finish() {
    Write(renderer_->End(first_));
    if (ok_ && !FlushText(target_)) Broken(errno);
    if (std::fclose(target_) != 0 && ok_) Broken(errno);
  }

  void Error(const std::string& path, const std::string& reason) {
    if (ok_ && !FlushText(target_)) Broken(errno);
    // A reason may name a file too.
    Say("marrowick: " + Printable(path) + ": " + Printable(reason) + "\n");
    failed_ = true;
  }

  // A file named on the command line: every value.
  void Shown(const std::string& path, const FileValues& file) { Put(renderer_->Shown(path, file), true); }

  // A file found in a listing, made on the thread that read it. Unsorted,
  // a window of them is in flight, and none keeps its path, which only
  // sorting needs.
  Record RecordOf(const std::string& path, const FileValues& file) const {
    const KeyedValue* start = file.Find(kRecordingTimeKey);
    return {options_.sort == Sort::None ? std::string() : path, start != nullptr,
            start != nullptr ? start->value->number : 0, file.size, renderer_->Listed(path, file)};
  }

  void PutListed(const Record& record) { PutLine(record.text); }
  void PutLine(const std::string& text) { Put(text, false); }

 private:
  void Put(const std::string& text, bool block) {
    Write(renderer_->Place(text, first_, block));
    first_ = false;
  }

  void Write(const std::string& text) {
    if (ok_ && !PutText(target_, text)) Broken(errno);
  }

  void Broken(int error) {
    ok_ = false;
    Say(std::string("marrowick: cannot write the output: ") +
        (error == EPIPE ? "the output was closed" : std::strerror(error)) + "\n");
  }

  const Options& options_;
  const std::unique_ptr<Renderer> renderer_;
  std::FILE* target_;
  bool first_ = true;
  bool failed_ = false;
  // Read by the walk's thread while a worker writes.
  std::atomic<bool> ok_ = true;
};

}  // namespace mw::tool
