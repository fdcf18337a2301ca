/*
 * Turns UTF-16 text into bytes and back, writes input files for the tests, and plays the callback
 * that a server reports to. Utf16Bytes and FromUtf16Bytes undo each other for whole units, so a
 * test can state the contents of a file as text. RecordingCall keeps text and stop calls in
 * arrival order in one list and progress values in another. A test reads the lists after the run,
 * or picks one kind of call out with Texts.
 */
#pragma once
// Small helpers of the bit generator's tests: UTF-16LE text files, folders,
// and a callback that records what it receives.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/MirelCall.h"

namespace VobsmithTest {

// The low byte comes first and no byte-order mark is added: U+00FC gives the bytes FC 00.
inline std::string Utf16Bytes(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The casts to unsigned char keep a byte such as FC from widening with its sign where char is
// signed. An odd last byte is dropped.
inline std::u16string FromUtf16Bytes(const std::string& bytes)
{
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

inline std::string Put(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return TestSupport::WriteFile(path, content);
}

class RecordingCall : public IMirelCall {
public:
    struct Call {
        std::string method;
        std::string text;
    };
    std::vector<Call> calls;
    std::vector<int> progress;
    VARIANT_BOOL stop = VARIANT_FALSE;
    // Once true it stays true, even if a later set_Stop passes VARIANT_FALSE. set_Stop does not
    // touch stop, the value get_Stop answers with.
    bool stopSet = false;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IMirelCall) ? static_cast<IMirelCall*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // The counts are fixed and Release frees nothing: the test owns the object and must keep it
    // alive while it is in use.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Error(INT level, BSTR text) override { return Add(level == 0 ? "Error0" : "Error1", text); }
    HRESULT Progress(INT value) override
    {
        progress.push_back(value);
        return S_OK;
    }
    HRESULT Print(BSTR text) override { return Add("Print", text); }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL flag) override
    {
        stopSet = stopSet || flag == VARIANT_TRUE;
        calls.push_back({"set_Stop", flag == VARIANT_TRUE ? "true" : "false"});
        return S_OK;
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        if (flag) *flag = stop;
        return S_OK;
    }
    HRESULT Status(BSTR text) override { return Add("Status", text); }
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

    std::vector<std::string> Texts(const std::string& method) const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (c.method == method) out.push_back(c.text);
        return out;
    }

private:
    HRESULT Add(const char* method, BSTR text)
    {
        calls.push_back({method, Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?')});
        return S_OK;
    }
};

} // namespace VobsmithTest
