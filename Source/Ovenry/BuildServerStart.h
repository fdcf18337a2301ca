#pragma once
// The DVD build server made ready ahead of the call that builds. The server
// is a program of its own whose start (its spawn, its step modules' loading)
// takes tens of milliseconds: begun on a thread of its own as soon as a
// final build is on its way, it overlaps whatever comes before the server
// is called (a conversion, the streams' check, the IFOML derivation). Take
// waits for the start and hands the server over, or says why there is none,
// in the words the build always had. One dropped untaken releases the
// server it made, which then leaves after its idle time as after any build.
#include <thread>

#include "Com/Object.h"
#include "OutsideObjects.h"
#include "OvenryApi.h"

namespace Varnis {

class OVENRY_API BuildServerStart {
public:
    enum class Outcome { Ready, NotRegistered, NotStarted };

    BuildServerStart();
    ~BuildServerStart();
    BuildServerStart(const BuildServerStart&) = delete;
    BuildServerStart& operator=(const BuildServerStart&) = delete;

    // Waits for the start; Ready hands the server over (the first Take only:
    // a later one finds NotStarted).
    Outcome Take(Discaro::Com::Ptr<Ovenry::IDVDBuild>& server);

private:
    void Activate();

    std::thread m_thread;
    bool m_started = false; // Activate ran, or its thread is running it
    Outcome m_outcome = Outcome::NotStarted;
    Discaro::Com::Ptr<Ovenry::IDVDBuild> m_server;
};

} // namespace Varnis
