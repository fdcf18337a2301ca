#pragma once
// The start every benchmark program makes: its command line checked before
// it makes a file, starts a command or takes a second, and the folder it
// works in removed when it ends or is stopped. A benchmark started by
// mistake ("--help", a misspelt option) must not run for minutes and leave
// gigabytes behind.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "Base/ProgramUsage.h"
#include "Base/testing/InterruptCleanup.h"

namespace TestSupport {

// "--help" or "-h" anywhere: the usage on standard output, 0; an argument
// that looks like an option and is none of options (an option ending in '*'
// names those that begin so): the usage on standard error, 2; else -1, and
// main goes on. Option values are the benchmark's own to read.
inline int BenchArguments(int argc, char** argv, const char* usage, std::initializer_list<const char*> options = {})
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Discaro::ProgramUsage::Help(usage);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' || argv[i][1] == '\0') continue;
        bool known = false;
        for (const char* option : options) {
            const std::size_t length = std::strlen(option);
            known = known ||
                (length > 0 && option[length - 1] == '*' ? std::strncmp(argv[i], option, length - 1) == 0
                                                         : std::strcmp(argv[i], option) == 0);
        }
        if (!known) return Discaro::ProgramUsage::Wrong(usage);
    }
    return -1;
}

// A new folder of the run, "<name>-XXXXXX" in parent (default: the
// temporary folder, $TMPDIR, else /tmp), removed when the object goes and
// when the program is stopped by SIGINT, SIGTERM or SIGHUP. Empty path when
// it cannot be made.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& name, std::string parent = {})
    {
        const char* tmp = ::getenv("TMPDIR");
        if (parent.empty()) parent = tmp && *tmp ? tmp : "/tmp";
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
        std::string pattern = parent + "/" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        m_path = pattern;
        RemoveOnInterrupt(m_path);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace TestSupport
