#pragma once
// The capsule store served by discaro-capsule-store: capsules kept as files
// in one folder. Capsule n is n.mpg (its MPEG stream), n.ssx (its index
// data) and n.info, lines of key=value:
//   title=Evening news          (UTF-8)
//   mpeg=2                      (1 or 2; anything else: neither)
//   local=1                     (the catalogue says it lies on this PC)
//   durationMs=9500             (absent: no duration given)
//   recordingDate=1700000000    (absent: no date given)
//   isRestricted=1 catalogRestricted=1 isReserved=1 isRecording=1
//   isNotMovie=1 isErrorState=1 (flags, 0 when absent)
// A capsule without n.mpg or n.info cannot be opened.
#include <string>

#include "Com/LocalServer.h"
#include "VhCapsule.h"
#include "VidhavenExport.h"

namespace Discaro::Vidhaven {

// Where the store's folder is named: the value "Folder" of this key under
// the settings' user hive, then the machine hive.
inline constexpr char16_t STORE_KEY[] = u"Software\\Tervane\\Vidhaven\\CapsuleStore";
inline constexpr char16_t STORE_FOLDER_VALUE[] = u"Folder";

// The folder named in the settings; empty when none is.
VIDHAVEN_API std::string StoreFolder();

// Creation functions of the two classes over a folder (the settings' when
// folder is empty), for the server program and for tests in process.
VIDHAVEN_API HRESULT CreateCapsuleAccess(IUnknown* outer, REFIID iid, void** out);
VIDHAVEN_API HRESULT CreateCapsuleCatalog(IUnknown* outer, REFIID iid, void** out);
// Overrides the settings' folder for objects created afterwards in this
// process (empty: the settings decide again).
VIDHAVEN_API void SetStoreFolderForTesting(const std::string& folder);

// Registration of both classes as served by program.
VIDHAVEN_API HRESULT RegisterCapsuleStore(const std::string& program);
VIDHAVEN_API HRESULT UnregisterCapsuleStore();

} // namespace Discaro::Vidhaven
