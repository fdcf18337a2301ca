/*
 * Joins the channel to the link stage. Channel messages come in through LauncherObserver and
 * OnMessage to the stage, which publishes or refuses them; the send methods go out through the
 * same stage. A permission flag, set by a status or a command 0 and cleared by Close, gates
 * SendCode alone, so start, end and reply records pass without it. CreateLiaisor picks this link
 * or the inert one by mode.
 */
#include "Liaisor.h"

#include <new>

#include "Signalry/ILSignalry.h"
#include "Signalry/LReceivedData.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace Link {

void LauncherObserver::update(SKObservable*, void* argument)
{
    const auto* data = static_cast<const LReceivedData*>(argument);
    if (data == nullptr || data->GetData().empty()) return; // a failed receive
    m_owner->OnMessage(data->GetPtr(), data->GetData().size());
}

Liaisor::Liaisor() : m_channelObserver(this), m_stage(&m_observable)
{
    m_channel = CreateCommunicator();
    if (m_channel == nullptr || !m_stage.Init(m_channel)) {
        // The destructor does not run for a constructor that throws, so the channel is released
        // here.
        if (m_channel != nullptr) m_channel->Release();
        throw OutOfMemoryException("Liaisor::Liaisor");
    }
}

Liaisor::~Liaisor()
{
    // Without states the stage drops commands that still arrive before the channel is released.
    m_stage.DeleteStates();
    m_channel->Release();
}

void Liaisor::Release()
{
    delete this;
}

void Liaisor::AddObserver(SKObserver* observer)
{
    m_observable.addObserver(observer);
    m_channel->AddObserver(&m_channelObserver);
}

void Liaisor::RemoveObserver(SKObserver* observer)
{
    m_channel->RemoveObserver(&m_channelObserver);
    m_observable.deleteObserver(observer);
}

int Liaisor::Open()
{
    return m_channel->Open(1, kChannelName, kChannelSize);
}

void Liaisor::Close()
{
    m_channel->Close();
    m_permission = false;
}

void Liaisor::SendStart(int timeoutMs)
{
    m_stage.SendCode(kCodeStart, timeoutMs);
}

void Liaisor::SendEnd(int timeoutMs)
{
    m_stage.SendCode(kCodeEnd, timeoutMs);
}

int Liaisor::SendCode(int code, int timeoutMs)
{
    if (!m_permission) return 128;
    return m_stage.SendCode(code, timeoutMs);
}

int Liaisor::SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs)
{
    // Stays set even when the stage sends nothing.
    m_permission = true;
    return m_stage.SendStatus(code, value1, value2, value3, flag, timeoutMs);
}

int Liaisor::SendReply(int replied, int timeoutMs)
{
    return m_stage.SendReply(replied, timeoutMs);
}

void Liaisor::OnMessage(const std::uint8_t* data, std::size_t length)
{
    // Every command record has four bytes; a shorter message is not one.
    if (length < 4) {
        LFILE_LOG(u"Liaisor::OnMessage ignored a message of %d bytes\n", static_cast<int>(length));
        return;
    }
    // Set before the stage publishes the command, so an observer may call SendCode from its
    // update.
    if (data[1] == 0) m_permission = true;
    m_stage.OnReceived(data);
}

} // namespace Link

ILLiaisor* CreateLiaisor()
{
    try {
        if (!LUnique::GetInstance()->IsCamcorderCollaborationMode()) return new (std::nothrow) Link::NullCommunicator();
        return new Link::Liaisor();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Varnis
