#pragma once
// The recorder-capsule package's manager, as far as the producer drives it:
// which MPEG kinds of recordings may be imported. Interface only: the
// package fills it; a refused recording ends with the package's denial
// status for its kind.
namespace Varnis {

class ILOrvelleManager {
public:
    virtual void SetMpeg1Allowed(bool allowed) = 0;
    virtual void SetMpeg2Allowed(bool allowed) = 0;

protected:
    ILOrvelleManager() = default;
    ILOrvelleManager(const ILOrvelleManager&) = default;
    ILOrvelleManager& operator=(const ILOrvelleManager&) = default;
    virtual ~ILOrvelleManager() = default;
};

} // namespace Varnis
