// discaro-bitgen OPTIONS: loads the bit generator's server (the module named
// by DISCARO_VOBSMITH_MODULE, else the built one), calls doit by name with
// the option string, prints every text the callback receives on its own
// line, and exits 1 when the result is negative.
#include <iostream>

#include "MirelStager/MirelCallTool.h"
#include "Vobsmith/IVobsmithCtl.h"
#include "Base/ProgramUsage.h"

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-bitgen OPTIONS\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    return CallServerMethod("DISCARO_VOBSMITH_MODULE", DISCARO_VOBSMITH_DEFAULT_MODULE, CLSID_VobsmithCtl, "doit",
                            argv[1]);
}
