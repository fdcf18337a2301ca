#pragma once
// Forward cursor over an XML document held in memory. The caller steps into
// elements by name (every element of that name below the cursor, at any
// depth, in document order), reads attributes of the element under the
// cursor, steps along that list and back out again. Element text is not
// read: the documents read this way keep their data in attributes.
#include "ILReader.h"
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class MsXmlFileReader;

class UTILITY_API LXmlFileReader : public ILReader {
public:
    LXmlFileReader();
    explicit LXmlFileReader(const LString& path);
    ~LXmlFileReader() override;
    LXmlFileReader(const LXmlFileReader&) = delete;
    LXmlFileReader& operator=(const LXmlFileReader&) = delete;

    void Open(const LString& path) override;
    void Open() override; // the last path opened, from the document level
    void Close() override;
    // Closes, but keeps the document for the next Open() of the same path:
    // that one then takes it again instead of reading the file anew, when
    // the file is still the one it was read from, unchanged (the same file,
    // size and times).
    void SetAside();
    LXmlFileReader* GetXmlFileReader() override;

    bool ReadStartElement(const LString& name);
    bool ReadEndElement();
    bool ReadAttributeString(const LString& name, LString& value);
    bool ReadAttributeString(const char16_t* name, LString& value);
    bool MoveToNextElement();
    bool MoveToPreviousElement();
    bool ReadString(LString& text);
    bool MoveToElementContains(const LString& name, const LString& value);

private:
    MsXmlFileReader* m_reader;
};

} // namespace Varnis
