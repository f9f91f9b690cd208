#pragma once

#include <string>
#include <string_view>

#include "tool/file_values.h"
#include "tool/options.h"
#include "tool/whole_file.h"

namespace mw::tool {

// The archive page: one HTML file with its style, its script and its data,
// loading nothing from anywhere (a Content-Security-Policy says so, and lets
// only the page's own style and script run, by a nonce). The data is
// streamed between PageStart and PageEnd in chunks: a JSON array of rows,
// one object a file (the first chunk opens with the names of the values),
// each followed by its files' descriptions, gzip-compressed and in base64,
// which the page reads after its first rows are drawn.

// A nonce for the page's own style and script, fresh for each page.
std::string PageNonce();

std::string PageStart(const std::string& nonce);
std::string PageEnd(const std::string& nonce);

// One file of the page's data: the path as the listing shows it ("s"), the
// link to the file ("h"), its kind ("k"), size ("z"), values ("v", as the
// JSON listing gives them, each by its name's place in the list that opens
// the data), scrambling ("sc") and service ("sv"). Each row follows a
// comma, as Output puts them. The file's description (and a comment that is
// the same text) stands as null in "v": it follows the row after a NUL, for
// its chunk's texts.
std::string PageRow(const std::string& shownPath, const std::string& href, const FileValues& file);

// The texts element of a chunk: `texts`, a JSON array, compressed.
std::string PageTexts(const std::string& texts);

// `json` made safe inside a <script> element: <, > and & as \u escapes, and
// U+2028 and U+2029, which end a line in a script.
std::string ScriptSafe(const std::string& json);

// The link from the folder `from` to the file `to` (both absolute, without
// "." or ".." steps), each byte that is not unreserved percent-encoded, so
// that no name can become a scheme, a query or markup.
std::string RelativeLink(const std::string& from, const std::string& to);

// `path` made absolute from the folder `from` (absolute), its "." and ".."
// steps taken by name, as a browser resolves a link: links are made from
// the paths as given, which is how the browser sees them, not from where
// symbolic links lead.
std::string AbsolutePath(const std::string& from, const std::string& path);

// Whether `start` (the first bytes of a file) is a page this command wrote:
// it begins as the page's template does, up to the generator's name.
bool IsOurPage(std::string_view start);
// The same, as the one writer of files knows its own.
Mark PageMark();

// The archive page of the paths of `options`, to standard output or, with
// -o, to a file written whole in place of one that this command wrote
// (never of another's): the command's exit status.
int WritePage(const Options& options);

}  // namespace mw::tool
