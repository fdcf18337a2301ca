#pragma once
// What the channel and the named objects share about their segments.
#include <string>

namespace Discaro::Ipc::detail {

// Says once per process that a segment was refused because another user
// owns it or others may open it, naming it, so that a channel that will not
// open is explained.
void TellForeignSegment(const std::string& segment);

} // namespace Discaro::Ipc::detail
