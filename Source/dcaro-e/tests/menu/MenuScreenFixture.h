#pragma once
// What every menu-screen test starts from: the headless screen, the
// program's resources, the kit's ids and messages, the extension lists, and
// the screen's boxes answered OK and recorded instead of shown.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Brevant/ILConversionManager.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "User/testing/Headless.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/MenuScreenBoxes.h"

namespace MenuScreenTest {

// The conversion manager the screen's facade insists on, doing nothing.
class QuietConversion final : public ILConversionManager {
public:
    void StartPreview() override { }
    void StartWrite() override { }
    void Abort() override { }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void Continue() override { }
    void Overwrite() override { }
    int Eject() override { return 0; }
    Varnis::WriterDriveStatus GetDriveStatus() override { return {}; }
};

class QuietManagers final : public ILQuickoraAndConversionManager {
public:
    ILQuickoraManager* GetQuickoraManager() override { return nullptr; }
    ILConversionManager* GetConversionManager() override { return &conversion; }
    QuietConversion conversion;
};

inline void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class Fixture : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        HMODULE resources = ::LoadLibraryExW(u"qdpRes-e", nullptr, 0);
        ASSERT_NE(resources, nullptr) << "qdpRes-e beside the test program";
        AfxSetResourceHandle(resources);
        Varnis::RegisterGuiMessages();
        InstallKitResourceIds(EditingKitResourceIds());
        BitmapFactory::ReleaseAll();
        Varnis::LoadOptionalApis();
        Varnis::MenuScreenBoxes::SetHook([this](Varnis::MenuScreenBoxes::Kind, UINT id, const std::u16string& text) {
            boxes.push_back({id, text});
            return static_cast<INT_PTR>(IDOK);
        });
    }
    void TearDown() override
    {
        Varnis::MenuScreenBoxes::SetHook(nullptr);
        BitmapFactory::ReleaseAll();
        HeadlessTest::TearDown();
    }
    std::vector<UINT> BoxIds() const
    {
        std::vector<UINT> ids;
        for (const auto& box : boxes) ids.push_back(box.first);
        return ids;
    }
    std::vector<std::pair<UINT, std::u16string>> boxes;

private:
    // Stores of the test's own before anything reads a setting (a test's
    // hub of fakes reads them as it is made, before SetUp): the screens show
    // the work folder's disk, and a test running beside this one may have
    // named a real folder in the run's shared store.
    SettingsTest::ScopedHives stores{"menu-screen"};
};

} // namespace MenuScreenTest
