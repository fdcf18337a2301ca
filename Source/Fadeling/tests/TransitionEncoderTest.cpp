// What the transition movie asks of its encoder: this program puts its own
// MpegVideoEncoderCreate before the library's, handing out the library's
// encoder wrapped in one that keeps what it was set up with and can tell
// the generator a stray end code 2 amid the frame requests.
#include "MovieFixture.h"

#include <dlfcn.h>

#include <mutex>
#include <tuple>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<EncoviaParameters> g_setups;
int g_strayAfter = -1; // frame requests before the stray end code 2, -1 for none
std::vector<int> g_strayAnswers;

class Wrapped final : public CEncovia {
public:
    explicit Wrapped(CEncovia* real) : m_real(real) { }

    void Destroy(int flags) override
    {
        m_real->Destroy(1);
        if (flags & 1) delete this;
    }
    int Setup(const EncoviaParameters* parameters, const char* outputPath, EncoviaCallback callback, void* context,
              int layout) override
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_setups.push_back(*parameters);
            m_strayAfter = g_strayAfter;
        }
        m_callback = callback;
        m_context = context;
        return m_real->Setup(parameters, outputPath, &Relay, this, layout);
    }
    int Start() override { return m_real->Start(); }

private:
    ~Wrapped() = default;

    static int Relay(int event, void* context, unsigned char* frame, unsigned char* abortFlag, unsigned char* lastFlag)
    {
        auto* self = static_cast<Wrapped*>(context);
        if (event == ENCOVIA_EVENT_FRAME && self->m_requests++ == self->m_strayAfter) {
            unsigned char abort = 0, last = 0;
            const int answer = self->m_callback(2, self->m_context, frame, &abort, &last);
            std::lock_guard<std::mutex> guard(g_lock);
            g_strayAnswers.push_back(answer);
        }
        return self->m_callback(event, self->m_context, frame, abortFlag, lastFlag);
    }

    CEncovia* m_real;
    EncoviaCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_strayAfter = -1;
    int m_requests = 0;
};

} // namespace

extern "C" ENCOVIA_API CEncovia* MpegVideoEncoderCreate()
{
    using Create = CEncovia* (*)();
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "MpegVideoEncoderCreate"));
    CEncovia* encoder = real ? real() : nullptr;
    return encoder ? new Wrapped(encoder) : nullptr;
}

namespace {

class TransitionEncoderTest : public FadelingTest::MovieFixture {
protected:
    void SetUp() override
    {
        MovieFixture::SetUp();
        std::lock_guard<std::mutex> guard(g_lock);
        g_setups.clear();
        g_strayAnswers.clear();
        g_strayAfter = -1;
    }
};

// Quality 1 is MPEG-2 at 3,670,000 bit/s; any other MPEG-1 at 1,151,929.
TEST_F(TransitionEncoderTest, QualityChoosesKindAndBitRate)
{
    struct Case {
        int quality;
        bool pal, wide;
        EncoviaParameters expected;
    } cases[] = {
        {1, false, false, {ENCOVIA_KIND_MPEG2, 3670000, 720, 480, ENCOVIA_SYSTEM_NTSC, ENCOVIA_ASPECT_4X3}},
        {1, true, true, {ENCOVIA_KIND_MPEG2, 3670000, 720, 576, ENCOVIA_SYSTEM_PAL, ENCOVIA_ASPECT_16X9}},
        {0, false, false, {ENCOVIA_KIND_MPEG1, 1151929, 720, 480, ENCOVIA_SYSTEM_NTSC, ENCOVIA_ASPECT_4X3}},
        {2, true, false, {ENCOVIA_KIND_MPEG1, 1151929, 720, 576, ENCOVIA_SYSTEM_PAL, ENCOVIA_ASPECT_4X3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + (c.pal ? " PAL" : " NTSC") + (c.wide ? " wide" : ""));
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_setups.clear();
        }
        EXPECT_TRUE(Generate(1000, 200, c.pal, dir / "q.m2v", "", "", c.quality, c.wide));
        std::lock_guard<std::mutex> guard(g_lock);
        ASSERT_EQ(1u, g_setups.size());
        // kind, bit rate, width, height, system, aspect
        const auto fields = [](const EncoviaParameters& e) {
            return std::tuple(e.streamKind, e.bitRate, e.width, e.height, e.videoSystem, e.aspect);
        };
        EXPECT_EQ(fields(c.expected), fields(g_setups.front()));
    }
}

// An end code 2 ends nothing: the run goes on to the same movie.
TEST_F(TransitionEncoderTest, EndCodeTwoIsIgnored)
{
    ASSERT_TRUE(Generate(1000, 400, true, dir / "plain.m2v"));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_strayAfter = 3;
    }
    ASSERT_TRUE(Generate(1000, 400, true, dir / "stray.m2v"));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(1u, g_strayAnswers.size());
    }
    EXPECT_EQ(TestSupport::ReadFile(dir / "plain.m2v"), TestSupport::ReadFile(dir / "stray.m2v"));
}

} // namespace
