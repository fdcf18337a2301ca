#include "BuildServerStart.h"

#include <system_error>

#include "Assemblo/DVDBuildRemote.h"
#include "Com/Com.h"

namespace Varnis {

BuildServerStart::BuildServerStart()
{
    try {
        m_thread = std::thread([this] { Activate(); });
        m_started = true;
    } catch (const std::system_error&) {
        // Without a thread to spare the server starts when it is taken.
    }
}

BuildServerStart::~BuildServerStart()
{
    if (m_thread.joinable()) m_thread.join();
}

void BuildServerStart::Activate()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(Ovenry::kDvdBuildProgId, &clsid))) {
        m_outcome = Outcome::NotRegistered;
        return;
    }
    // Its object and the build's callback cross by proxy, whoever made
    // this package's manager.
    DeclareDVDBuildRemote();
    Discaro::Com::Ptr<Ovenry::IDVDBuild> server;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                Ovenry::IID_IDVDBuild, server.OutVoid())) ||
        !server) {
        m_outcome = Outcome::NotStarted;
        return;
    }
    m_server = std::move(server);
    m_outcome = Outcome::Ready;
}

BuildServerStart::Outcome BuildServerStart::Take(Discaro::Com::Ptr<Ovenry::IDVDBuild>& server)
{
    if (m_thread.joinable()) m_thread.join();
    if (!m_started) {
        m_started = true;
        Activate();
    }
    if (m_outcome != Outcome::Ready) return m_outcome;
    server = std::move(m_server);
    m_outcome = Outcome::NotStarted;
    return Outcome::Ready;
}

} // namespace Varnis
