/*
 * Turns an engine report into one call to the COM error reporter, converting its UTF-8 strings to
 * UTF-16 and choosing the class and interface ids.
 */
#include "ComReportSink.h"

#include "Base/Utf8.h"
#include "Com/ReportError.h"
#include "PrePackInterfaces.h"

namespace MirelStager {

void ComReportSink::File(const ReportEntry& entry)
{
    using Discaro::Com::ReportText;
    // The converted strings stay in locals because ReportError gets pointers into them.
    const std::u16string text = Discaro::Text::Utf8ToUtf16(entry.text);
    // Text wins over a string id; with neither, the report has no description.
    const ReportText description = !entry.text.empty() ? ReportText::Text(text.c_str())
        : entry.stringId != 0                          ? ReportText::Id(entry.stringId)
                                                       : ReportText::None();
    const std::u16string source = entry.sourceFile ? Discaro::Text::Utf8ToUtf16(entry.sourceFile) : std::u16string();
    Discaro::Com::ReportError(entry.severity, entry.kind, description, entry.sourceFile ? source.c_str() : nullptr,
                              entry.line, entry.withClassId ? CLSID_PrePack : CLSID_NULL,
                              entry.interfaceId == ReportInterface::IMirelStager ? IID_IMirelStager : IID_IPREPACK,
                              nullptr, 0, entry.result);
}

} // namespace MirelStager
