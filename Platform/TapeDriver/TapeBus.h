#pragma once
// The devices on the bus of this process: plugged drivers are listed by the
// system device enumerator in the video input category, with display names
// "@device:pnp:" + the driver's device path (backslashes and all), property
// bags ("FriendlyName": the driver's name, "Description": the model,
// "DevicePath", "DeviceOPcr0DataRate", and a Tapex deck's "UnitModelText",
// "UniqueID_Low" and "UniqueID_High") and monikers
// that bind to a new capture filter over the driver. An unplugged driver
// leaves the list; listeners hear arrivals and removals on the caller's
// thread.
#include <functional>
#include <memory>
#include <vector>

#include "TapeDriver.h"

namespace Discaro::TapeDriver {

enum class BusEvent { Arrived, Removed };

// The names under which the system lists the capture filters of DV devices
// and of transport-stream tape devices.
inline constexpr char16_t kDvDriverName[] = u"Microsoft DV Camera and VCR";
inline constexpr char16_t kTapeSubunitDriverName[] = u"Microsoft AV/C Tape Subunit Device";

class TAPEDRIVER_API TapeBus {
public:
    static TapeBus& Instance();

    void Plug(std::shared_ptr<TapeDriver> driver);
    void Unplug(const std::shared_ptr<TapeDriver>& driver);
    std::vector<std::shared_ptr<TapeDriver>> Devices() const;

    using Listener = std::function<void(BusEvent, const std::shared_ptr<TapeDriver>&)>;
    // Returns a cookie for RemoveListener.
    int AddListener(Listener listener);
    void RemoveListener(int cookie);

    TapeBus(const TapeBus&) = delete;
    TapeBus& operator=(const TapeBus&) = delete;

private:
    TapeBus();
    ~TapeBus();
    struct State;
    std::unique_ptr<State> m;
};

// The display name of a driver's device.
TAPEDRIVER_API std::u16string DeviceDisplayName(const TapeDriver& driver);

} // namespace Discaro::TapeDriver
