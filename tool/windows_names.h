#pragma once

// The names Windows treats apart from the rest, on every system: an archive
// travels, so the command names a tree the same on Linux and Windows.

#include <string>

namespace mw::tool {

// A name Windows takes for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM1 to COM9 and LPT1 to LPT9 (and COM¹ to COM³, LPT¹ to LPT³), in any
// case, alone or before a dot, spaces before the dot ignored.
bool IsDeviceName(const std::string& name);

// A name whose end Windows' own path rules take away: a dot or a space.
bool EndsAsWindowsDrops(const std::string& name);

}  // namespace mw::tool
