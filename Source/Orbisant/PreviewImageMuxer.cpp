/*
 * Turns a loaded IFOML document into a DVD folder by replaying it on a COM multiplexer object. Mux
 * checks for a DVD root, walks the root's children through a TemplateMatchMethodTable that calls
 * back into the setters here, and then starts the write. A failed feed ends Mux before anything is
 * written.
 */
#include "PreviewImageMuxer.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "TemplateMatchMethodTable.h"
#include "Utility/Exceptions.h"

using Discaro::Xml::Node;

namespace {

// libxml2 gives xmlDoc and xmlNode the same leading fields, so a document can stand as the context
// node of an XPath query.
Node DocumentNode(xmlDoc* document)
{
    return Node(reinterpret_cast<xmlNode*>(document));
}

} // namespace

PreviewImageMuxer::PreviewImageMuxer()
{
    const HRESULT hr = CoCreateInstance(Orbisant::CLSID_DVDMuxer, nullptr,
                                        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                        Orbisant::IID_IDVDMuxer, reinterpret_cast<void**>(&m_muxer));
    if (FAILED(hr) || m_muxer == nullptr) {
        m_muxer = nullptr;
        throw Varnis::NullPointerException("PreviewImageMuxer::PreviewImageMuxer");
    }
}

PreviewImageMuxer::PreviewImageMuxer(Orbisant::IDVDMuxer* muxer) : m_muxer(muxer)
{
    if (m_muxer == nullptr) throw Varnis::NullPointerException("PreviewImageMuxer::PreviewImageMuxer");
    // The caller keeps its own reference; this one is paired with the Release in the destructor.
    m_muxer->AddRef();
}

PreviewImageMuxer::~PreviewImageMuxer()
{
    if (m_muxer != nullptr) m_muxer->Release();
}

HRESULT PreviewImageMuxer::Mux(xmlDoc* ifoml)
{
    if (!HasDvdRoot(ifoml)) return E_FAIL;
    const HRESULT hr = FeedDvd(ifoml);
    if (FAILED(hr)) return hr;
    return MuxToOutputDirectory(ifoml);
}

bool PreviewImageMuxer::HasDvdRoot(xmlDoc* ifoml)
{
    return ifoml != nullptr && static_cast<bool>(DocumentNode(ifoml).SelectSingle("/DVD"));
}

HRESULT PreviewImageMuxer::FeedDvd(xmlDoc* ifoml)
{
    if (ifoml == nullptr) return E_POINTER;
    const Node dvd = DocumentNode(ifoml).SelectSingle("/DVD");
    // S_FALSE is a success code, so a caller that tests with FAILED goes on after a missing root.
    // Mux rules that case out beforehand through HasDvdRoot.
    if (!dvd) return S_FALSE;
    try {
        TemplateMatchMethodTable table(*this);
        return table.MatchNodes("./*", dvd);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT PreviewImageMuxer::MuxToOutputDirectory(xmlDoc* ifoml)
{
    if (ifoml == nullptr) return E_POINTER;
    const Node folder = DocumentNode(ifoml).SelectSingle("//DVD/@output_directory");
    // Without a folder nothing is written; reporting that as success would
    // hand the caller a preview that does not exist.
    if (!folder) return E_FAIL;
    // The local object keeps the BSTR alive until MuxDVD has returned.
    const Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(folder.Text()));
    return m_muxer->MuxDVD(path.Get());
}

HRESULT PreviewImageMuxer::SetHex(BSTR hex)
{
    return m_muxer->SetHex(hex);
}

HRESULT PreviewImageMuxer::SetUnresolvedHex(BSTR hex)
{
    return m_muxer->SetUnresolvedHex(hex);
}

HRESULT PreviewImageMuxer::SetText(BSTR text)
{
    return m_muxer->SetText(text);
}

HRESULT PreviewImageMuxer::SetArraySize(Orbisant::DVDFieldId id, int length)
{
    return m_muxer->SetArraySize(id, length);
}

HRESULT PreviewImageMuxer::SetHint(int hint)
{
    return m_muxer->SetHint(hint);
}

HRESULT PreviewImageMuxer::SetCmd(Node* command)
{
    return m_muxer->SetCmd(command);
}
