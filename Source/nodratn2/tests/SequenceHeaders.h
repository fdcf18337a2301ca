/*
 * Writes an MPEG sequence header bit by bit from plain field values, with an optional sequence
 * extension and a following start code. Bytes() reads the members as they stand, so a test sets
 * them first.
 */
#pragma once
// Sequence headers with the fields the connection checks, as bytes.
#include "nodratn2/testing/StreamWriter.h"

#include <cstdint>
#include <vector>

namespace Nodratn2 {

struct Header {
    int width = 720, height = 480, rateCode = 4;
    std::uint32_t bitRate = 15000, vbv = 112;
    int marker = 1, constrained = 0, intraMatrix = 0, matrixBytes = 64;
    bool extension = false;
    int profile = 4, level = 8, chroma = 1, sizeExt = 0;

    std::vector<std::uint8_t> Bytes() const
    {
        Nodratn2Test::BitWriter w;
        w.StartCode(0xB3);
        w.Put(width, 12);
        w.Put(height, 12);
        w.Put(2, 4);
        w.Put(rateCode, 4);
        w.Put(bitRate, 18);
        w.Put(marker, 1);
        w.Put(vbv, 10);
        w.Put(constrained, 1);
        w.Put(intraMatrix, 1);
        if (intraMatrix)
            for (int i = 0; i < 63; ++i) w.Put(16, 8);
        if (intraMatrix) w.Put(16, 7);
        w.Put(0, 1); // non-intra matrix
        // Twelve is the four bytes of the start code plus the first 64 bits of fields: matrixBytes
        // = 10 leaves 22 bytes, ending inside the matrix.
        if (intraMatrix && matrixBytes < 64) w.Bytes().resize(12 + matrixBytes);
        if (extension) {
            w.StartCode(0xB5);
            w.Put(1, 4);
            w.Put(0, 1);
            w.Put(profile, 3);
            w.Put(level, 4);
            w.Put(0, 1);
            w.Put(chroma, 2);
            // Holds the width bits above the twelve in the header: 1 adds 4096.
            w.Put(sizeExt, 2);
            w.Put(0, 2);
            w.Put(0, 12);
            w.Put(1, 1);
            w.Put(0, 8);
            w.Put(0, 8);
            w.StartCode(0xB8); // the GOP that follows in a real stream
        }
        return w.Bytes();
    }
};

} // namespace Nodratn2
