// The entry points of Packrel.ax: the class object of the TS transform and
// file writer and self-registration with its setup data.
#include "TsFileWriter.h"

#include "Com/Com.h"
#include "FilterModule/FilterModule.h"

namespace {

const CFactoryTemplate kTemplates[] = {
    {u"Tervane MPEG2 Transform and File Writer", &CLSID_MPEG2TSFileWriter, &CMPEG2TSFileWriter::CreateInstance, nullptr,
     &g_PackrelSetup},
};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
