#pragma once
// A writer of structured files, as the packages hold it; the XML writer is
// reached from it through GetXmlFileWriter.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class LXmlFileWriter;

class UTILITY_API ILWriter {
public:
    virtual ~ILWriter() { }
    virtual void Open(const LString& path) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual ILWriter& Write(const LString& text) = 0;
    virtual ILWriter& Write(const char* data, unsigned length) = 0;
    virtual void Flush() = 0;
    virtual LXmlFileWriter* GetXmlFileWriter() = 0;

protected:
    ILWriter() { }
    ILWriter(const ILWriter&) { }
    ILWriter& operator=(const ILWriter&) { return *this; }
};

} // namespace Varnis
