#pragma once
// Private: the messages of the link between a client and a local server.
// A frame is a 32-bit little-endian body length followed by the body; the
// body starts with the message type. All integers are little-endian.
//   Call    1: request u32, object u32, mode u8, flags u16, dispid i32,
//              iid 16 bytes, count u32, count values; request 0 is a
//              posted call, performed in turn and answered by nothing
//   Reply   2: request u32, hr i32, scode i32, one value
//   Release 3: object u32, count u32
// A value is its kind (u16) and: EMPTY/NULL nothing; I2, BOOL i16; I4,
// ERROR i32; BSTR a length u32 (units) and the UTF-16 units; UNKNOWN,
// DISPATCH an object u32 of the sender (0: null) and an iid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "Com/Guid.h"
#include "Com/Variant.h"

namespace Discaro::Com::Wire {

inline constexpr std::uint32_t kMaxBody = 16u << 20;
inline constexpr std::uint32_t kMaxValues = 64;

enum class Type : std::uint8_t { Call = 1, Reply = 2, Release = 3 };

enum class Mode : std::uint8_t {
    Method = 0, // a method of the interface: its own result comes back
    Invoke = 1, // IDispatch::Invoke: DISP_E_EXCEPTION with the code in scode
    QueryInterface = 2, // iid: the interface asked for
    GetClassObject = 3, // object 0 of a server; iid: the class id
    GetIDsOfNames = 4, // one BSTR name; the dispatch id comes back as I4
};

struct Value {
    VARTYPE vt = VT_EMPTY;
    std::int32_t number = 0; // I2, I4, BOOL, ERROR
    double real = 0; // R8
    std::u16string text; // BSTR
    bool nullText = false; // a null BSTR (read as empty everywhere)
    std::uint32_t object = 0; // UNKNOWN, DISPATCH
    IID iid{};
};

struct Message {
    Type type = Type::Call;
    std::uint32_t request = 0;
    std::uint32_t object = 0;
    Mode mode = Mode::Method;
    std::uint16_t flags = 0;
    std::int32_t dispid = 0;
    IID iid{};
    std::vector<Value> values; // Call: the arguments first first; Reply: the result
    HRESULT hr = S_OK;
    std::int32_t scode = 0;
    std::uint32_t count = 0; // Release
};

// The whole frame, length first.
std::vector<std::uint8_t> Encode(const Message& message);
// Reads one body (without the length). False for anything malformed: an
// unknown type, mode or kind, a short or overlong body, too many values.
bool Decode(const std::uint8_t* body, std::size_t size, Message& out);

} // namespace Discaro::Com::Wire
