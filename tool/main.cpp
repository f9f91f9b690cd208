// marrowick: the metadata of PVR recordings, applications and firmware
// patches, as the Windows property handler gives it, for Linux and NAS boxes.

#include <cstdio>
#include <exception>
#include <new>

#include "tool/format.h"
#include "tool/listing.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/page.h"
#include "tool/sidecars.h"
#include "tool/thumbnail.h"

namespace {

using namespace mw::tool;

int Run(int argc, char** argv) {
  Options options;
  if (const int status = ReadOptions(argc, argv, options); status >= 0) return status;
  if (options.mode == Mode::Page) return WritePage(options);
  if (options.mode == Mode::Sidecars) return WriteSidecars(options);
  if (options.mode == Mode::Thumbnail) return WriteThumbnail(options);
  Output out(options);
  ShowPaths(options, out);
  out.Finish();
  return out.failed() ? 1 : 0;
}

}  // namespace

// Running out of memory, or of threads, is said and fails the command; it
// never aborts it.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("marrowick: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "marrowick: %s\n", Printable(failure.what()).c_str());
  }
  return 1;
}
