#pragma once
// The watched camcorder behind the device manager (CamWatching.h): its
// capture filter, its path and its command lock.
#include <memory>
#include <string>

#include "CamWatching.h"
#include "Com/Com.h"
#include "MediaGraph/ExtDevice.h"

namespace Qdpatsvr {

class LanexDevice {
public:
    // Binds the moniker and probes the camera; null when either fails.
    static std::unique_ptr<LanexDevice> Create(IMoniker* moniker, const std::array<std::uint8_t, 3>& companyId);

    ExchangeResult Exchange(BYTE& statusOut, BYTE hostStatus);
    const std::u16string& DevicePath() const { return m_path; }

private:
    LanexDevice(Discaro::Com::Ptr<IBaseFilter> filter, const std::array<std::uint8_t, 3>& companyId);
    // Answered once the frame went out (its answer is written over it);
    // Failed without the transport interface; Skipped when the lock stayed
    // taken.
    ExchangeResult Send(AvcFrame& frame);

    Discaro::Com::Ptr<IBaseFilter> m_filter;
    std::array<std::uint8_t, 3> m_companyId;
    std::u16string m_path;
    AVCCmdLock m_lock;
};

} // namespace Qdpatsvr
