// The entry points of Demuxa.ax: the class objects of the splitter and its
// three property pages, and self-registration with the filter's setup data.
#include "SplitterFilter.h"
#include "SplitterPages.h"

#include "Com/Com.h"
#include "FilterModule/FilterModule.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {u"Tervane MPEG2 TS Splitter", &CLSID_MPEG2TSSplitter, &CMPEG2TSSplitterFilter::CreateInstance, nullptr,
     &g_DemuxaSetup},
    {u"Demuxa Property Page", &CLSID_DemuxaPropertyPage, &CSplitterFlagsPage::CreateInstance, nullptr, nullptr},
    {u"Video Property Page", &CLSID_DemuxaVideoPropertyPage, &CSplitterVideoPage::CreateInstance, nullptr, nullptr},
    {u"Audio Property Page", &CLSID_DemuxaAudioPropertyPage, &CSplitterAudioPage::CreateInstance, nullptr, nullptr},
};
constexpr int kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, kTemplateCount)
