#pragma once
// The working files the build steps write: opened for writing, closed on
// every path, a failed open an exception naming the file.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace BuildSteps {

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using StepFile = std::unique_ptr<std::FILE, FileCloser>;

inline StepFile CreateStepFile(const std::string& path)
{
    StepFile f(std::fopen(path.c_str(), "w"));
    if (!f) throw std::runtime_error("Cannot create file " + path);
    return f;
}

} // namespace BuildSteps
