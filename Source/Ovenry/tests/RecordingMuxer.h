/*
 * Stands in for the multiplexer and keeps a transcript of what it is told. The implemented setters
 * and MuxDVD turn their arguments into text and hand it to one private function, which records the
 * line and then throws, fails or succeeds. Script joins the lines so that a test can compare a
 * whole walk with one string. The switches for failing and throwing have to be set before the walk
 * they should affect. Apart from the COM identity and reference counting methods, the rest of the
 * interface records nothing and returns E_NOTIMPL.
 */
#pragma once
// A multiplexer double: every setter call becomes one line of text
// ("SetHex 0011", "SetArraySize 18 1", "SetHint 3", "SetText name",
// "SetCmd <id of the CMD element>", "MuxDVD folder"). A test can make one
// call fail (by its line) or throw.
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/OrbisantReport.h"
#include "Xml/XmlNode.h"

class RecordingMuxer : public Orbisant::IDVDMuxer {
public:
    std::vector<std::string> calls;
    // Matched as a prefix: "SetHex" hits "SetHex 0011" but not "SetUnresolvedHex 0011", while
    // "SetArraySize 1" also hits "SetArraySize 12 1". Empty switches it off.
    std::string failOn; // a call whose line starts with this fails with E_FAIL
    std::string throwOn; // ... or throws
    HRESULT muxResult = S_OK;

    std::string Script() const
    {
        std::string s;
        for (const std::string& c : calls) s += c + "\n";
        return s;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Orbisant::IID_IDVDMuxer) {
            *out = static_cast<Orbisant::IDVDMuxer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes, so a test can keep the object on its stack.
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT SetHex(BSTR hex) override { return Call("SetHex " + Text(hex)); }
    HRESULT SetUnresolvedHex(BSTR hex) override { return Call("SetUnresolvedHex " + Text(hex)); }
    HRESULT SetText(BSTR text) override { return Call("SetText " + Text(text)); }
    HRESULT SetArraySize(Orbisant::DVDFieldId id, int length) override
    {
        return Call("SetArraySize " + std::to_string(static_cast<int>(id)) + " " + std::to_string(length));
    }
    HRESULT SetExists(Orbisant::DVDFieldId) override { return E_NOTIMPL; }
    HRESULT SetHint(int hint) override { return Call("SetHint " + std::to_string(hint)); }
    HRESULT MuxDVD(BSTR folder) override
    {
        // A failure asked for through failOn wins; muxResult counts only when the recorded call
        // succeeded.
        const HRESULT hr = Call("MuxDVD " + Text(folder));
        return FAILED(hr) ? hr : muxResult;
    }
    HRESULT SetCmd(Orbisant::IXMLDOMNode* command) override
    {
        std::string id;
        if (command != nullptr) command->Attribute("id", id);
        return Call("SetCmd " + (command != nullptr ? command->Name() + " " + id : std::string("null")));
    }
    HRESULT InitialiseCompileSPU() override { return E_NOTIMPL; }
    HRESULT InitialiseCompileHLI() override { return E_NOTIMPL; }
    HRESULT InitialiseCompileDVD() override { return E_NOTIMPL; }
    HRESULT EncodeSPU(unsigned char*, int, int*) override { return E_NOTIMPL; }
    HRESULT EncodeHLI(int, unsigned char*, int, int*) override { return E_NOTIMPL; }
    HRESULT GetSpuEndTime(int*) override { return E_NOTIMPL; }
    HRESULT CompileCommand(Orbisant::IXMLDOMNode*, unsigned char*, int, int*) override { return E_NOTIMPL; }

    // Starts at one for the owning test, so a user that releases every reference it took brings it
    // back to 1.
    ULONG refs = 1;

private:
    static std::string Text(BSTR b)
    {
        // Keeps a null string apart from an empty one, which leaves the call name and a trailing
        // space, as in "SetHex ".
        return b == nullptr ? std::string("(null)") : Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(b), U'\uFFFD');
    }
    HRESULT Call(const std::string& line)
    {
        // Recorded before the switches are looked at, so the call that throws or fails still
        // appears in the script.
        calls.push_back(line);
        if (!throwOn.empty() && line.rfind(throwOn, 0) == 0) throw std::runtime_error("muxer threw");
        if (!failOn.empty() && line.rfind(failOn, 0) == 0) return E_FAIL;
        return S_OK;
    }
};
