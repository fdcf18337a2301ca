/*
 * Keeps the list of tape drivers plugged into this process and offers it to device enumeration as
 * monikers. Plug and Unplug change the list under one mutex and tell the listeners after letting
 * it go. Enumeration, name lookup and Devices() work on a snapshot of the drivers that report
 * themselves present at that moment. A moniker's property bag is filled when the moniker is made,
 * while binding checks the driver again and builds a new capture filter over it.
 */
#include "TapeBus.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Com/Com.h"
#include "SimBusStart.h"
#include "TapeCaptureFilter.h"

#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif

namespace Discaro::TapeDriver {

namespace {

// Only fit for comparing names: ASCII letters are folded and each UTF-16 unit from 0x80 up becomes
// '?'.
std::string Utf8Lower(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c < 0x80 ? std::tolower(static_cast<int>(c)) : '?');
    return out;
}

Com::Ptr<IMoniker> MonikerFor(const std::shared_ptr<TapeDriver>& driver)
{
    const DeviceIdentity id = driver->Identity();
    std::u16string model(id.model.begin(), id.model.end());
    // The system lists a device under its driver's name and describes it by
    // its model.
    Com::PropertyList values;
    values.emplace_back(u"FriendlyName", Com::MakeBstr(IsDv(id.system) ? kDvDriverName : kTapeSubunitDriverName));
    values.emplace_back(u"Description", Com::MakeBstr(model));
    values.emplace_back(u"DevicePath", Com::MakeBstr(driver->DevicePath()));
    values.emplace_back(u"DeviceOPcr0DataRate", Com::MakeI4(static_cast<LONG>(id.opcr0Rate)));
    if (!id.unitModelText.empty())
        values.emplace_back(u"UnitModelText",
                            Com::MakeBstr(std::u16string(id.unitModelText.begin(), id.unitModelText.end())));
    if (id.uniqueIdHalves) {
        // Byte 0 of the EUI-64 is its most significant; each half is read
        // least significant byte first.
        auto half = [&](int first) {
            // For an EUI-64 of 0x0011223344556677, half(0) reads bytes 00 11 22 33 and gives
            // 0x33221100; half(4) gives 0x77665544.
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v |= static_cast<std::uint32_t>((id.eui64 >> (56 - 8 * (first + i))) & 0xFF) << (8 * i);
            return Com::MakeI4(static_cast<LONG>(v));
        };
        values.emplace_back(u"UniqueID_Low", half(0));
        values.emplace_back(u"UniqueID_High", half(4));
    }
    Com::Ptr<IPropertyBag> bag;
    const HRESULT hr = Com::CreatePropertyBag(values, bag.Out());
    // Cleared before hr is looked at, so the strings are freed on the failure path too.
    for (auto& v : values) VariantClear(&v.second);
    if (FAILED(hr)) return {};
    Com::MonikerSpec spec;
    spec.displayName = DeviceDisplayName(*driver);
    spec.properties = bag;
    // The moniker must not keep an unplugged driver alive. Binding after the driver is gone or
    // absent reports a disconnected device.
    std::weak_ptr<TapeDriver> weak = driver;
    spec.bind = [weak](REFIID iid, void** out) -> HRESULT {
        auto d = weak.lock();
        if (!d || !d->Present()) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
        Com::Ptr<IBaseFilter> filter;
        const HRESULT made = CreateTapeCaptureFilter(d, filter.Out());
        if (FAILED(made)) return made;
        return filter->QueryInterface(iid, out);
    };
    Com::Ptr<IMoniker> moniker;
    if (FAILED(Com::CreateMoniker(std::move(spec), moniker.Out()))) return {};
    return moniker;
}

} // namespace

// With a shared bus the devices of other processes are there from the
// start, as a system's are, before anything in this process asks for them.
const bool g_sharedBusAtLoad = [] {
    // Unset or empty, the variable leaves the bus to be created by the first call of Instance().
    const char* folder = std::getenv(kSimBusEnv);
    if (folder && *folder) TapeBus::Instance();
    return true;
}();

