#pragma once
// The multiplexer object of one preview build (or of one composite step)
// and the feed that turns a loaded IFOML document into its field calls.
// The wrapper holds one reference to the object and forwards the six
// setters the method table uses, unchanged.
#include <libxml/tree.h>

#include "Com/Bstr.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/OrbisantReport.h"
#include "Orbisant/TemplateMatchTarget.h"
#include "Xml/XmlNode.h"

class PreviewImageMuxer final : public TemplateMatchTarget {
public:
    // Creates a DVDMuxer object through the class table; throws
    // Varnis::NullPointerException "PreviewImageMuxer::PreviewImageMuxer" when it
    // cannot be created.
    PreviewImageMuxer();
    // Takes a reference of an object that the caller made (the composite
    // step, tests).
    explicit PreviewImageMuxer(Orbisant::IDVDMuxer* muxer);
    ~PreviewImageMuxer() override;
    PreviewImageMuxer(const PreviewImageMuxer&) = delete;
    PreviewImageMuxer& operator=(const PreviewImageMuxer&) = delete;

    // HasDvdRoot, FeedDvd, MuxToOutputDirectory: E_FAIL without a DVD root.
    HRESULT Mux(xmlDoc* ifoml);
    bool HasDvdRoot(xmlDoc* ifoml);
    // Every child of the DVD root through the method table; an exception
    // inside the walk gives E_FAIL.
    HRESULT FeedDvd(xmlDoc* ifoml);
    // MuxDVD below the root's "output_directory".
    HRESULT MuxToOutputDirectory(xmlDoc* ifoml);

    HRESULT SetHex(BSTR hex) override;
    HRESULT SetUnresolvedHex(BSTR hex) override;
    HRESULT SetText(BSTR text) override;
    HRESULT SetArraySize(Orbisant::DVDFieldId id, int length) override;
    HRESULT SetHint(int hint) override;
    HRESULT SetCmd(Discaro::Xml::Node* command) override;

private:
    Orbisant::IDVDMuxer* m_muxer = nullptr;
};
