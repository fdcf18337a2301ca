// The renderer's error kinds as the splitter's end codes. This program puts
// its own QltCreateTimelineObject before the library's: the library's
// timeline comes wrapped, its renderer telling the splitter one error of
// the test's choice just before the render's completion.
#include "Cleavon/ILCleavon.h"
#include "CleavonTestSupport.h"

#include "Base/testing/TempDir.h"
#include "QltMediaObject/IQltTimeline.h"
#include "QltMediaObject/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace Varnis;

namespace {

std::atomic<std::uint32_t> g_error{0}; // told before the completion; 0 for none

// One of the library's objects wrapped: the wrapper's own count, the
// library's reference given back with the wrapper.
template <typename Interface>
class Wrapper : public Interface {
public:
    explicit Wrapper(Interface* real) : m_real(real) { }
    std::uint32_t AddRef() override { return ++m_count; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_count;
        if (left == 0) {
            m_real->Release();
            delete this;
        }
        return left;
    }

protected:
    Interface* m_real;

private:
    std::atomic<std::uint32_t> m_count{1};
};

class Renderer final : public Wrapper<IQltRenderer>, private IQltRenderNotify {
public:
    using Wrapper::Wrapper;
    std::uint32_t RenderToFile(const char16_t* path, IQltMediaObject* model, std::uint32_t reserved) override
    {
        return m_real->RenderToFile(path, model, reserved);
    }
    std::uint32_t RenderToFileWithParameters(const char16_t* path, std::uint32_t reserved,
                                             const QltRenderParameters* parameters, std::uint32_t flags) override
    {
        return m_real->RenderToFileWithParameters(path, reserved, parameters, flags);
    }
    std::uint32_t Start(IQltRenderNotify* notify, std::int32_t frames) override
    {
        m_notify = notify;
        return m_real->Start(this, frames);
    }
    std::uint32_t Cancel(std::uint32_t mode) override { return m_real->Cancel(mode); }

private:
    ~Renderer() override = default;
    void Progress(std::uint32_t kind, std::uint32_t value) override
    {
        if (kind == QLT_RENDER_COMPLETE && g_error.load() != 0) m_notify->Error(g_error.load());
        m_notify->Progress(kind, value);
    }
    std::uint32_t Error(std::uint32_t kind) override { return m_notify->Error(kind); }

    IQltRenderNotify* m_notify = nullptr;
};

class Timeline final : public Wrapper<IQltTimeline> {
public:
    using Wrapper::Wrapper;
    std::uint32_t AddGroup(IQltGroup* group, std::uint32_t reserved) override
    {
        return m_real->AddGroup(group, reserved);
    }
    IQltRenderer* GetRenderer() override
    {
        IQltRenderer* real = m_real->GetRenderer();
        return real ? new Renderer(real) : nullptr;
    }
    std::uint32_t GetGroup(std::uint32_t index, IQltGroup** group) override { return m_real->GetGroup(index, group); }
    IQltPreview* CreatePreview() override { return m_real->CreatePreview(); }

private:
    ~Timeline() override = default;
};

} // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t QltCreateTimelineObject(IQltTimeline** timeline)
{
    using Create = std::uint32_t (*)(IQltTimeline**);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "QltCreateTimelineObject"));
    if (!real) return 1;
    IQltTimeline* made = nullptr;
    const std::uint32_t status = real(&made);
    if (status != 0 || !made) return status != 0 ? status : 1;
    *timeline = new Timeline(made);
    return 0;
}

namespace {

using CleavonTest::FileAt;
using CleavonTest::Notice;
using CleavonTest::Recorder;

// Each error kind of the renderer ends the job with its code; kind 6, the
// render stopping by itself, is told as the source's end is (code 1).
TEST(CleavonRenderErrors, EachKindEndsTheJobWithItsCode)
{
    const std::string in = QltTest::Media::Get().Path("ntsc720.mpg");
    ASSERT_FALSE(in.empty());
    TestSupport::TempDir dir;
    const struct Case {
        std::uint32_t kind;
        Notice last; // the job's last notice
    } cases[] = {
        {0, {2, 100, 0}},
        {RENDER_ERROR_END, {3, 0, CLEAVON_RENDER_ENDED}},
        {RENDER_ERROR_MEMORY, {3, 0, CLEAVON_SETUP_ERROR}},
        {RENDER_ERROR_READFILE, {3, 0, CLEAVON_FILE_ERROR}},
        {RENDER_ERROR_WRITEFILE, {3, 0, CLEAVON_FILE_ERROR}},
        {RENDER_ERROR_DISKFULL, {3, 0, CLEAVON_DISK_FULL}},
        {RENDER_ERROR_ABORT, {3, 0, CLEAVON_RENDER_ENDED}},
        {7, {2, 100, 0}}, // no kind of the renderer's: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        g_error = c.kind;
        Recorder recorder;
        ILCleavon* splitter = CreateCleavon();
        splitter->AddObserver(&recorder);
        const std::string out = dir.path() + "/range.mpg";
        ASSERT_TRUE(splitter->Split(FileAt(in), false, 0, 9, FileAt(out)));
        splitter->WaitForFinish();
        splitter->Release();
        ASSERT_FALSE(recorder.notices.empty());
        EXPECT_EQ(recorder.notices.back(), c.last);
    }
    g_error = 0;
}

} // namespace
