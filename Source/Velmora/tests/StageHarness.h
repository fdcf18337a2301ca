#pragma once
// Runs stages the way a method call does, against a working folder of the
// test's own, with a recording callback; and writes the folder's files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "MirelStager/RecordingMirelCall.h"
#include "Velmora/VobMessageRouter.h"
#include "Velmora/VobStageRunner.h"

namespace VelmoraTest {

class StageHarness {
public:
    StageHarness()
    {
        Velmora::SetCurrentVobCore(&state_);
        Velmora::SetUnattendedSink(&Unattended);
        Unattended({});
        unattended().clear();
    }
    ~StageHarness()
    {
        Velmora::SetCurrentVobCore(nullptr);
        Velmora::SetUnattendedSink(nullptr);
    }

    const std::string& Folder() const { return dir_.path(); }
    std::string Path(const std::string& relative) const { return dir_.path() + "/" + relative; }

    void Write(const std::string& relative, const std::string& content) const
    {
        const std::filesystem::path p = Path(relative);
        std::filesystem::create_directories(p.parent_path());
        TestSupport::WriteFile(p.string(), content);
    }
    std::string Read(const std::string& relative) const { return TestSupport::ReadFile(Path(relative)); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
    std::vector<std::string> Lines(const std::string& relative) const
    {
        std::vector<std::string> lines;
        std::string text = Read(relative);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The stage as its method runs it, with the folder as working path.
    HRESULT Run(const char* tag, Velmora::StageEntry entry)
    {
        const std::u16string path(dir_.path().begin(), dir_.path().end());
        Discaro::Com::Bstr b(path);
        return Velmora::RunMethod(state_, &call, tag, entry, b.Get());
    }
    // A piece of a stage, run in the working folder as a stage of its own.
    HRESULT RunBody(const std::function<void()>& body)
    {
        Body() = body;
        return Run("Test", &BodyEntry);
    }
    // The last text the callback printed.
    std::string LastPrint() const { return call.prints.empty() ? std::string() : call.prints.back(); }
    bool Printed(const std::string& text) const
    {
        for (const auto& p : call.prints)
            if (p.find(text) != std::string::npos) return true;
        return false;
    }

    static std::vector<std::string>& unattended()
    {
        static std::vector<std::string> texts;
        return texts;
    }

    RecordingMirelCall call;
    Velmora::VobCoreState state_;

private:
    static std::function<void()>& Body()
    {
        static std::function<void()> body;
        return body;
    }
    static int BodyEntry(int argc, char** argv)
    {
        Velmora::SetStageIdentity("test", argc > 1 ? argv[1] : ".");
        Body()();
        return 0;
    }
    static void Unattended(std::u16string_view text) { unattended().push_back(Discaro::Text::Utf16ToUtf8(text, U'?')); }
    TestSupport::TempDir dir_;
};

// Eight hexadecimal digits, as the working files write times and addresses.
inline std::string Hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

} // namespace VelmoraTest