std::u16string DeviceDisplayName(const TapeDriver& driver)
{
    return u"@device:pnp:" + driver.DevicePath();
}

struct TapeBus::State : MediaGraph::DeviceSource {
    mutable std::mutex mutex;
    // In the order of plugging, which is also the order of enumeration.
    std::vector<std::shared_ptr<TapeDriver>> devices;
    std::map<int, Listener> listeners;
    int lastCookie = 0;

    // Asks each driver while holding the mutex, which is not recursive, so a driver's Present()
    // must not call back into the bus.
    std::vector<std::shared_ptr<TapeDriver>> Present() const
    {
        std::lock_guard hold(mutex);
        std::vector<std::shared_ptr<TapeDriver>> out;
        for (auto& d : devices)
            if (d->Present()) out.push_back(d);
        return out;
    }

    void ListDevices(REFCLSID category, std::vector<Com::Ptr<IMoniker>>& out) override
    {
        if (category != CLSID_VideoInputDeviceCategory) return;
        for (auto& d : Present())
            if (auto moniker = MonikerFor(d)) out.push_back(moniker);
    }

    Com::Ptr<IMoniker> ParseDisplayName(std::u16string_view name) override
    {
        // Device paths compare without letter case, as the system's do.
        const std::string wanted = Utf8Lower(name);
        for (auto& d : Present())
            if (Utf8Lower(DeviceDisplayName(*d)) == wanted) return MonikerFor(d);
        return {};
    }

    // Calls a copy of the listeners without the mutex, so a listener may itself add or remove
    // listeners or ask for Devices(). One removed by another thread after the copy was made can
    // still get this event.
    void Tell(BusEvent event, const std::shared_ptr<TapeDriver>& driver)
    {
        std::vector<Listener> copy;
        {
            std::lock_guard hold(mutex);
            for (auto& [cookie, l] : listeners) copy.push_back(l);
        }
        for (auto& l : copy) l(event, driver);
    }
};

TapeBus::TapeBus() : m(std::make_unique<State>())
{
    // The registration holds a bare pointer to the state, so the destructor has to withdraw it
    // before m is freed.
    MediaGraph::RegisterDeviceSource(m.get());
}

TapeBus::~TapeBus()
{
    MediaGraph::UnregisterDeviceSource(m.get());
}

TapeBus& TapeBus::Instance()
{
    // Never destroyed: the enumerator may be asked while statics go away.
    static TapeBus* bus = new TapeBus();
    // The devices other processes share come in once the bus exists (their
    // plugging asks for the bus again, so not inside its construction).
    static std::atomic<bool> shared{false};
    // The flag is set before the start, so the nested call of Instance() made while plugging skips
    // this and gets the finished bus.
    if (!shared.exchange(true)) StartSimBus();
    return *bus;
}

void TapeBus::Plug(std::shared_ptr<TapeDriver> driver)
{
    if (!driver) return;
    {
        std::lock_guard hold(m->mutex);
        // Plugging a driver twice changes nothing and sends no second arrival.
        if (std::find(m->devices.begin(), m->devices.end(), driver) != m->devices.end()) return;
        m->devices.push_back(driver);
    }
    m->Tell(BusEvent::Arrived, driver);
}

void TapeBus::Unplug(const std::shared_ptr<TapeDriver>& driver)
{
    {
        std::lock_guard hold(m->mutex);
        auto it = std::find(m->devices.begin(), m->devices.end(), driver);
        if (it == m->devices.end()) return;
        m->devices.erase(it);
    }
    m->Tell(BusEvent::Removed, driver);
}

std::vector<std::shared_ptr<TapeDriver>> TapeBus::Devices() const
{
    return m->Present();
}

int TapeBus::AddListener(Listener listener)
{
    std::lock_guard hold(m->mutex);
    // Cookies count from 1, so 0 is not handed out as the first one.
    m->listeners[++m->lastCookie] = std::move(listener);
    return m->lastCookie;
}

void TapeBus::RemoveListener(int cookie)
{
    std::lock_guard hold(m->mutex);
    m->listeners.erase(cookie);
}

} // namespace Discaro::TapeDriver
