#pragma once
// What the capture tests hear from the device manager, and a user store of
// each test process's own for the settings they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Events/Clock.h"
#include "ILVideoDeviceManager.h"
#include "Pfsrc/SKObservable.h"
#include "Registry/Registry.h"
#include "TapewellSettings.h"
#include "Utility/LRegistry.h"

using Varnis::LCapturingEvent;
using Varnis::LString;

// Each test program has its own copy.
namespace {

struct Heard : SKSafeEventListener<LCapturingEvent> {
    std::mutex lock;
    std::vector<LCapturingEvent> events;
    std::vector<DWORD> at; // the clock when each arrived
    HANDLE signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~Heard() override { CloseHandle(signal); }
    void update(const LCapturingEvent& event) override
    {
        {
            std::lock_guard hold(lock);
            events.push_back(event);
            at.push_back(GetTickCount());
        }
        SetEvent(signal);
    }
    void Clear()
    {
        std::lock_guard hold(lock);
        events.clear();
        at.clear();
    }
    std::vector<LCapturingEvent> Of(Varnis::_LTapewellEvent kind)
    {
        std::lock_guard hold(lock);
        std::vector<LCapturingEvent> out;
        for (const auto& e : events)
            if (e.GetEventID() == kind) out.push_back(e);
        return out;
    }
    DWORD TimeOf(Varnis::_LTapewellEvent kind)
    {
        std::lock_guard hold(lock);
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].GetEventID() == kind) return at[i];
        return 0;
    }
    // Waits for count events of a kind (virtual time runs while waiting).
    bool WaitFor(Varnis::_LTapewellEvent kind, std::size_t count = 1)
    {
        const DWORD end = GetTickCount() + 3600000;
        while (Of(kind).size() < count) {
            const DWORD now = GetTickCount();
            if (now >= end || WaitForSingleObject(signal, end - now) == WAIT_TIMEOUT) return false;
        }
        return true;
    }
};

struct Codes : SKObserver {
    std::mutex lock;
    std::vector<std::int32_t> codes;
    void update(SKObservable*, void* argument) override
    {
        std::lock_guard hold(lock);
        codes.push_back(*static_cast<std::int32_t*>(argument));
    }
    std::size_t Size()
    {
        std::lock_guard hold(lock);
        return codes.size();
    }
    std::vector<std::int32_t> Take()
    {
        std::lock_guard hold(lock);
        return std::exchange(codes, {});
    }
};

// The tests write capture settings: each test process gets a user store of
// its own beside the test environment's, so that tests run side by side do
// not see each other's values.
class OwnSettingsStore : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        m_file = std::string(tmp && *tmp ? tmp : "/tmp") + "/tapewell-settings-" + std::to_string(getpid()) + ".sqlite";
        setenv(Discaro::Registry::USER_HIVE_ENV, m_file.c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((m_file + suffix).c_str());
    }

private:
    std::string m_file;
};

[[maybe_unused]] ::testing::Environment* const g_ownSettings =
    ::testing::AddGlobalTestEnvironment(new OwnSettingsStore);

[[maybe_unused]] void SaveSetting(const char16_t* key, const char16_t* name, std::uint32_t value)
{
    Varnis::LRegistry(LString(key)).Save(LString(name), value);
}

[[maybe_unused]] void ClearSettings()
{
    const Discaro::Registry::Store store(Discaro::Registry::Hive::CurrentUser);
    store.DeleteTree(u"Software\\Tervane\\Discaro\\1.3\\Tapewell");
    store.DeleteTree(u"Software\\Tervane\\Discaro\\1.3\\General");
}

} // namespace
