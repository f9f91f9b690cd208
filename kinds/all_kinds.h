#pragma once

// Every file kind, in the order of their folders' names. The list is made
// from the kinds' marrowick_kind declarations (cmake/kinds.cmake); the class
// map, registration, the resources, the tests' class tables, the fuzz
// targets and the command's kind detection follow from it.

#include "kinds/declared_kinds.h"
