#pragma once
// Where a VOB stands in a seamless angle block, as vob_struct.info says.
#include <algorithm>
#include <cstdio>

#include "WorkFiles.h"

namespace Velmora {

struct AnglePlace {
    bool seamlessBlock = false; // a seamless ("[") block with angle VOBs
    bool firstAngle = false;
    bool laterAngle = false;
    VobBlock block;
};

inline AnglePlace PlaceOf(int vob, std::FILE* structure)
{
    AnglePlace place;
    ReadVobBlock(vob, structure, place.block);
    const auto& angles = place.block.angles;
    place.seamlessBlock = place.block.bracket == 1 && !angles.empty();
    const bool isAngle = std::find(angles.begin(), angles.end(), vob) != angles.end();
    place.firstAngle = place.seamlessBlock && isAngle && angles.front() == vob;
    place.laterAngle = place.seamlessBlock && isAngle && angles.front() != vob;
    return place;
}

} // namespace Velmora
