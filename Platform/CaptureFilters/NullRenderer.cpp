// nullrnd.ax: a renderer that takes any stream and discards it (the media
// layer's null renderer under this module's class id).
#include "CaptureFilterIds.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&GUID_NULL, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {{u"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_NullRendererModule, u"Null Renderer", MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Null Renderer", &CLSID_NullRendererModule, NewNullRendererObject, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
