/*
 * Carries out a whole disc build inside one COM call. advice lets one build run at a time and
 * hands it to RunBuild, which runs Build inside a method frame and clears the work folder after
 * any result but S_OK. Build merges the template with the project's IFOML, runs the plan steps,
 * then the BITGEN and COMPOSITE stages, and last checks the new disc and swaps it into place. One
 * BuildSession per call carries the reporter, layout and label through these stages. Late-bound
 * clients reach the same methods through the dispatch table.
 */
#include "DVDBuild.h"

#include <atomic>
#include <string>

#include "Base/Utf8.h"
#include "BuildPlan.h"
#include "BuildStages.h"
#include "ImageReplace.h"
#include "Com/LocalServer.h"
#include "Com/MethodFrame.h"
#include "Com/Object.h"
#include "ServerState.h"
#include "StepModules.h"
#include "StepWorkers.h"

namespace Assemblo {

namespace {

std::atomic<long> g_objects{0};
// The process's force value: every new object sets it to 0.
std::atomic<long> g_force{0};
// Set while an advice call builds.
std::atomic<bool> g_building{false};

std::u16string U16(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}
std::string U8(std::u16string_view s)
{
    return Discaro::Text::Utf16ToUtf8(s, U'\uFFFD');
}

// These two codes mean that the build was ended, not that a step failed. Build marks the reporter
// stopped and hands them on unchanged, without printing a failure message.
bool IsStopCode(HRESULT hr)
{
    return hr == E_BUILD_STOPPED || hr == E_BUILD_INTERRUPTED;
}

HRESULT Build(BuildSession& session, IMirelCall* call, BSTR folderText)
{
    BuildReporter& reporter = session.reporter;
    if (!folderText) return E_FAIL;
    // The callback is set before the folder is judged, so that a refusal can be printed to the
    // client.
    reporter.SetCallback(call);
    const std::string given = U8(Discaro::Com::BstrView(folderText));
    const std::string folder = NormaliseProjectFolder(given);
    if (!ProjectFolderUsable(folder)) {
        reporter.PrintFormatted(IDS_FOLDER_REFUSED, U16(given));
        return E_FAIL;
    }

    // The steps' classes are made from here on: those whose modules the
    // server's start is loading are taken once loaded.
    WaitForStepModules();
    const std::string templates = TemplateFolder();
    // A missing template folder and a template that does not load both leave plan null, so one
    // message below covers the two.
    std::unique_ptr<XmlDom> plan =
        templates.empty() ? nullptr : LoadXmlDocument(templates + U8(LoadMessage(IDS_TEMPLATE_NAME)));
    const std::string merged = folder + U8(LoadMessage(IDS_MERGED_NAME));
    if (!plan) {
        reporter.PrintMessage(IDS_TEMPLATE_FAILED);
        return E_FAIL;
    }
    // GetAttr also fills session.label here, which the closing message uses again. A template
    // without the label gets no start message, but the build goes on.
    if (xmlNode* root = plan->SelectFirst("BUILD"); root && GetAttr(root, "LABEL", session.label))
        reporter.Print(U16(session.label) + u" " + LoadMessage(IDS_START));

    const std::string ifomlPath = folder + U8(LoadMessage(IDS_IFOML_NAME));
    std::unique_ptr<XmlDom> ifoml = LoadXmlDocument(ifomlPath);
    if (!ifoml) {
        reporter.PrintFormatted(IDS_IFOML_MISSING, U16(ifomlPath));
        return E_FAIL;
    }
    if (!PrepareTemplate(*plan, *ifoml, folder, session)) return E_FAIL;
    if (reporter.IsStopRequested()) return E_BUILD_STOPPED;
    if (!ExpandBash(*plan, folder, session.layout)) {
        reporter.PrintMessage(IDS_BASH_FAILED);
        return E_FAIL;
    }
    // The merged plan is written before the steps run and again, to the same path, once the BITGEN
    // steps are expanded.
    if (!plan->Save(merged)) return E_FAIL;

    // The plan steps may change the IFOML file, so the copy in memory is dropped here and the file
    // is read anew after them.
    ifoml.reset();
    HRESULT hr = RunPlans(*plan, folder, reporter);
    if (FAILED(hr)) {
        if (IsStopCode(hr)) {
            reporter.SetStopped();
            return hr;
        }
        reporter.PrintMessage(IDS_PLAN_FAILED);
        // A failed plan step is flattened to E_FAIL, while the two stages further down return the
        // step's own code.
        return E_FAIL;
    }

    // Loaded again as the plan steps left it; the layout read before stays.
    ifoml = LoadXmlDocument(ifomlPath);
    if (!ifoml) {
        reporter.PrintFormatted(IDS_IFOML_MISSING, U16(ifomlPath));
        return E_FAIL;
    }
    if (!ExpandBitgen(*plan, folder, session.layout)) {
        reporter.PrintMessage(IDS_BITGEN_PARAMETERS);
        return E_FAIL;
    }
    if (!plan->Save(merged)) return E_FAIL;

    hr = RunBitgens(*plan, reporter);
    if (FAILED(hr)) {
        if (IsStopCode(hr))
            reporter.SetStopped();
        else
            reporter.PrintMessage(IDS_BITGEN_FAILED);
        return hr;
    }
    // The VOBs are written: their flush to the disk runs while the IFO
    // files are composed.
    VobFlush vobFlush(folder);
    hr = RunComposite(*plan, reporter);
    // Either return in this block first runs vobFlush's destructor, which waits for its thread.
    // RunBuild therefore does not remove the work folder while the VOBs are still being flushed.
    if (FAILED(hr)) {
        if (IsStopCode(hr))
            reporter.SetStopped();
        else
            reporter.PrintMessage(IDS_COMPOSITE_FAILED);
        return hr;
    }
    // This is the last look at a stop request in the build: from here the check and the swap run
    // to their end.
    if (reporter.IsStopRequested()) return E_BUILD_STOPPED;
    std::string problem;
    // Without a work folder there is nothing to swap, problem stays empty and the build succeeds.
    if (HasWorkImage(folder)) {
        problem = CheckWorkImage(folder, DomainList(folder, session.layout), session.layout.titleSets.size(),
                                 plan->SelectFirst("BUILD//COMPOSITE") != nullptr);
        // The wait comes even when the check has found a problem, and the check's text then wins.
        // The swap needs both texts empty, because a write error already told to the early flush
        // may not show up in the check's own flush.
        const std::string vobProblem = vobFlush.Wait();
        if (problem.empty()) problem = vobProblem;
        if (problem.empty()) problem = ReplaceImageFolder(folder);
    }
    if (!problem.empty()) {
        reporter.PrintFormatted(IDS_IMAGE_NOT_REPLACED, U16(problem));
        return E_FAIL;
    }
    reporter.Print(U16(session.label) + u" " + LoadMessage(IDS_DONE));
    return S_OK;
}

class CDVDBuild : public IDVDBuild, public Discaro::Com::ObjectRoot {
public:
    CDVDBuild()
    {
        g_objects.fetch_add(1);
        g_force.store(0);
    }
    ~CDVDBuild() override { g_objects.fetch_sub(1); }

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) override
    {
        // The server's one thread takes calls while it waits for a build's
        // workers: a second program's build would run nested inside the
        // first, both in the same working folders. It is turned away.
        if (g_building.exchange(true)) return RPC_E_CALL_REJECTED;
        m_caption.assign(Discaro::Com::BstrView(bzCaption));
        const HRESULT hr = RunBuild(pCall, bzProjFolder);
        g_building.store(false);
        // A worker that outlived its stop still runs: serve no further build.
        if (ServerMustExit() && Serving()) Discaro::Com::PostLoopMessage(Discaro::Com::LoopMessage::Quit);
        return hr;
    }
    HRESULT get_Force(LONG* pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = static_cast<LONG>(g_force.load());
        return S_OK;
    }

protected:
    // IDVDBuild derives from IDispatch, so one pointer answers for both.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IDVDBuild || iid == IID_IDispatch) return static_cast<IDVDBuild*>(this);
        return nullptr;
    }

private:
    std::u16string m_caption; // kept, not otherwise used
};

