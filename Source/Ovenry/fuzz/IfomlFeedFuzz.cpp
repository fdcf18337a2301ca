// The IFOML walk over any document: it ends, every collection size it
// sends is at least 1, and a CMD it hands on is a CMD element.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/RecordingMuxer.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Xml/XmlSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Discaro::Xml::Initialize();
    Discaro::Xml::DocumentPtr doc(xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                                "ifoml.xml", nullptr, Discaro::Xml::kSafeParseOptions));
    if (!doc) return 0;
    RecordingMuxer fake;
    {
        PreviewImageMuxer muxer(&fake);
        muxer.Mux(doc.get());
    }
    for (const std::string& call : fake.calls) {
        if (call.rfind("SetArraySize ", 0) == 0 && call.substr(call.rfind(' ') + 1) == "0") std::abort();
        if (call.rfind("SetCmd ", 0) == 0 && call.rfind("SetCmd CMD", 0) != 0) std::abort();
    }
    if (fake.refs != 1) std::abort();
    return 0;
}
