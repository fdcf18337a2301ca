// The entry points of Packrel.ax: the class object of the TS transform and
// file writer and self-registration with its setup data.
#include "TsFileWriter.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Registration.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {u"Tervane MPEG2 Transform and File Writer", &CLSID_MPEG2TSFileWriter, &CMPEG2TSFileWriter::CreateInstance, nullptr,
     &g_PackrelSetup},
};

HRESULT Register(bool reg)
{
    const std::string path = Discaro::Com::ModulePath(reinterpret_cast<const void*>(&Register));
    if (path.empty()) return E_FAIL;
    const auto hive = Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
        ? Discaro::Registry::Hive::CurrentUser
        : Discaro::Registry::Hive::LocalMachine;
    return FactoryRegister(kTemplates, 1, Discaro::Text::Utf8ToUtf16(path), reg, hive);
}

} // namespace

DISCARO_COM_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    return FactoryGetClassObject(kTemplates, 1, clsid, iid, out);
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
