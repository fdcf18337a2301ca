#include "SubPictures.h"

#include <stdexcept>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/MuxSpu.h"
#include "Ovenry/PreviewImageMuxer.h"
#include "Ovenry/TemplateMatchMethodTable.h"
#include "Xml/XmlSupport.h"

namespace BuildSteps {

EncodedSubPicture EncodeSubPicture(_xmlNode* spu)
{
    using namespace Orbisant;
    Discaro::Com::Ptr<IDVDMuxer> muxer;
    if (FAILED(CoCreateInstance(CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDMuxer, muxer.OutVoid())) ||
        !muxer)
        throw std::runtime_error("the sub-picture compiler cannot be made");
    if (FAILED(muxer->InitialiseCompileSPU())) throw std::runtime_error("the sub-picture compiler refused to start");
    PreviewImageMuxer feed(muxer.Get());
    TemplateMatchMethodTable table(feed);
    // The unit's own fields; its start time is the cell's business.
    for (xmlNode* child = spu->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || Discaro::Xml::QualifiedName(child) == "SPU_S_PTM") continue;
        if (table.MatchNode(Discaro::Xml::Node(child)) != S_OK)
            throw std::runtime_error("its field " + Discaro::Xml::QualifiedName(child) + " is refused");
    }
    EncodedSubPicture out;
    out.bytes.resize(static_cast<std::size_t>(kSpuMaximum));
    int size = 0;
    if (FAILED(muxer->EncodeSPU(out.bytes.data(), static_cast<int>(out.bytes.size()), &size)) || size <= 0)
        throw std::runtime_error("it cannot be encoded");
    out.bytes.resize(static_cast<std::size_t>(size));
    if (FAILED(muxer->GetSpuEndTime(&out.stopDelay))) out.stopDelay = -1;
    return out;
}

} // namespace BuildSteps
