// Framrel.ax: serves the raw DV file writer and registers it.
#include "RawDvWriter.h"

#include "FilterModule/FilterModule.h"
#include "MediaGraph/Uuids.h"

namespace {

// The tables build on one another: the pin points to its media type, the filter setup to its pin,
// the class template to the setup, and the module entries take the template with its count, 1.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {{u"Input", TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_RawDvWriter, u"Tervane raw DV File Writer", MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Tervane raw DV File Writer", &CLSID_RawDvWriter, RawDvWriter::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
