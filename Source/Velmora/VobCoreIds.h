/*
 * Fixes the identities by which clients and the registry find the server, so changing a value cuts
 * off those that already use it.
 */
#pragma once
// The identifiers of the VOB scheduler's class and interface.
#include "Com/Guid.h"

inline constexpr CLSID CLSID_VobCore = Discaro::Com::MakeGuid("68F6A7BA-32B6-4633-824A-EAC8921251DA");
inline constexpr IID IID_IVobCore = Discaro::Com::MakeGuid("ABF9D848-9064-43FF-9760-BED00FEBEA5D");
inline constexpr GUID LIBID_TervaneVelmoraLib = Discaro::Com::MakeGuid("944CA6EE-D990-4A8F-A52D-59E3DD458693");
inline constexpr const char16_t* PROGID_VobCore1 = u"Velmora.Velmora.1";
inline constexpr const char16_t* PROGID_VobCore = u"Velmora.Velmora";
