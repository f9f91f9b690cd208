// marrowick: the metadata of PVR recordings, applications and firmware
// patches, as the Windows property handler gives it, for Linux, NAS boxes
// and the Windows command line.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tool/format.h"
#include "tool/listing.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/page.h"
#include "tool/rename.h"
#include "tool/sidecars.h"
#include "tool/system.h"
#include "tool/thumbnail.h"
#include "tool/thumbnail_cache.h"
#include "tool/file_metadata.h"

namespace {

using namespace mw::tool;

int Run(int argc, char** argv) {
  Options options;
  if (const int status = ReadOptions(argc, argv, options); status >= 0) return status;
  if (options.mode == Mode::Page) return WritePage(options);
  if (options.mode == Mode::Sidecars) return WriteSidecars(options);
  if (options.mode == Mode::Thumbnail) return WriteThumbnail(options);
  if (options.mode == Mode::CacheThumbnails) return CacheThumbnails(options);
  if (options.mode == Mode::FileMetaData) return AnswerFileMetaData();
  if (options.mode == Mode::Rename) return RenameRecordings(options);
  if (options.mode == Mode::Undo) return UndoRenames(options);
  Output out(options);
  ShowPaths(options, out);
  out.Finish();
  return out.failed() ? 1 : 0;
}

// Running out of memory, or of threads, is said and fails the command; it
// never aborts it.
int Main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    Say("marrowick: out of memory\n");
  } catch (const std::exception& failure) {
    Say("marrowick: " + Printable(failure.what()) + "\n");
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-8, as everything above the platform's parts takes
// them; what is written is written as it is made (no CR added).
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> unmatched;
  std::vector<std::string> arguments = ExpandedArguments(argc, argv, unmatched);
  for (const std::string& pattern : unmatched) Say("marrowick: " + Printable(pattern) + ": no file matches it\n");
  // Nothing left to show: the patterns were all the paths there were.
  if (!unmatched.empty() &&
      std::none_of(arguments.begin() + 1, arguments.end(), [](const std::string& a) { return a[0] != '-'; })) {
    return 1;
  }
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int status = Main(static_cast<int>(arguments.size()), pointers.data());
  return status == 0 && !unmatched.empty() ? 1 : status;
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
