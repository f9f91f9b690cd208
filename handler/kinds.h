#pragma once

// The handler classes of the three file kinds, each the one implementation
// over its kind.

#include "handler/class_ids.h"
#include "handler/property_set.h"
#include "handler/property_storage.h"
#include "handler/stat_list.h"
#include "rec/rec_properties.h"
#include "tap/tap_header.h"
#include "tfp/tfp_header.h"

namespace mw {

using CRecPropSet = PropertySet<RecKind, &CLSID_RecPropSet>;
using CTAPPropSet = PropertySet<TapKind, &CLSID_TAPPropSet>;
using CTFPPropSet = PropertySet<TfpKind, &CLSID_TFPPropSet>;

using CRecPropertyStorage = PropertyStorage<RecKind>;
using CTAPPropertyStorage = PropertyStorage<TapKind>;
using CTFPPropertyStorage = PropertyStorage<TfpKind>;

using CRecStatPropStg = StatPropList;
using CTAPStatPropStg = StatPropList;
using CTFPStatPropStg = StatPropList;

using CRecStatPropSetStg = StatPropSetList;
using CTAPStatPropSetStg = StatPropSetList;
using CTFPStatPropSetStg = StatPropSetList;

}  // namespace mw
