#pragma once

// The command as KFileMetaData's external extractor, which Dolphin's
// Information panel and Properties dialog ask: a request on standard input
// ({"path": ..., "mimetype": ...}), the values on standard output, by the
// library's own property names.

namespace mw::tool {

// marrowick --kfilemetadata: the exit status.
int AnswerFileMetaData();

}  // namespace mw::tool
