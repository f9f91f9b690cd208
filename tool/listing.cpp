/*
 * Shows the paths of a command, folders as listings and files one by one. ShowPaths tells the two
 * apart by their status and hands a folder to List, whose walk feeds a read-ahead that turns each
 * file into a record. Unsorted records are put out as they are delivered; sorted ones are gathered
 * and put out once the walk is over. Both functions stop when the output is no longer ok.
 */
#include "tool/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "tool/file_values.h"
#include "tool/read_ahead.h"
#include "tool/read_tree.h"
#include "tool/system.h"

namespace mw::tool {

void List(const std::string& folder, const Options& options, Output& out) {
  std::vector<Record> records;
  const std::span<const PropertyKey* const> keys = out.Keys();
  unsigned threads = options.threads, most = options.mostThreads;
  if (!options.threadsGiven) FitReadThreads(folder, threads, most);
  {
    // A file as the listing prints it: made on the thread that read it.
    struct Listing {
      std::string error;
      Record record;
    };
    ReadAhead<Listing> reads(
        threads, most,
        [&](const std::string& path, Folder in, const char* name) {
          FileValues file;
          // Runs on the reading threads, so out.RecordOf has to bear calls from several of them at
          // once.
          Listing listing{ReadFileValues(name, file, keys, in), {}};
          if (listing.error.empty()) {
            listing.record = out.RecordOf(path, file);
          } else {
            listing.record.path = path;
          }
          return listing;
        },
        [&](Listing& listing) {
          if (!out.ok()) return;
          // Errors are told as they come, even when the records wait to be sorted.
          if (!listing.error.empty()) {
            out.Error(listing.record.path, listing.error);
          } else if (options.sort == Sort::None) {
            out.PutListed(listing.record);
          } else {
            records.push_back(std::move(listing.record));
          }
        });
    ReadTree(folder, options.walk, reads, out, [&] { return out.ok(); });
  }
  if (options.sort == Sort::None) return;
  // Equal dates or sizes, and the other sort orders, fall back to the path, so the result doesn't
  // hang on the order of the walk.
  std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
    switch (options.sort) {
      case Sort::Date:
        // Files with a date first, earliest first; then by name.
        if (a.hasDate != b.hasDate) return a.hasDate;
        if (a.date != b.date) return a.date < b.date;
        break;
      case Sort::Size:
        if (a.size != b.size) return a.size < b.size;
        break;
      default:
        break;
    }
    return a.path < b.path;
  });
  for (const auto& record : records) {
    if (!out.ok()) return;
    out.PutListed(record);
  }
}

void ShowPaths(const Options& options, Output& out) {
  for (const auto& path : options.paths) {
    if (!out.ok()) break;
    EntryStatus status;
    const bool there = StatusAt(kWorkingFolder, path, true, status);
    if (there && status.type == EntryType::Directory) {
      List(path, options, out);
      continue;
    }
    // A path that leads nowhere is said to, whatever its name.
    if (!there && errno == ENOENT && KindOf(path) == nullptr) {
      out.Error(path, std::strerror(ENOENT));
      continue;
    }
    // A missing path whose name is of a known kind also comes here, and ReadFileValues decides
    // what is said of it. No keys are passed, so every value is made.
    FileValues file;
    const std::string error = ReadFileValues(path, file);
    if (!error.empty()) {
      out.Error(path, error);
    } else {
      out.Shown(path, file);
    }
  }
}

}  // namespace mw::tool
