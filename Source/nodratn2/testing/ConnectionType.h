#pragma once
// The connection type a demultiplexer offers for an MPEG video stream: the
// sequence header (and its extension) in the MPEG-1 or MPEG-2 format block.
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Nodratn2Test {

inline CMediaType MpegConnectionType(const std::vector<std::uint8_t>& header, bool mpeg2)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(mpeg2 ? &MEDIASUBTYPE_MPEG2_VIDEO : &MEDIASUBTYPE_MPEG1Payload);
    mt.SetFormatType(mpeg2 ? &FORMAT_MPEG2Video : &FORMAT_MPEGVideo);
    const ULONG fixed = mpeg2 ? MPEG2VIDEOINFO_HEADER_SIZE : MPEG1VIDEOINFO_HEADER_SIZE;
    BYTE* f = mt.AllocFormatBuffer(static_cast<ULONG>(fixed + header.size()));
    std::memset(f, 0, fixed);
    if (mpeg2) {
        reinterpret_cast<MPEG2VIDEOINFO*>(f)->hdr.AvgTimePerFrame = 333667;
        reinterpret_cast<MPEG2VIDEOINFO*>(f)->cbSequenceHeader = static_cast<DWORD>(header.size());
    } else {
        reinterpret_cast<MPEG1VIDEOINFO*>(f)->cbSequenceHeader = static_cast<DWORD>(header.size());
    }
    std::memcpy(f + fixed, header.data(), header.size());
    return mt;
}

// The stream's leading sequence header with its extensions: the bytes up to
// the first group or picture start code. Empty when the stream does not
// start with a sequence header.
inline std::vector<std::uint8_t> LeadingSequenceHeader(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 12 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0xB3) return {};
    std::size_t end = 4;
    while (end + 3 < bytes.size() &&
           !(bytes[end] == 0 && bytes[end + 1] == 0 && bytes[end + 2] == 1 &&
             (bytes[end + 3] == 0xB8 || bytes[end + 3] == 0x00)))
        ++end;
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Whether a sequence header is followed by a sequence extension (MPEG-2).
inline bool HasSequenceExtension(const std::vector<std::uint8_t>& header)
{
    for (std::size_t i = 4; i + 4 < header.size(); ++i)
        if (header[i] == 0 && header[i + 1] == 0 && header[i + 2] == 1 && header[i + 3] == 0xB5 &&
            (header[i + 4] >> 4) == 1)
            return true;
    return false;
}

} // namespace Nodratn2Test
