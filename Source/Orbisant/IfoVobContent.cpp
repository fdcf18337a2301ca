/*
 * Builds the field tree of a VOB set, from its blocks through VOBs and cells down to the clips,
 * and reads the pack index of a sub-picture unit. The constructors fix the order of the tree, as
 * they add the fields one after another. Loading an index first has the unit build its files and
 * then reads the finished .ipf file back into memory.
 */
#include "IfoVobContent.h"

#include <fcntl.h>
#include <unistd.h>

#include "Base/Utf8.h"

namespace Orbisant {

std::uint32_t CVideoElement::GetSize()
{
    throw CMuxerException(Err::Undefined);
}
void CVideoElement::Write(std::uint8_t*&)
{
    throw CMuxerException(Err::Undefined);
}
std::uint32_t CSubpictureElement::GetSize()
{
    throw CMuxerException(Err::Undefined);
}
void CSubpictureElement::Write(std::uint8_t*&)
{
    throw CMuxerException(Err::Undefined);
}

// The file holds a count and then that many groups of three values. A count of 0 or less gives an
// empty list.
std::vector<CSubpictureElement::IndexEntry> ReadSpuIndex(const std::string& path, std::int32_t startFrames)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CMuxerException(110);
    auto next = [fd]() {
        std::uint8_t b[4];
        std::size_t got = 0;
        // A read may return fewer bytes than asked for, so it is repeated until four are there.
        while (got < 4) {
            const ssize_t n = ::read(fd, b + got, 4 - got);
            if (n <= 0) {
                ::close(fd);
                throw CMuxerException(112);
            }
            got += static_cast<std::size_t>(n);
        }
        // Values are little-endian: the bytes 10 0E 00 00 give 3600. The top byte is widened to
        // unsigned first, so that 0x80 or more is not shifted into the sign of an int.
        return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    };
    const std::int32_t count = next();
    std::vector<CSubpictureElement::IndexEntry> entries;
    for (std::int32_t i = 0; i < count; ++i) {
        CSubpictureElement::IndexEntry e;
        e.frame = next() + startFrames;
        e.packs = next();
        e.firstPack = next();
        entries.push_back(e);
    }
    ::close(fd);
    return entries;
}

void CSubpictureElement::LoadSpuIndex()
{
    SPU.BuildFiles();
    baseName = SPU.GetBaseName();
    index = ReadSpuIndex(Discaro::Text::Utf16ToUtf8(baseName, 0xFFFD) + ".ipf", startTime.GetFrames());
}

CVideoElement::CVideoElement() : CDvdCollection(u"Video")
{
    Add(Video_Name);
    Add(Video_In);
    Add(Video_Out);
}

CVobuUopElement::CVobuUopElement() : CDvdCollection(u"CVOBU_UOP")
{
    VOBU_UOP_CTL.MarkImplicit();
    Add(startTime);
    Add(VOBU_UOP_CTL);
}

CNavigationElement::CNavigationElement() : CDvdCollection(u"Navigation")
{
    Add(hli);
    Add(uop);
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
    Add(SPU);
}

CCell::CCell() : CDvdCollection(u"Cell")
{
    Add(video);
    Add(audio);
    Add(subpicture);
    Add(navigation);
}

CVOB::CVOB() : CDvdCollection(u"VOB")
{
    Add(cells);
}

CVOB_BLK::CVOB_BLK() : CDvdCollection(u"VOB_BLK")
{
    Add(vobs);
}

CVobSet::CVobSet(const char16_t* name, int domain) : CDvdCollection(name), Domain(domain)
{
    Add(blocks);
}

} // namespace Orbisant
