#pragma once
// The document object the verifier hands out: one libxml2 document, the
// path it was loaded from, and the errors its processing found. Other
// objects of this module reach the tree through the private interface.
#include <string>
#include <vector>

#include "Com/Object.h"
#include "DvdmlVerifier.h"
#include "Xml/XmlSupport.h"

namespace DvdmlVerifier {

// Module-private: the objects of this server only.
inline constexpr IID IID_IVerifierDocumentAccess = Discaro::Com::MakeGuid("5B0E07D4-3C71-4A58-9E0B-2F0A7C4D9E61");

struct IVerifierDocumentAccess : IUnknown {
    virtual xmlDoc* Tree() = 0;
    // The file the document came from (empty for a derived document).
    virtual const std::string& SourcePath() = 0;
    virtual int ErrorCount() = 0;
};

class VerifierDocument : public IXMLDOMDocument, public IVerifierDocumentAccess, public Discaro::Com::ObjectRoot {
public:
    VerifierDocument(Discaro::Xml::DocumentPtr document, std::string sourcePath, int errors);
    ~VerifierDocument() override;

    HRESULT save(VARIANT destination) override;
    xmlDoc* Tree() override { return m_document.get(); }
    const std::string& SourcePath() override { return m_sourcePath; }
    int ErrorCount() override { return m_errors; }

    // A new object holding the document (one reference), or null.
    static IXMLDOMDocument* Create(Discaro::Xml::DocumentPtr document, std::string sourcePath, int errors);

protected:
    void* GetInterface(REFIID iid) override;

private:
    Discaro::Xml::DocumentPtr m_document;
    std::string m_sourcePath;
    int m_errors;
};

// The document behind one of this module's document objects, or null for
// a null pointer or a foreign object.
IVerifierDocumentAccess* AccessOf(IXMLDOMDocument* document);

// Counts live objects of the module for DllCanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();

} // namespace DvdmlVerifier
