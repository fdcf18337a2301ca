// nodratn2.ax: serves the MPEG video decoder filter and registers it.
#include "DecoderPages.h"

#include "FilterModule/FilterModule.h"
#include "MediaGraph/Uuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                             {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
// GUID_NULL as subtype leaves the output format open in the registration, and the real choice is
// made when the pins connect.
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
// The counts 2 and 1 must match the lengths of kInputTypes and kOutputTypes.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 2, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, kOutputTypes},
};
// The 0 is the merit, which in DirectShow keeps a filter out of automatic graph building.
const AMOVIESETUP_FILTER kSetup = {&CLSID_MpegVideoDecoder, u"Tervane MPEG Video Decoder TN2", 0, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"TERVANE MPEG Video Decoder", &CLSID_MpegVideoDecoder, Nodratn2::CMpegVideoDecoder::CreateInstance, nullptr,
     &kSetup},
    {u"Post Properties", &CLSID_PostPropertiesPage, Nodratn2::CPostPropertiesPage::CreateInstance, nullptr, nullptr},
    {u"MPEG Properties", &CLSID_MpegPropertiesPage, Nodratn2::CMpegPropertiesPage::CreateInstance, nullptr, nullptr}};

} // namespace

// The count must equal the number of entries in kTemplates.
DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 3)
