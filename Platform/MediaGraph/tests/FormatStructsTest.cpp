// The format blocks are copied to and from outside bytes: a field that moves
// breaks every reader of a media type, so their offsets are held against the
// published layouts.
#include "MediaGraph/FormatStructs.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// actual is the offset the compiler gave the field, expected the number written by hand, and field
// the text that names the culprit in a failure.
struct FieldOffset {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

TEST(FormatStructs, FieldsSitWhereTheLayoutsPutThem)
{
    // Two 16-byte rectangles put dwBitRate at 32, and two 4-byte rates put AvgTimePerFrame at 40.
    // MPEG1WAVEFORMAT depends on packing: fwHeadLayer sits at 18 only if the leading WAVEFORMATEX
    // is not padded from 18 to 20 bytes.
    const FieldOffset table[] = {
        {"VIDEOINFOHEADER.dwBitRate", offsetof(VIDEOINFOHEADER, dwBitRate), 32},
        {"VIDEOINFOHEADER.AvgTimePerFrame", offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40},
        {"VIDEOINFOHEADER.bmiHeader", offsetof(VIDEOINFOHEADER, bmiHeader), 48},
        {"VIDEOINFOHEADER2.dwInterlaceFlags", offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), 48},
        {"VIDEOINFOHEADER2.dwPictAspectRatioX", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56},
        {"VIDEOINFOHEADER2.bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
        {"MPEG2VIDEOINFO.cbSequenceHeader", offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116},
        {"MPEG2VIDEOINFO.dwProfile", offsetof(MPEG2VIDEOINFO, dwProfile), 120},
        {"MPEG2VIDEOINFO.dwSequenceHeader", offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132},
        {"WAVEFORMATEX.cbSize", offsetof(WAVEFORMATEX, cbSize), 16},
        {"MPEG1WAVEFORMAT.fwHeadLayer", offsetof(MPEG1WAVEFORMAT, fwHeadLayer), 18},
        {"MPEG1WAVEFORMAT.dwHeadBitrate", offsetof(MPEG1WAVEFORMAT, dwHeadBitrate), 20},
        {"MPEG1WAVEFORMAT.fwHeadFlags", offsetof(MPEG1WAVEFORMAT, fwHeadFlags), 30},
        {"MPEG1WAVEFORMAT.dwPTSHigh", offsetof(MPEG1WAVEFORMAT, dwPTSHigh), 36},
        {"DVINFO.dwDVVAuxSrc", offsetof(DVINFO, dwDVVAuxSrc), 16},
        {"BITMAPINFOHEADER.biCompression", offsetof(BITMAPINFOHEADER, biCompression), 16},
    };
    // EXPECT lets the loop go on, so one run lists all the fields that moved.
    for (const auto& row : table) EXPECT_EQ(row.actual, row.expected) << row.field;
}

TEST(FormatStructs, FourCcReadsLittleEndian)
{
    const unsigned char bytes[4] = {'d', 'v', 's', 'd'};
    // The first letter lands in the lowest byte, which makes 'dvsd' 0x64737664. Shifts give that
    // value whatever the host's byte order, and the casts come first so that the shift by 24 is
    // done on an unsigned number.
    DWORD fromBytes = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    EXPECT_EQ(FOURCC_dvsd, fromBytes);
}

} // namespace
