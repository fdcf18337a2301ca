// The list lines of the working folder (es.list, es.list2, .adr) as
// outside input: the parser and the writer must hold on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/Utf8.h"
#include "Vobsmith/CommandLine.h"
#include "Vobsmith/EsList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = Discaro::Text::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    Vobsmith::EsListEntry entry;
    Vobsmith::ParseEsListLine(text, entry);
    Vobsmith::FormatEsListLine(entry, true);
    Vobsmith::SplitCommandLine(text);
    Vobsmith::DecimalOrZero(text);
    return 0;
}
