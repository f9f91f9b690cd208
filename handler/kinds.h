#pragma once

// The handler classes of the file kinds the XP shell's interface names,
// each the one implementation over its kind; the class map serves every
// kind in the list without these names.

#include "handler/class_ids.h"
#include "handler/property_set.h"
#include "handler/property_storage.h"
#include "handler/property_store.h"
#include "handler/stat_list.h"
#include "handler/thumbnail_provider.h"
#include "kinds/all_kinds.h"

namespace mw {

using CRecPropSet = PropertySet<RecKind>;
using CTAPPropSet = PropertySet<TapKind>;
using CTFPPropSet = PropertySet<TfpKind>;

using CRecPropertyStorage = PropertyStorage<RecKind>;
using CTAPPropertyStorage = PropertyStorage<TapKind>;
using CTFPPropertyStorage = PropertyStorage<TfpKind>;

using CRecStatPropStg = StatPropList<RecKind>;
using CTAPStatPropStg = StatPropList<TapKind>;
using CTFPStatPropStg = StatPropList<TfpKind>;

using CRecStatPropSetStg = StatPropSetList<RecKind>;
using CTAPStatPropSetStg = StatPropSetList<TapKind>;
using CTFPStatPropSetStg = StatPropSetList<TfpKind>;

using CRecPropertyStore = PropertyStore<RecKind>;
using CTAPPropertyStore = PropertyStore<TapKind>;
using CTFPPropertyStore = PropertyStore<TfpKind>;

}  // namespace mw
