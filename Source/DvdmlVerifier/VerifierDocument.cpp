#include "VerifierDocument.h"

#include <atomic>

#include "Base/Utf8.h"
#include "Com/Object.h"

namespace DvdmlVerifier {

namespace {
std::atomic<long> g_objects{0};
} // namespace

void ObjectCreated()
{
    ++g_objects;
}
void ObjectDestroyed()
{
    --g_objects;
}
long LiveObjects()
{
    return g_objects.load();
}

VerifierDocument::VerifierDocument(Discaro::Xml::DocumentPtr document, std::string sourcePath, int errors)
    : m_document(std::move(document)), m_sourcePath(std::move(sourcePath)), m_errors(errors)
{
    ObjectCreated();
}

VerifierDocument::~VerifierDocument()
{
    ObjectDestroyed();
}

void* VerifierDocument::GetInterface(REFIID iid)
{
    if (iid == IID_IXMLDOMDocument) return static_cast<IXMLDOMDocument*>(this);
    if (iid == IID_IVerifierDocumentAccess) return static_cast<IVerifierDocumentAccess*>(this);
    return nullptr;
}

HRESULT VerifierDocument::save(VARIANT destination)
{
    if (destination.vt != VT_BSTR || destination.bstrVal == nullptr) return E_INVALIDARG;
    const std::string path = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(destination.bstrVal), 0xFFFD);
    if (path.empty() || !m_document) return E_INVALIDARG;
    std::string bytes;
    if (!Discaro::Xml::Serialize(m_document.get(), bytes)) return E_FAIL;
    // The verifier's documents (the IFOML, its reports) are work files that
    // every build derives again: a crash may lose them, a save need not wait
    // for a busy disk.
    return Discaro::Xml::ReplaceFile(path, bytes, Discaro::Xml::Durability::Unsynced) == 0 ? S_OK : E_FAIL;
}

IXMLDOMDocument* VerifierDocument::Create(Discaro::Xml::DocumentPtr document, std::string sourcePath, int errors)
{
    IXMLDOMDocument* out = nullptr;
    if (FAILED(Discaro::Com::CreateObject<VerifierDocument>(nullptr, IID_IXMLDOMDocument,
                                                            reinterpret_cast<void**>(&out), std::move(document),
                                                            std::move(sourcePath), errors)))
        return nullptr;
    return out;
}

IVerifierDocumentAccess* AccessOf(IXMLDOMDocument* document)
{
    if (document == nullptr) return nullptr;
    Discaro::Com::Ptr<IVerifierDocumentAccess> access;
    if (FAILED(document->QueryInterface(IID_IVerifierDocumentAccess, access.OutVoid()))) return nullptr;
    // The caller holds the document: the reference taken here is not kept.
    return access.Get();
}

} // namespace DvdmlVerifier
