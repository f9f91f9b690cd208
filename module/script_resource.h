#pragma once

#include <string_view>

namespace mw {

// A kind's registry script: the name the kind gives it, and the id of the
// REGISTRY resource that holds it.
struct ScriptResource {
  const char* name;
  unsigned id;
};

}  // namespace mw
