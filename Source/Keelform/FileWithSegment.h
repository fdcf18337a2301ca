#pragma once
// A file with the range of milliseconds it plays: how a menu page keeps its
// rendered image. The range runs from 0 to the duration it is made with.
#include <cstdint>

#include "Utility/LFile.h"
#include "Utility/LFrame.h"

namespace Varnis {

class FileWithSegment : public LFile {
public:
    FileWithSegment(const LFile& file, std::uint32_t duration) : LFile(file), m_segment(0, duration) { }

    const LSegment& GetSegment() const { return m_segment; }

private:
    LSegment m_segment;
};

} // namespace Varnis
