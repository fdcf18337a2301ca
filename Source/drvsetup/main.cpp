// drvsetup: installs the burning engine's drivers once, for the installer.
// The command line is ignored; the exit code is always 1.
#include "DriverSetup.h"

int main()
{
    // This system reports no Windows version, which is class 5.
    return DriverSetup::Run(DriverSetup::ClassifySystem(nullptr), DriverSetup::OwnFolder());
}
