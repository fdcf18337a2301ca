#pragma once
// A reader of structured files, as the packages hold it; the XML reader is
// reached from it through GetXmlFileReader.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class LXmlFileReader;

class UTILITY_API ILReader {
public:
    virtual ~ILReader() { }
    virtual void Open(const LString& path) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual LXmlFileReader* GetXmlFileReader() = 0;

protected:
    ILReader() { }
    ILReader(const ILReader&) { }
    ILReader& operator=(const ILReader&) { return *this; }
};

} // namespace Varnis
