// discaro-upnp-fake SCENARIO: serves the fake maker's server in the
// caller's network (a test's private namespace) until its standard input
// closes. Prints "location URL" and "udn UDN" once it is announced.
//   gen2, gen3   a server of the maker's second or third generation
#include "FakeMakerServer.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "gen2") != 0 && std::strcmp(argv[1], "gen3") != 0)) {
        std::fprintf(stderr, "usage: discaro-upnp-fake gen2|gen3\n");
        return 2;
    }
    TervaneuppcTesting::FakeMakerServer::Options options;
    options.generation = argv[1][3] - '0';
    if (options.generation == 2) options.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    TervaneuppcTesting::FakeMakerServer fake(options);
    if (!fake.Start()) {
        std::fprintf(stderr, "the fake server cannot start\n");
        return 1;
    }
    std::printf("location %s\nudn %s\n", fake.Location().c_str(), fake.Udn().c_str());
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    fake.Stop();
    return 0;
}
