#pragma once
// The component server's report sink: every report of the engine becomes one
// report to the outside error-report object (Com/ReportError.h), with the
// prepacker's class and interface ids.
#include "PrePackReport.h"

namespace MirelStager {

class ComReportSink final : public ReportSink {
public:
    void File(const ReportEntry& entry) override;
};

} // namespace MirelStager
