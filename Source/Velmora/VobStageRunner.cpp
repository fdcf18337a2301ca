/*
 * Runs a scheduler stage as if it were a command-line program. RunMethod holds the process-wide
 * lock for the whole call and prepares the callback and tags before the start text is printed.
 * VobStageRunner then splits the path text into arguments and calls the entry inside a frame that
 * turns exceptions into results. BeginStage is the first step within a stage, since the work file
 * and log routines depend on the folder it stores.
 */
#include "VobStageRunner.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "VobMessageRouter.h"
#include "WorkFiles.h"

namespace Velmora {

// The class and its dispatch table address rows by index, and dispid is the index plus one, so new
// rows belong at the end. Tags are what the callback sees and may differ from the name, as
// "Scheduling" does for sch.
const VobMethod kVobMethods[17] = {
    {u"defCell", 1, "DefCell", &def_cell},
    {u"sch", 2, "Scheduling", &sch},
    {u"PreAngle", 3, "PreAngle", &pre_angle},
    {u"PreProc", 4, "PreProc", &pre_processor},
    {u"BuildUpAUI", 5, "BuildUpAUI", &buildup_aui},
    {u"SetFlags", 6, "SetFlags", &setflags},
    {u"RevAUI", 7, "RevAUI", &rev_aui},
    {u"RevPi", 8, "RevPi", &rev_pi},
    {u"PostAngle", 9, "PostAngle", &post_angle},
    {u"InterLeave", 10, "InterLeave", &interleave},
    {u"MkVobui", 11, "MkVobui", &mk_vobui},
    {u"PciDsi", 12, "PciDsi", &pci_dsi},
    {u"CellInfo", 13, "CellInfo", &cell_info},
    {u"SetVOBUs", 14, "SetVOBUs", &set_navi_flags},
    {u"AllocAUI", 15, "AllocAUI", &alloc_aui},
    {u"max_br", 16, "MAX_BR", &max_br},
    {u"LeadVOB", 17, "LeadVOB", &lead_vob},
};

HRESULT VobStageRunner(StageEntry entry, const char* tag, BSTR workingPath)
{
    std::string text;
    const bool hasText = workingPath != nullptr;
    if (hasText) text = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(workingPath), U'?');
    std::string argv0 = tag ? tag : "";
    std::vector<char*> argv;
    argv.push_back(argv0.data());
    if (hasText) {
        // Tokens point into the copy, which ends at its first NUL as the
        // C text it was.
        text.resize(std::strlen(text.c_str()));
        std::size_t i = 0;
        // A run of separators counts as one, so no argument is empty: "/work,,a b" gives "/work"
        // and "a b", and argc is 3. Anything after the ninth argument is ignored.
        while (i < text.size() && argv.size() < 1 + STAGE_MAX_ARGUMENTS) {
            while (i < text.size() && (text[i] == ',' || text[i] == '\t' || text[i] == '\n')) ++i;
            if (i >= text.size()) break;
            const std::size_t start = i;
            while (i < text.size() && text[i] != ',' && text[i] != '\t' && text[i] != '\n') ++i;
            // The separator is overwritten to end the argument in place. The text must not be
            // resized from here on, because argv points into it.
            if (i < text.size()) text[i++] = '\0';
            argv.push_back(text.data() + start);
        }
    }
    argv.push_back(nullptr);
    // RunMethod has already printed the start text by the time this is returned.
    if (!entry) return E_NOTIMPL;
    const int argc = static_cast<int>(argv.size() - 1);
    return Discaro::Com::MethodFrame([&] { return static_cast<HRESULT>(entry(argc, argv.data())); },
                                     [](const char* what) {
                                         if (VobCoreState* current = CurrentVobCore())
                                             ReportFailureById(*current, IDS_ERROR,
                                                               Discaro::Text::Utf8ToUtf16(what ? what : ""));
                                         return E_FAIL;
                                     });
}

std::recursive_mutex& RunnerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

HRESULT RunMethod(VobCoreState& object, IMirelCall* call, const char* tag, StageEntry entry, BSTR workingPath)
{
    const std::lock_guard<std::recursive_mutex> hold(RunnerLock());
    object.SetCallback(call);
    SetStageTags(object, Discaro::Text::Utf8ToUtf16(tag));
    PrintById(object, IDS_START);
    return VobStageRunner(entry, tag, workingPath);
}

const char* BeginStage(int argc, char** argv, const char* module, const char* version, const char* opening)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    SetStageIdentity(module, folder);
    // The offset outlives a stage, so one left by an earlier run would shift the times of this
    // one.
    GlobalTimeOffset() = 0;
    // Needs the module and folder stored above. A history file that cannot be opened ends the
    // stage here.
    AppendHistory(version);
    StagePrint("%s", opening);
    return folder;
}

} // namespace Velmora
