#pragma once

#include <string>

#include "tool/file_values.h"
#include "tool/system.h"

namespace mw::tool {

// The sidecar that media servers read beside a video: NAME.nfo for NAME.rec
// (whatever the case of ".rec"): XML whose root element is <movie>.

// The sidecar's name for the recording `name` (its last component).
std::string NfoName(const std::string& name);

// The sidecar of a recording: UTF-8 XML 1.0 with a mark that says this
// command wrote it; an element only for what the header says.
std::string NfoContent(const FileValues& recording);

// `text` as XML character data: &, < and > escaped, what XML 1.0 forbids
// (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF)
// dropped, bytes that are not UTF-8 as U+FFFD.
std::string XmlText(const std::string& text);

enum class NfoAction {
  Written,    // it was not there
  Replaced,   // ours, with other content
  Unchanged,  // ours, with this content
  Left,       // not ours, or no regular file: never touched
  Failed,     // it could not be written (or read); the old one, if any, stands
};

struct NfoOutcome {
  NfoAction action;
  std::string reason;  // for Left and Failed
};

// Writes `content` as `nfoName` in the open folder `folder`: to a new
// temporary file there, flushed to disk, then renamed into place; never
// over a file without our mark, never through a link. With `dryRun`,
// only says what it would do.
NfoOutcome WriteNfo(Folder folder, const std::string& nfoName, const std::string& content, bool dryRun);

}  // namespace mw::tool
