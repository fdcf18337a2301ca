/*
 * Keeps the blocks of a navigation pack as byte images: Init writes the starting contents, setters
 * patch values at fixed offsets, and CopyTo puts a block in its place. The positions 0, 14, 38 and
 * 1024 leave no gaps, since 14 + 24 + 986 + 1024 is 2048. The PCI has to be copied into the pack
 * before the DSI takes its elapsed time from there. SYNCI entries are gathered in a field tree and
 * flattened separately.
 */
#include "MuxNavPack.h"

#include <cstdlib>
#include <cstring>

#include "Base/DvdNumbers.h"
#include "PackAssembly.h"

namespace Orbisant {

namespace {

void Store32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

} // namespace

void CNavPackHeader::Init()
{
    Packs::WritePackHeader(m_bytes, 0, 0);
}

void CNavPackHeader::SetScrBase(std::uint32_t b)
{
    // Base and extension share packed bytes, so the current pair is decoded and the extension
    // written back unchanged; the two setters can run in either order.
    std::uint32_t base = 0, extension = 0;
    Packs::DecodeScr(m_bytes + 4, base, extension);
    Packs::EncodeScr(m_bytes + 4, b & 0x3FFFFFFF, extension);
}

void CNavPackHeader::SetScrExtension(std::uint32_t e)
{
    std::uint32_t base = 0, extension = 0;
    Packs::DecodeScr(m_bytes + 4, base, extension);
    Packs::EncodeScr(m_bytes + 4, base, e & 0x1FF);
}

void CNavPackHeader::CopyTo(std::uint8_t* dest) const
{
    std::memcpy(dest, m_bytes, sizeof m_bytes);
}

void CSystemHeader::Init()
{
    Packs::WriteSystemHeader(m_bytes, 0);
}

void CSystemHeader::SetAudioBound(int n)
{
    // The count sits above two low bits that must survive: n = 2 gives 8 plus those old bits.
    m_bytes[9] = static_cast<std::uint8_t>((n << 2) + (m_bytes[9] & 3));
}

void CSystemHeader::CopyTo(std::uint8_t* navPack) const
{
    std::memcpy(navPack + 14, m_bytes, sizeof m_bytes);
}

void CPciPacket::Init()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
    Packs::WriteShortPesHeader(m_bytes, Discaro::Dvd::PRIVATE_STREAM_2, kSize - Packs::PES_SHORT_HEADER_SIZE);
    m_bytes[Packs::PES_SHORT_HEADER_SIZE] = Discaro::Dvd::PCI_SUBSTREAM;
}

void CPciPacket::Put32(int at, std::uint32_t v)
{
    Store32(m_bytes + at, v);
}

void CPciPacket::SetCellElapsedTime(const std::uint8_t (&timeCode)[4])
{
    std::memcpy(m_bytes + 31, timeCode, 4);
}

void CPciPacket::SetHli(const std::uint8_t* source)
{
    std::memcpy(m_bytes + 103, source, 694);
}

void CPciPacket::CopyTo(std::uint8_t* navPack) const
{
    std::memcpy(navPack + 38, m_bytes, sizeof m_bytes);
}

void CDsiPacket::Init()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
    Packs::WriteShortPesHeader(m_bytes, Discaro::Dvd::PRIVATE_STREAM_2, kSize - Packs::PES_SHORT_HEADER_SIZE);
    m_bytes[Packs::PES_SHORT_HEADER_SIZE] = Discaro::Dvd::DSI_SUBSTREAM;
    m_bytes[32] = 0x01; // VOBU_VOB_IDN
    m_bytes[34] = 0x01; // VOBU_C_IDN
    // No VOBU found yet in either direction.
    for (int i = 0; i < kSriEntries; ++i)
        Store32(m_bytes + 241 + 4 * i, (i == 0 || i == kSriEntries - 1) ? 0xBFFFFFFFu : 0x3FFFFFFFu);
}

void CDsiPacket::Put32(int at, std::uint32_t v)
{
    Store32(m_bytes + at, v);
}

void CDsiPacket::SetVobIdn(std::int32_t n)
{
    // The number fills two bytes and zero is refused; 300 is stored as 01 2C.
    if (n < 1 || n > 65535) throw CMuxerException(155);
    m_bytes[31] = static_cast<std::uint8_t>(n >> 8);
    m_bytes[32] = static_cast<std::uint8_t>(n);
}

