// A client process of the local-server tests: creates the test object of the
// class table in its environment and prints the server's process id.
#include <cstdio>

#include "RemoteTestInterfaces.h"
#include "Com/Com.h"
#include "Com/Object.h"

int main()
{
    ComRemoteTest::DeclareTestInterfaces();
    Discaro::Com::Ptr<ComRemoteTest::IRemoteThing> thing;
    if (FAILED(CoCreateInstance(ComRemoteTest::CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER,
                                ComRemoteTest::IID_IRemoteThing, thing.OutVoid())))
        return 1;
    LONG pid = 0;
    if (FAILED(thing->get_Pid(&pid))) return 2;
    std::printf("%ld\n", static_cast<long>(pid));
    return 0;
}
