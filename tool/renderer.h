#pragma once

// How the command writes what it read, one renderer per format: the keys
// it needs read, what opens and ends its output, what stands between two
// entries, and an entry itself. Adding a format is a renderer, its mode
// (tool/options.h) with its option, and its test.

#include <memory>
#include <span>
#include <string>

#include "tool/file_values.h"
#include "tool/options.h"

namespace mw::tool {

class Renderer {
 public:
  virtual ~Renderer() = default;

  // The values a listing reads for this format; empty: every value.
  virtual std::span<const PropertyKey* const> Keys() const { return {}; }
  virtual std::string Start() const { return {}; }
  // What ends the output; `empty` when no entry was written.
  virtual std::string End(bool /*empty*/) const { return {}; }
  // What goes before an entry: the first one, or one after others; a
  // `block` is a file named on the command line, shown with every value.
  virtual std::string Before(bool first, bool block) const = 0;
  // What is written of an entry, on the writing thread, one after another.
  virtual std::string Place(const std::string& entry, bool first, bool block) {
    return Before(first, block) + entry;
  }
  // A file found in a listing (on the thread that read it), and one named
  // on the command line.
  virtual std::string Listed(const std::string& path, const FileValues& file) const = 0;
  virtual std::string Shown(const std::string& path, const FileValues& file) const { return Listed(path, file); }
};

// The renderer of `mode` (the page's is made by the page's writer).
std::unique_ptr<Renderer> MakeRenderer(Mode mode);

std::unique_ptr<Renderer> MakeTextRenderer();
std::unique_ptr<Renderer> MakeJsonRenderer();
std::unique_ptr<Renderer> MakeCsvRenderer();

}  // namespace mw::tool
