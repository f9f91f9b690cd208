#pragma once

// A later receiver's recording as a picture: the first preview picture of
// its NAME.rec.inf, made smaller where asked, as a PNG.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rec/rec_preview.h"

#include "tool/options.h"
#include "tool/whole_file.h"

namespace mw::tool {

// An 8-bit RGB PNG of `width` x `height` pixels given as B G R A, rows from
// the top, that says the command made it, with `texts` (key and Latin-1
// or ASCII text) after that.
std::string Png(const std::uint8_t* bgra, int width, int height,
                const std::vector<std::pair<std::string, std::string>>& texts = {});

// The first preview picture of the later receiver's recording `file`
// (NAME.rec, or its .inf under any name); false, with the file it is about
// and why, where there is none.
bool LoadPicture(const std::string& file, PreviewPicture& picture, std::string& who, std::string& why);

// Whether `start`, the first bytes of a file, is a PNG this command made.
bool IsOurPng(std::string_view start);
Mark PngMark();

// marrowick --thumbnail [-s SIZE] FILE OUT.png: the command's exit status.
int WriteThumbnail(const Options& options);

}  // namespace mw::tool
