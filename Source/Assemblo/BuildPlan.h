#pragma once
// The build plan: the template that names the steps of a build, its
// validation and preparation, the VOB layout of the project's IFOML
// document, the per-domain expansion of the BASH group, and the run of the
// plan steps (component methods called by name, library functions, BASH
// groups). Paths use '/'; the project folder always ends with one.
#include <memory>
#include <string>
#include <vector>

#include "BuildReporter.h"
#include "StepCalls.h"
#include "XmlDom.h"

namespace Assemblo {

struct BuildSession {
    BuildReporter reporter;
    VobLayout layout;
    std::string label;
};

// The folder that holds the template: the value Xml of
// Software\Tervane\Discaro\1.3\Multiplexer (user, then machine), else
// Multiplexer/Xml in the suite's data folder; with a trailing '/'. Empty
// when the setting is not an absolute path: the template is never looked
// for relative to the server's working folder.
std::string TemplateFolder();

// The project folder as the build uses it (one trailing '/'), or empty when
// it cannot be built: a comma, TAB or LF in it would split the stages'
// parameter texts, and its deepest working folder or VOB file must stay
// within 259 characters.
std::string NormaliseProjectFolder(std::string folder);
bool ProjectFolderUsable(const std::string& folder);

std::unique_ptr<XmlDom> LoadXmlDocument(const std::string& path);

bool PrepareTemplate(XmlDom& plan, XmlDom& ifoml, const std::string& folder, BuildSession& session);
bool ReadVobLayout(XmlDom& ifoml, VobLayout& layout);
bool ExpandBash(XmlDom& plan, const std::string& folder, const VobLayout& layout);
HRESULT RunPlans(XmlDom& plan, const std::string& folder, BuildReporter& reporter);

} // namespace Assemblo
