#pragma once
// For every test program: a fresh folder per test, removed afterwards with
// everything in it; whole files written, read and counted; permission bits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace TestSupport {

class TempDir {
public:
    // Public: directly under /tmp, so that an unprivileged child can reach it
    // whatever private temporary folder the test program was given.
    enum Where { Private, Public };
    explicit TempDir(Where where = Private)
    {
        const std::filesystem::path base =
            where == Public ? std::filesystem::path("/tmp") : std::filesystem::temp_directory_path();
        std::string pattern = (base / "discaro-test-XXXXXX").string();
        // Without its folder a test would write wherever "/name" leads.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Give back the bits a test took away from its folders, so everything
        // can go. Only folders: removing a file needs no bits of its own, and
        // a file may be a hard link to media the run shares, whose mode tests
        // beside this one compare.
        ::chmod(path_.c_str(), 0755);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink() && it->is_directory()) ::chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The permission bits of what path leads to; 0 when there is nothing.
inline mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A copy of a program of the build, alone in root/bin: it finds the
// build's libraries one folder up as it would installed, and nothing the
// build keeps beside its programs (resource modules, plug-ins).
inline std::string LoneCopy(const std::string& program, const std::string& root)
{
    const std::filesystem::path built(program);
    const std::filesystem::path bin = std::filesystem::path(root) / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directory_symlink(built.parent_path().parent_path() / "lib",
                                              std::filesystem::path(root) / "lib");
    std::filesystem::copy_file(built, bin / built.filename());
    return (bin / built.filename()).string();
}

inline std::size_t EntriesIn(const std::string& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

} // namespace TestSupport
