/*
 * Gives a test a uniquely named folder under the system's temporary directory and deletes it with
 * its contents when the object goes out of scope.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "discaro-reg-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        // Owner rights come back first, or a folder a test made read-only could not be emptied.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