void CDsiPacket::SetCellIdn(std::int32_t n)
{
    if (n < 1 || n > 255) throw CMuxerException(155);
    m_bytes[34] = static_cast<std::uint8_t>(n);
}

void CDsiPacket::CopyCellElapsedTime(const std::uint8_t* navPack)
{
    // 69 is the PCI's place in the pack, 38, plus the time code's offset inside it, 31.
    std::memcpy(m_bytes + 35, navPack + 69, 4);
}

void CDsiPacket::SetCategory(std::uint8_t bit, bool on)
{
    m_bytes[39] = static_cast<std::uint8_t>(on ? (m_bytes[39] | bit) : (m_bytes[39] & ~bit));
}

void CDsiPacket::SetNextIlvuSize(std::uint16_t v)
{
    m_bytes[49] = static_cast<std::uint8_t>(v >> 8);
    m_bytes[50] = static_cast<std::uint8_t>(v);
}

void CDsiPacket::SetAngle(int index, std::int32_t start, std::uint16_t size)
{
    // Nine slots of six bytes run from 187 to 240, so index 8 ends just before the table at 241; a
    // larger index would overwrite it.
    if (index < 0 || index > 8) throw CMuxerException(Err::IndexOutOfRange);
    if (start < 0) throw CMuxerException(Err::Undefined);
    std::uint8_t* p = m_bytes + 187 + 6 * index;
    Store32(p, static_cast<std::uint32_t>(start));
    p[4] = static_cast<std::uint8_t>(size >> 8);
    p[5] = static_cast<std::uint8_t>(size);
}

void CDsiPacket::SetVobuSri(const std::uint32_t (&entries)[kSriEntries])
{
    for (int i = 0; i < kSriEntries; ++i) Store32(m_bytes + 241 + 4 * i, entries[i]);
}

void CDsiPacket::SetSynci(const std::uint8_t* bytes)
{
    std::memcpy(m_bytes + 409, bytes, kSynciSize);
}

void CDsiPacket::CopyTo(std::uint8_t* navPack) const
{
    std::memcpy(navPack + 1024, m_bytes, sizeof m_bytes);
}

void CASyncaField::SetRelative(std::int32_t d)
{
    // Widened first because the absolute value of the lowest 32-bit integer does not fit in 32
    // signed bits. A distance of -5 becomes 0x8005, and a magnitude that would reach the sign bit
    // throws.
    const std::int64_t magnitude = std::llabs(static_cast<long long>(d));
    if (magnitude > 0x7FFF) throw CMuxerException(157);
    SetValue(static_cast<std::uint16_t>((d < 0 ? 0x8000 : 0) | magnitude));
}

void CASyncaField::SetValue(std::uint16_t v)
{
    m_bytes.SetShort(v);
    m_state.MarkGiven();
}

void CSpSyncaField::SetRelative(std::int32_t d)
{
    const std::uint32_t magnitude = static_cast<std::uint32_t>(std::llabs(static_cast<long long>(d))) & 0x7FFFFFFFu;
    SetLong((d < 0 ? 0x80000000u : 0) | magnitude);
}

void CSpSyncaField::SetValue(std::uint32_t v, bool plain)
{
    // A plain value such as 0x3FFFFFFF is stored untouched; otherwise v is read as a signed
    // distance, so 0xFFFFFFFF means -1 and is stored as 0x80000001.
    if (plain)
        SetLong(v);
    else
        SetRelative(static_cast<std::int32_t>(v));
}

CSynci::CSynci() : CDvdCollection(u"SYNCI")
{
    // Audio entries must come first: 8 of 2 bytes and 32 of 4 bytes give the 144 bytes that
    // SetSynci copies.
    AddAll(A_SYNCA);
    AddAll(SP_SYNCA);
}

void CSynci::CopyTo(std::uint8_t* dest)
{
    std::uint8_t* p = dest;
    for (CDvdBase* child : m_children) child->Write(p);
}

CVobu::CVobu() : CDvdCollection(u"VOBU")
{ }

CVobu::~CVobu() = default;

CSynci& CVobu::SYNCI()
{
    // Later calls return the same record, which the VOBU owns.
    if (!m_synci) m_synci = std::make_unique<CSynci>();
    return *m_synci;
}

} // namespace Orbisant
