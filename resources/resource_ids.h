/* Resource ids, shared by marrowick.rc and the C++ code. The registry
   scripts' ids are declared with their kinds (cmake/kinds.cmake). */
#pragma once

#define IDS_PROJNAME 100
