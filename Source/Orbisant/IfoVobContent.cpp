#include "IfoVobContent.h"

namespace Orbisant {

CVideoElement::CVideoElement() : CDvdCollection(u"Video")
{
    Add(Video_Name);
    Add(Video_In);
    Add(Video_Out);
}

CAudioElement::CAudioElement() : CDvdCollection(u"Audio")
{
    Add(Audio_Stream);
    Add(Audio_Name);
    Add(Audio_In);
    Add(Audio_Out);
}

CSubpictureElement::CSubpictureElement() : CDvdCollection(u"Subpicture")
{
    Add(SP_Stream);
    Add(startTime);
}

CCell::CCell() : CDvdCollection(u"Cell")
{
    Add(video);
    Add(audio);
    Add(subpicture);
    Add(navigation);
}

CVOB::CVOB() : CDvdCollection(u"VOB") { Add(cells); }

CVOB_BLK::CVOB_BLK() : CDvdCollection(u"VOB_BLK") { Add(vobs); }

CVobSet::CVobSet(const char16_t* name, int domain) : CDvdCollection(name), Domain(domain) { Add(blocks); }

} // namespace Orbisant
