#pragma once
// Test media made once per test run and shared by every test process of it.
// CTest starts each test case as a process of its own, so a fixture kept in
// a static would be made again for every case; this one lives in the run's
// temporary folder (the Makefile gives each run a fresh one), is made by the
// first process that asks, under a lock, and is only used once complete.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace TestSupport {

// The folder of fixture |name|, made by |make| (which fills the folder it is
// given and returns false on failure) unless an earlier process of the run
// made it. Returns an empty string when the fixture cannot be made.
inline std::string RunFixture(const std::string& name, const std::function<bool(const std::string&)>& make)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::temp_directory_path() / "discaro-run-fixtures";
    fs::create_directories(root, ec);
    const fs::path folder = root / name;
    const fs::path done = root / (name + ".done");
    const std::string lockPath = (root / (name + ".lock")).string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return {};
    ::flock(lock, LOCK_EX);
    std::string result;
    if (fs::exists(done, ec)) {
        result = folder.string();
    } else {
        // A process that died half-way left a folder no one may trust.
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        if (!ec && make(folder.string())) {
            const int marker = ::open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (marker >= 0) {
                ::close(marker);
                result = folder.string();
            }
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return result;
}

} // namespace TestSupport
