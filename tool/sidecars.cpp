/*
 * Runs a folder's sidecars through the read-ahead: Make builds and writes each one, Put reports
 * it, and a failed output or the interrupted flag stops the walk from adding more.
 */
#include "tool/sidecars.h"

#include "tool/read_ahead.h"
#include "tool/read_tree.h"

namespace mw::tool {

std::atomic<bool> interrupted{false};
// A signal handler may only touch an atomic that is lock-free, so any other platform fails to
// compile here.
static_assert(std::atomic<bool>::is_always_lock_free);

void Interrupt(int) { interrupted = true; }

void WriteSidecars(const std::string& folder, const Options& options, Output& out, Sidecars& sidecars) {
  ReadAhead<Sidecars::Line> reads(
      options.threads, options.mostThreads,
      [&](const std::string& path, int in, const char* name) { return Sidecars::Make(path, in, name, options.dryRun); },
      [&](Sidecars::Line& line) { sidecars.Put(line); });
  ReadTree(folder, options.walk, reads, out, [&] { return out.ok() && !interrupted; });
}

}  // namespace mw::tool
