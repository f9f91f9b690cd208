#pragma once

// The later receivers' pictures put where the Linux file managers look
// before they run any thumbnailer: the user's thumbnail cache, laid out as
// the freedesktop thumbnail standard says. A thumbnailer of NAME.rec cannot
// reach the NAME.rec.inf beside it (GNOME's runs it on a lone copy), so the
// recordings' own thumbnails come from here.

#include "tool/options.h"

namespace mw::tool {

// The file: URI of `path` (absolute), as GLib makes it: the name of its
// thumbnail is the MD5 of that.
std::string FileUri(const std::string& path);

// marrowick --cache-thumbnails [-r] PATH...: the exit status.
int CacheThumbnails(const Options& options);

}  // namespace mw::tool
