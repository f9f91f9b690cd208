/*
 * Chooses the renderer for a mode; a mode other than Json and Csv gets text.
 */
#include "tool/renderer.h"

namespace mw::tool {

std::unique_ptr<Renderer> MakeRenderer(Mode mode) {
  switch (mode) {
    case Mode::Json:
      return MakeJsonRenderer();
    case Mode::Csv:
      return MakeCsvRenderer();
    default:
      return MakeTextRenderer();
  }
}

}  // namespace mw::tool
