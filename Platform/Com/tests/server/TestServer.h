#pragma once
// The test server's ids and its dual interface, shared by the module and
// the tests that load it.
#include "Com/Dispatch.h"

namespace ComTest {

inline constexpr CLSID CLSID_TestServer = Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7F01");
inline constexpr IID IID_ITestServer = Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7F02");
inline constexpr CATID CATID_TestPlugins = Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7F03");
inline constexpr GUID LIBID_TestServer = Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7F04");

inline constexpr const char16_t* TEST_PROGID = u"Discaro.ComTest.1";
inline constexpr const char16_t* TEST_VI_PROGID = u"Discaro.ComTest";

struct DISCARO_COM_INTERFACE ITestServer : IDispatch {
    // text + ":" + count, then "/" + suffix when a suffix is given.
    virtual HRESULT Describe(BSTR text, LONG count, VARIANT suffix, BSTR* result) = 0;
    // Objects of the server alive in the process.
    virtual LONG LiveObjects() = 0;
};

} // namespace ComTest
