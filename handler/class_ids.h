/*
 * Builds, at compile time, the CLSID constants of three file kinds from the ids the kinds
 * themselves declare, so an id is changed in its kind, not here.
 */
#pragma once

#include <windows.h>

#include "handler/property_value.h"
#include "kinds/all_kinds.h"

namespace mw {

inline constexpr CLSID CLSID_RecPropSet = ToGuid(RecKind::kPropSetClass);
inline constexpr CLSID CLSID_TAPPropSet = ToGuid(TapKind::kPropSetClass);
inline constexpr CLSID CLSID_TFPPropSet = ToGuid(TfpKind::kPropSetClass);

inline constexpr CLSID CLSID_RecPropertyStore = ToGuid(RecKind::kStoreClass);
inline constexpr CLSID CLSID_TAPPropertyStore = ToGuid(TapKind::kStoreClass);
inline constexpr CLSID CLSID_TFPPropertyStore = ToGuid(TfpKind::kStoreClass);

}  // namespace mw
