// Every filter module the conversion graphs load registers its filter with
// the setup data the graphs and the platform read back, and removes it
// again.
#include "Com/Registration.h"
#include "MediaGraph/FactoryTemplate.h"
#include "MediaGraph/Uuids.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// The setup data expected of one module. A null firstPin stands for a pin registered without a
// name; its direction is checked all the same.
struct Module {
    const char* file;
    CLSID clsid;
    const char16_t* name;
    DWORD merit;
    std::size_t pins;
    const char16_t* firstPin;
    bool firstPinOutput;
};

// Takes each module through the whole cycle: load, register, read back, compare, unregister, and
// read again to see the entry gone.
TEST(FilterRegistration, ModulesRegisterTheirSetupData)
{
    const Module modules[] = {
        {"Framvo.ax", Discaro::Com::MakeGuid("27D0E11A-81FD-4163-B023-C8F6187A50C4"), u"Tervane Raw DV File Reader",
         0x200000, 1, u"Output", true},
        {"Morphel.ax", Discaro::Com::MakeGuid("CC70BF91-81A3-4548-9ADF-7A598163B5E3"), u"Tervane DV to MPEG Transcoder",
         0x200000, 1, u"Input", false},
        {"Wavorin.ax", Discaro::Com::MakeGuid("9CC0D9A4-DB93-49F8-8B11-7BEC20152BEB"), u"Tervane PCM File Puller",
         0x200000, 2, nullptr, false},
        {"Ramvia.ax", Discaro::Com::MakeGuid("AC2A68F1-8378-4580-B116-7EFF738EA7ED"), u"TervaneRamvia (Async.)",
         0x400000, 1, u"Output", true},
        {"TervaneRawPcmWriter.ax", Discaro::Com::MakeGuid("E1D659CA-1A49-4B00-B251-69ABA66A8C35"),
         u"Tervane PCM Writer", 0x200000, 1, u"Input", false},
        {"TervaneDolbyAC3Writer.ax", Discaro::Com::MakeGuid("EC6000FB-9A22-4DEC-8BA7-FF2FBAD56FB7"),
         u"Tervane AC3 Encoder", 0x200000, 1, u"Input", false},
        {"tvdump.ax", Discaro::Com::MakeGuid("8DBD5B2C-E2F8-4636-8E5C-205FD25326AF"), u"Tervane Video Dump", 0x200000,
         1, u"Input", false},
    };
    // Has to come before the first registration: the entries are read back from the current user's
    // hive, so they must be written there.
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    for (const auto& m : modules) {
        SCOPED_TRACE(m.file);
        // RTLD_NOW makes a module with an unresolved symbol fail here and not at some later call.
        // RTLD_LOCAL keeps its symbols out of the global scope, which matters because the modules
        // export entry points of the same names.
        void* module = dlopen((std::string(DISCARO_MODULE_FOLDER) + "/" + m.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr);
        using Entry = HRESULT (*)();
        auto reg = reinterpret_cast<Entry>(dlsym(module, "DllRegisterServer"));
        auto unreg = reinterpret_cast<Entry>(dlsym(module, "DllUnregisterServer"));
        ASSERT_TRUE(reg && unreg);
        ASSERT_EQ(reg(), S_OK);
        const CLSID clsid = m.clsid;
        FilterSetup setup;
        ASSERT_TRUE(ReadFilterSetup(clsid, Discaro::Registry::Hive::CurrentUser, &setup));
        EXPECT_EQ(setup.name, m.name);
        EXPECT_EQ(setup.merit, m.merit);
        // Stops the test on a wrong count, since the checks below index the first pin.
        ASSERT_EQ(setup.pins.size(), m.pins);
        // Unnamed pins are stored under names the class table makes up.
        if (m.firstPin) {
            EXPECT_EQ(setup.pins[0].name, m.firstPin);
        }
        EXPECT_EQ(setup.pins[0].output, m.firstPinOutput);
        EXPECT_EQ(unreg(), S_OK);
        // A failed read is the wanted result: it shows that unregistering removed the entry and
        // did not merely report success.
        EXPECT_FALSE(ReadFilterSetup(clsid, Discaro::Registry::Hive::CurrentUser, &setup));
    }
}

} // namespace
