#pragma once
// The two fixed stages of a build: BITGEN, one step per VOB domain on
// worker threads, and COMPOSITE, one step on the calling thread. Their
// parameters come from defaults, the template's ARG overrides and the
// project's IFOML document, and are written into the plan as ARG elements.
#include <string>
#include <utility>
#include <vector>

#include "StepCalls.h"
#include "XmlDom.h"

namespace Assemblo {

struct StageParameters {
    std::vector<std::pair<std::string, std::string>> values; // in list order
    std::string mode;
    std::vector<std::string> overridable;
};

StageParameters BitgenDefaults();
StageParameters CompositeDefaults(const std::string& folder);

bool PrepareBitgen(XmlDom& plan, XmlDom& ifoml);
bool PrepareComposite(XmlDom& plan, XmlDom& ifoml, const std::string& folder);
bool ExpandBitgen(XmlDom& plan, const std::string& folder, const VobLayout& layout);

// The parameter texts of one stage element; false when incomplete.
bool BitgenParameterText(xmlNode* element, std::string& text);
bool CompositeParameterText(xmlNode* element, std::string& text);

HRESULT RunBitgens(XmlDom& plan, BuildReporter& reporter);
HRESULT RunComposite(XmlDom& plan, BuildReporter& reporter);

} // namespace Assemblo
