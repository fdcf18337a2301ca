#pragma once
// An upload by HTTP POST of a known length, written piece by piece. The
// request goes out with the first Write; the caller's writes feed its body
// while a sender thread of the layer carries the exchange, so a refusal
// (401, 403: HNC_ERR_AUTHENTICATION) ends the next Write. When passwords
// are set, a HEAD first obtains the Digest challenge, so that the POST goes
// out answered and its body is sent once.
#include "HncPasswordSetting.h"
#include "HncTypes.h"

#include <memory>

class TERVANEUPPC_API HncPOSTContents {
public:
    HncPOSTContents();
    virtual ~HncPOSTContents();
    HncPOSTContents(const HncPOSTContents&) = delete;
    HncPOSTContents& operator=(const HncPOSTContents&) = delete;

    hncStatus SetURL(const char16_t* url);
    hncStatus SetContentType(const char16_t* type);
    hncStatus SetContentLength(uint64_t length);
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);
    // Appends count bytes to the body. The write that completes the length
    // waits for the server's answer; its text goes to response (when given).
    hncStatus Write(const void* buffer, unsigned count, HncString* response);
    // Ends the upload: HNC_OK once the server accepted the whole body
    // (2xx); a body cut short of its length fails.
    hncStatus WriteEnd();

private:
    struct State;
    std::unique_ptr<State> state_;
};
