/*
 * Fills the user's thumbnail cache with PNGs of recordings' preview pictures. CacheThumbnails
 * settles the cache's root and hands each path to a Cache, which walks folders and passes each
 * recording found to One. One loads the picture once, encodes it for each size, and writes only
 * where the cached file differs. Results go to a shared Output, and the counters end up in the
 * summary line.
 */
#include "tool/thumbnail_cache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rec/rec_preview.h"
#include "tool/file_values.h"
#include "tool/format.h"
#include "tool/md5.h"
#include "tool/output.h"
#include "tool/page.h"
#include "tool/system.h"
#include "tool/thumbnail.h"
#include "tool/walk.h"
#include "tool/whole_file.h"

namespace mw::tool {

namespace {

// The two sizes the standard names, by their folders.
struct CacheSize {
  const char* folder;
  int pixels;
};
// Handled in this order, and One returns at the first size that fails or is left, so trouble with
// "normal" means "large" is not tried.
constexpr CacheSize kSizes[] = {{"normal", 128}, {"large", 256}};

// Ours, read whole to tell one that would not change.
Mark CachedMark() { return {PngMark().length, IsOurPng, 1u << 20}; }

// Keeps references to the options and the output, which must outlive it. A recording adds to one
// counter at most; one that ends in an error is reported through the output and adds to none.
class Cache {
 public:
  Cache(const Options& options, Output& out, std::string root) : options_(options), out_(out), root_(std::move(root)) {}

  void Path(const std::string& path) {
    EntryStatus status;
    // A path whose status cannot be had goes on as a file, and a recording's name then gets its
    // error from LoadPicture.
    if (StatusAt(kWorkingFolder, path, true, status) && status.type == EntryType::Directory) {
      Walk(
          path, options_.walk, [](Folder, const std::string& name) { return IsRecordingsOwnFile(name); },
          [&](const std::string& shown, Folder, std::uint64_t, const char*) {
            One(shown);
            // False ends the walk: once the output is broken there is no point in going on.
            return out_.ok();
          },
          [&](const std::string& shown, const std::string& reason) { out_.Error(shown, reason); });
      return;
    }
    // A file named by the user must be a recording's own, while others met inside a folder are
    // passed over silently.
    if (!IsRecordingsOwnFile(Split(path).second)) return out_.Error(path, "no recording's own file: it gets no thumbnail");
    One(path);
  }

  // Counts recordings, not PNGs: one written in both sizes is one cached.
  void Summary() {
    out_.PutLine(std::to_string(cached_) + " cached, " + std::to_string(unchanged_) + " unchanged, " +
                 std::to_string(left_) + " left, " + std::to_string(none_) + " without a picture\n");
  }

 private:
  void One(const std::string& path) {
    auto picture = std::make_unique<PreviewPicture>();
    std::string who, why;
    if (!LoadPicture(path, *picture, who, why)) {
      // Matches the first words of LoadPicture's reasons. If they were reworded there, recordings
      // that merely lack a picture would be reported as errors.
      if (why.find("carries no preview picture") == 0) {
        ++none_;
      } else {
        out_.Error(who, why);
      }
      return;
    }
    EntryStatus status;
    if (!StatusAt(kWorkingFolder, path, true, status)) return out_.Error(path, std::strerror(errno));
    // Made absolute first, since the thumbnail's name is derived from the URI: the same recording
    // must not get another name from another working folder.
    const std::string uri = FileUri(AbsolutePath(WorkingFolderPath(), path));
    const std::string name = Md5Hex(uri) + ".png";
    // Becomes "cached" once any size is written, so a recording with "normal" up to date and
    // "large" rewritten counts as cached.
    std::string outcome = "unchanged";
    for (const CacheSize& size : kSizes) {
      int width = 0, height = 0;
      FitPreview(size.pixels, width, height);
      std::vector<std::uint8_t> small(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
      ScalePreview(picture->bgra(), width, height, small.data());
      // The recording's URI and modification time are part of the bytes. A recording whose time
      // changed therefore fails the comparison below and is written anew, even if its pixels are
      // the same.
      const std::string png =
          Png(small.data(), width, height, {{"Thumb::URI", uri}, {"Thumb::MTime", std::to_string(status.modified)}});
      const std::string folder = root_ + "/" + size.folder;
      MakeFolder(folder, true);
      const Folder open = OpenFolder(kWorkingFolder, folder);
      // Also where a folder that could not be made shows, as MakeFolder's result is not looked at.
      if (open == kNoFolder) return out_.Error(folder, std::strerror(errno));
      const Standing standing = Look(open, name, CachedMark());
      // Something that is not ours stands under this name. It is kept, and the recording counts as
      // left even if its other size was written before.
      if (standing.kind == Standing::Other) {
        CloseFolder(open);
        ++left_;
        return out_.PutLine("left " + Printable(folder + "/" + name) + " for " + Printable(path) + ": " +
                            Printable(standing.reason) + "\n");
      }
      // Compares whole files, which works because CachedMark has the content read as well as the
      // mark.
      if (standing.kind == Standing::Ours && standing.content == png) {
        CloseFolder(open);
        continue;
      }
      // The standard's: what a user looked at is the user's alone.
      WholeFile file(open, name, CachedMark(), true);
      CloseFolder(open);
      if (!file.Open() || !file.Write(png)) return out_.Error(folder + "/" + name, file.why());
      // Takes the standing found by Look above, before the new bytes were written.
      const WholeFile::Placed placed = file.Commit(standing);
      if (placed != WholeFile::Placed::New && placed != WholeFile::Placed::Replaced) {
        ++left_;
        return out_.PutLine("left " + Printable(folder + "/" + name) + ": " + Printable(file.why()) + "\n");
      }
      outcome = "cached";
    }
    ++(outcome == "cached" ? cached_ : unchanged_);
    out_.PutLine(outcome + " " + Printable(path) + "\n");
  }

  const Options& options_;
  Output& out_;
  const std::string root_;
  std::size_t cached_ = 0, unchanged_ = 0, left_ = 0, none_ = 0;
};

}  // namespace

std::string FileUri(const std::string& path) {
  // What GLib leaves as it is in a path.
  return "file://" + PercentEscaped(path, "!$&'()*+,-./:=@_~");
}

int CacheThumbnails(const Options& options) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string root;
  // An empty or relative value is passed over: with XDG_CACHE_HOME=cache and HOME=/home/u the root
  // is /home/u/.cache/thumbnails.
  if (cache != nullptr && cache[0] == '/') {
    root = cache;
  } else if (home != nullptr && home[0] == '/') {
    root = std::string(home) + "/.cache";
  } else {
    Say("marrowick: --cache-thumbnails: neither XDG_CACHE_HOME nor HOME names a folder\n");
    return 1;
  }
  MakeFolder(root, true);
  root += "/thumbnails";
  MakeFolder(root, true);
  // Set up before the first thumbnail is opened for writing.
  RemoveTemporaryFilesOnSignals();
  Output out(options);
  Cache thumbnails(options, out, root);
  for (const std::string& path : options.paths) {
    // The summary and Finish still run after an early stop.
    if (!out.ok()) break;
    thumbnails.Path(path);
  }
  thumbnails.Summary();
  out.Finish();
  return out.failed() ? 1 : 0;
}

}  // namespace mw::tool
