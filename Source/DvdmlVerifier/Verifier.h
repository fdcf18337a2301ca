#pragma once
// The DVDML verifier object: loads documents, checks them against their
// schema (the file the document's default namespace names, "x-schema:..."
// beside the document), derives IFOML from DVDML and the ROMML part from a
// ROMML template, and merges the latter into the former.
#include <string>
#include <vector>

#include "Com/Object.h"
#include "DvdmlVerifier.h"
#include "IfomlDerivation.h"
#include "Xml/XmlSupport.h"

namespace DvdmlVerifier {

// The schema errors of a document against the XSD at schemaPath.
std::vector<Finding> ValidateAgainstSchema(xmlDoc* document, const std::string& schemaPath);

// The schema file a document names: the folder of its path and the name
// after "x-schema:" in its root's default namespace, else fallback.
std::string SchemaPathOf(xmlDoc* document, const std::string& documentPath, const std::string& fallback);

class Verifier : public IDvdmlVerifier, public Discaro::Com::ObjectRoot {
public:
    Verifier();
    ~Verifier() override;

    HRESULT process(IXMLDOMDocument* document, VARIANT_BOOL* flag) override;
    HRESULT getDocument(INT index, IXMLDOMDocument** document) override;
    HRESULT hasErrors(IXMLDOMDocument* document, VARIANT_BOOL* flag) override;
    HRESULT load(IXMLDOMDocument** document, BSTR path, VARIANT_BOOL* flag, VARIANT_BOOL option) override;
    HRESULT merge(IXMLDOMDocument* target, IXMLDOMDocument* source) override;

protected:
    void* GetInterface(REFIID iid) override;

private:
    void Keep(IXMLDOMDocument*& slot, IXMLDOMDocument* document);
    IXMLDOMDocument* m_report = nullptr;
    IXMLDOMDocument* m_ifoml = nullptr;
    IXMLDOMDocument* m_romml = nullptr;
};

} // namespace DvdmlVerifier
