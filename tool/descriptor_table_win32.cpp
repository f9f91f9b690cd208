// Windows' handle table takes no process-wide lock that a thread of its own
// would spare, and the walk's folders hold no handle: every worker shares.

#include "tool/descriptor_table.h"

namespace mw::tool {

DescriptorTable::DescriptorTable() : process_(-1) {}
DescriptorTable::~DescriptorTable() = default;
bool DescriptorTable::Leave() const { return false; }
DescriptorTable::Use::Use(const DescriptorTable&, bool, Folder shared) : fd(shared), copied_(false) {}
DescriptorTable::Use::~Use() = default;

}  // namespace mw::tool
