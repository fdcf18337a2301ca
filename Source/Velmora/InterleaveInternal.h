#pragma once
// The interleaved blocks of stage interleave: their VOBs cut into
// interleaved units (ILVUs), written to interleave.info in disc order.
#include <cstdio>
#include <vector>

namespace Velmora::Ilv {

struct BlockInput {
    std::vector<int> vobs;
    long startSector = 0;
    long carriedRate = 0; // of the contiguous VOB before the block
    long carriedReach = 0;
};

// Each returns the sector after the block.
long UnEven(const BlockInput& input, std::FILE* out);
long SeamlessAngle(const BlockInput& input, std::FILE* out);

} // namespace Velmora::Ilv
