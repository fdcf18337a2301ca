// The test programs feed damaged input on purpose: FFmpeg's complaints about
// it would bury the test output.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

class QuietLogs : public ::testing::Environment {
public:
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};

const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLogs);

} // namespace
