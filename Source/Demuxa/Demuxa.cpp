// The entry points of Demuxa.ax: the class objects of the splitter and its
// three property pages, and self-registration with the filter's setup data.
#include "SplitterFilter.h"
#include "SplitterPages.h"

#include "Com/Com.h"
#include "Com/Registration.h"

#include "Base/Utf8.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {u"Tervane MPEG2 TS Splitter", &CLSID_MPEG2TSSplitter, &CMPEG2TSSplitterFilter::CreateInstance, nullptr,
     &g_DemuxaSetup},
    {u"Demuxa Property Page", &CLSID_DemuxaPropertyPage, &CSplitterFlagsPage::CreateInstance, nullptr, nullptr},
    {u"Video Property Page", &CLSID_DemuxaVideoPropertyPage, &CSplitterVideoPage::CreateInstance, nullptr, nullptr},
    {u"Audio Property Page", &CLSID_DemuxaAudioPropertyPage, &CSplitterAudioPage::CreateInstance, nullptr, nullptr},
};
constexpr int kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

HRESULT Register(bool reg)
{
    const std::string path = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&Register));
    if (path.empty()) return E_FAIL;
    const auto hive = Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
        ? Discaro::Registry::Hive::CurrentUser
        : Discaro::Registry::Hive::LocalMachine;
    return FactoryRegister(kTemplates, kTemplateCount, Discaro::Text::Utf8ToUtf16(path), reg, hive);
}

} // namespace

DISCARO_COM_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return FactoryGetClassObject(kTemplates, kTemplateCount, clsid, iid, out);
}

DISCARO_COM_ENTRY HRESULT DllCanUnloadNow()
{
    return S_FALSE;
}

DISCARO_COM_ENTRY HRESULT DllRegisterServer()
{
    return Register(true);
}

DISCARO_COM_ENTRY HRESULT DllUnregisterServer()
{
    return Register(false);
}
