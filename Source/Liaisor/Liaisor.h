#pragma once
// The working camcorder link and the inert one of the other modes.
#include <atomic>
#include <cstdint>

#include "ILLiaisor.h"
#include "Pfsrc/SKObservable.h"
#include "StageCamcorder.h"

namespace Varnis {

class ILSignalry;

namespace Link {

inline constexpr char16_t kChannelName[] = u"CORVIA_DVD";
inline constexpr int kChannelSize = 1024;

class Liaisor;

// The link's observer on the channel: hands each command to the link.
class LauncherObserver : public SKObserver {
public:
    explicit LauncherObserver(Liaisor* owner) : m_owner(owner) { }
    void update(SKObservable* source, void* argument) override;

private:
    Liaisor* m_owner;
};

class Liaisor : public ILLiaisor {
public:
    // OutOfMemoryException "Liaisor::Liaisor" when the channel or the
    // stage's states cannot be made.
    Liaisor();
    ~Liaisor() override;

    void Release() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    int Open() override;
    void Close() override;
    void SendStart(int timeoutMs) override;
    void SendEnd(int timeoutMs) override;
    int SendCode(int code, int timeoutMs) override;
    int SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs) override;
    int SendReply(int replied, int timeoutMs) override;

    // A message from the channel (its reader thread).
    void OnMessage(const std::uint8_t* data, std::size_t length);

    StageCamcorder& Stage() { return m_stage; }
    bool HasPermission() const { return m_permission.load(); }

private:
    CommunicatorObservable m_observable;
    LauncherObserver m_channelObserver;
    StageCamcorder m_stage;
    // Written by the manager's threads and the reader thread.
    std::atomic<bool> m_permission{false};
    ILSignalry* m_channel = nullptr; // owned
};

class NullCommunicator : public ILLiaisor {
public:
    ~NullCommunicator() override = default;
    void Release() override { delete this; }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int Open() override { return 0; }
    void Close() override { }
    void SendStart(int) override { }
    void SendEnd(int) override { }
    int SendCode(int, int) override { return 0; }
    int SendStatus(int, int, int, int, bool, int) override { return 0; }
    int SendReply(int, int) override { return 0; }
};

} // namespace Link
} // namespace Varnis
