/*
 * Turns one IFOML SPU element into an encoded unit, or only into its stop time. Both entry points
 * build a new multiplexer for each call and feed it the element's fields, so no state passes from
 * one unit to the next. A failure leaves as an exception worded about the unit.
 */
#include "SubPictures.h"

#include <stdexcept>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/MuxSpu.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Orbisant/TemplateMatchMethodTable.h"
#include "Xml/XmlSupport.h"

namespace BuildSteps {

namespace {

using namespace Orbisant;

// A multiplexer whose sub-picture target holds the unit's own fields; its
// start time is the cell's business.
Discaro::Com::Ptr<IDVDMuxer> CompileUnit(_xmlNode* spu)
{
    Discaro::Com::Ptr<IDVDMuxer> muxer;
    if (FAILED(CoCreateInstance(CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDMuxer, muxer.OutVoid())) ||
        !muxer)
        throw std::runtime_error("the sub-picture compiler cannot be made");
    if (FAILED(muxer->InitialiseCompileSPU())) throw std::runtime_error("the sub-picture compiler refused to start");
    PreviewImageMuxer feed(muxer.Get());
    TemplateMatchMethodTable table(feed);
    for (xmlNode* child = spu->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || Discaro::Xml::QualifiedName(child) == "SPU_S_PTM") continue;
        // Only S_OK passes: S_FALSE, though a success code, also counts as a refusal.
        if (table.MatchNode(Discaro::Xml::Node(child)) != S_OK)
            throw std::runtime_error("its field " + Discaro::Xml::QualifiedName(child) + " is refused");
    }
    return muxer;
}

} // namespace

EncodedSubPicture EncodeSubPicture(_xmlNode* spu)
{
    Discaro::Com::Ptr<IDVDMuxer> muxer = CompileUnit(spu);
    EncodedSubPicture out;
    // The encoder writes into a buffer of the greatest unit size, which is then trimmed to the
    // size it reports.
    out.bytes.resize(static_cast<std::size_t>(kSpuMaximum));
    int size = 0;
    if (FAILED(muxer->EncodeSPU(out.bytes.data(), static_cast<int>(out.bytes.size()), &size)) || size <= 0)
        throw std::runtime_error("it cannot be encoded");
    out.bytes.resize(static_cast<std::size_t>(size));
    // An unreadable stop time is no error here and becomes -1, whereas SubPictureStopTime throws
    // for it.
    if (FAILED(muxer->GetSpuEndTime(&out.stopDelay))) out.stopDelay = -1;
    return out;
}

int SubPictureStopTime(_xmlNode* spu)
{
    Discaro::Com::Ptr<IDVDMuxer> muxer = CompileUnit(spu);
    int stop = -1;
    if (FAILED(muxer->GetSpuEndTime(&stop))) throw std::runtime_error("its stop time cannot be read");
    return stop;
}

} // namespace BuildSteps
