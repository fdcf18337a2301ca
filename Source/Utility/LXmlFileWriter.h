#pragma once
// Builds an XML document in memory in the order of the calls and stores it
// on Flush, Close or destruction. The file is replaced whole: until a save
// has completed, the previous file stays as it was.
#include "ILWriter.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class MsXmlFileWriter;

class UTILITY_API LXmlFileWriter : public ILWriter {
public:
    LXmlFileWriter();
    explicit LXmlFileWriter(const LString& path);
    // Saves an open document; a failure is logged, not thrown.
    ~LXmlFileWriter() override;
    LXmlFileWriter(const LXmlFileWriter&) = delete;
    LXmlFileWriter& operator=(const LXmlFileWriter&) = delete;

    void Open(const LString& path) override;
    void Open() override;
    void Close() override;
    ILWriter& Write(const LString& text) override;
    ILWriter& Write(const char* data, unsigned length) override;
    void Flush() override;
    LXmlFileWriter* GetXmlFileWriter() override;

    LXmlFileWriter& WriteStartElement(const LString& name);
    LXmlFileWriter& WriteEndElement();
    LXmlFileWriter& WriteAttributeString(const LString& name, const LString& value);
    LXmlFileWriter& WriteString(const LString& text);
    // Drops the document unsaved: the file stays as it was.
    void Discard();

private:
    MsXmlFileWriter* m_writer;
};

} // namespace Varnis
