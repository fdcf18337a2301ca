#pragma once
// A sub-picture unit as the preparation step takes it from its coder
// (SubPictures.h codes them for the build; tests give their own).
#include <cstdint>
#include <functional>
#include <vector>

struct _xmlNode;

namespace BuildSteps {

// One sub-picture unit, coded: its bytes and the delay of its stop-display
// sequence (SP_DCSQ_STM, in 1024 ticks of 90 kHz), -1 when it has none.
struct EncodedSubPicture {
    std::vector<std::uint8_t> bytes;
    int stopDelay = -1;
};
// Codes an IFOML SPU element; throws std::runtime_error when it cannot.
using SubPictureEncoder = std::function<EncodedSubPicture(_xmlNode* spu)>;

} // namespace BuildSteps