// Late-bound form of advice. The table declares the third argument as VT_BSTR, so it is read
// directly, while the first two come as plain variants and are sorted out here.
HRESULT InvokeAdvice(void* object, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Ptr<IMirelCall> call;
    if (FAILED(MirelCallArgument(c.Arg(0), call))) return E_NOINTERFACE;
    // A folder given as null (or not at all) reaches advice as null.
    BSTR folder = c.Arg(1).vt == VT_BSTR ? c.Arg(1).bstrVal : nullptr;
    const HRESULT hr = static_cast<IDVDBuild*>(object)->advice(call.Get(), folder, c.Arg(2).bstrVal);
    // The code goes out twice, as the call's HRESULT and as its return value: a build that ends in
    // E_FAIL also leaves -2147467259 (0x80004005) in lVal.
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

HRESULT InvokeForce(void* object, Discaro::Com::DispatchCall& c)
{
    LONG value = 0;
    const HRESULT hr = static_cast<IDVDBuild*>(object)->get_Force(&value);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(value);
    return hr;
}

constexpr VARTYPE kAdviceArgs[] = {VT_VARIANT, VT_VARIANT, VT_BSTR};
// The ids 1 and 2 must stay equal to those DVDBuildProxy passes to Call, or a remote client
// reaches the wrong method.
const Discaro::Com::DispatchMember kMembers[] = {
    {u"advice", 1, DISPATCH_METHOD, kAdviceArgs, 3, 3, &InvokeAdvice},
    {u"Force", 2, DISPATCH_PROPERTYGET, nullptr, 0, 0, &InvokeForce},
};
const Discaro::Com::DispatchTable kTable{kMembers, 2};

HRESULT CDVDBuild::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kTable, iid, names, count, ids);
}

HRESULT CDVDBuild::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argError)
{
    // The handlers get this pointer as void* and cast it back to IDVDBuild, so it has to be
    // converted to exactly that type here.
    return Discaro::Com::DispatchInvoke(kTable, static_cast<IDVDBuild*>(this), id, iid, flags, params, result,
                                        exception, argError);
}

} // namespace

HRESULT RunBuild(IMirelCall* call, BSTR folder)
{
    // The session lives inside the frame's function, so it is gone before the cleanup below. An
    // exception caught by the frame becomes E_FAIL and takes the same cleanup path.
    const HRESULT hr = Discaro::Com::MethodFrame(
        [&] {
            BuildSession session;
            return Build(session, call, folder);
        },
        [](const char*) { return E_FAIL; });
    // A disc that did not take the image folder's place is no product.
    if (hr != S_OK && folder != nullptr) {
        // The folder goes through the same test as in Build, so nothing is deleted below a folder
        // that the build refused.
        const std::string project = NormaliseProjectFolder(U8(Discaro::Com::BstrView(folder)));
        if (!project.empty() && ProjectFolderUsable(project)) RemoveWorkImage(project);
    }
    return hr;
}

HRESULT CreateDVDBuild(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<CDVDBuild>(outer, iid, out);
}

long LiveObjects()
{
    return g_objects.load();
}

} // namespace Assemblo
