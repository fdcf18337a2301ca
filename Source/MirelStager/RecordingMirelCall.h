/*
 * Lets a test look at what was sent through IMirelCall and steer the answers. Error, Print and
 * Status append converted text to public vectors in call order, set_Stop and get_Stop share
 * stopFlag, and the remaining notifications succeed without leaving a trace. The vectors and
 * stopQueries have no lock, unlike the atomic reference count, so a test reads them once no other
 * thread is calling in.
 */
#pragma once
// A test double of the build's callback: it records every call as UTF-8
// text and answers get_Stop with a flag the test sets. Reference counted;
// tests create it on the stack and hand it out without giving it away.
#include <atomic>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "MirelCall.h"

class RecordingMirelCall : public IMirelCall {
public:
    struct ErrorCall {
        int level;
        std::string text;
    };

    std::vector<std::string> prints;
    std::vector<std::string> statuses;
    std::vector<ErrorCall> errors;
    VARIANT_BOOL stopFlag = VARIANT_FALSE;
    HRESULT stopResult = S_OK;
    int stopQueries = 0;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMirelCall) {
            *out = static_cast<IMirelCall*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Deletes nothing at zero. References starts at 1, so a test can see whether the callers gave
    // back what they took.
    ULONG Release() override { return --refs_; }
    ULONG References() const { return refs_.load(); }

    HRESULT Error(INT level, BSTR text) override
    {
        errors.push_back({level, Utf8(text)});
        return S_OK;
    }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override
    {
        prints.push_back(Utf8(text));
        return S_OK;
    }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL flag) override
    {
        stopFlag = flag;
        return S_OK;
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        ++stopQueries;
        // The flag is filled in even when stopResult is a failure, so the two can be set to
        // disagree.
        if (flag) *flag = stopFlag;
        return stopResult;
    }
    HRESULT Status(BSTR text) override
    {
        statuses.push_back(Utf8(text));
        return S_OK;
    }
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

    static std::string Utf8(BSTR text) { return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'\uFFFD'); }

private:
    std::atomic<ULONG> refs_{1};
};
