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

// Fills folder with the files of a run fixture, hard-linked (copied where a
// link cannot be made), so that a process may add files of its own beside
// them without touching the fixture; it must not write into the linked ones.
// False when a file could not be had.
inline bool LinkRunFixture(const std::string& fixture, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    for (auto it = fs::recursive_directory_iterator(fixture, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path to = fs::path(folder) / fs::relative(it->path(), fixture);
        std::error_code made;
        if (it->is_directory()) {
            fs::create_directories(to, made);
        } else {
            fs::create_hard_link(it->path(), to, made);
            if (made) {
                made.clear();
                fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, made);
            }
        }
        if (made) return false;
    }
    return !ec;
}

} // namespace TestSupport
