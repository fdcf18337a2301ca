#pragma once
// A resource read over HTTP GET on the calling thread, in pieces.
#include "HncPasswordSetting.h"
#include "HncTypes.h"

#include <memory>

namespace Hnc {
class HttpStream;
}

class TERVANEUPPC_API HncLocalPlayback {
public:
    // A read that receives nothing for this long fails with HNC_ERR_TIMEOUT.
    static constexpr unsigned kStallSeconds = 5;

    HncLocalPlayback();
    virtual ~HncLocalPlayback();
    HncLocalPlayback(const HncLocalPlayback&) = delete;
    HncLocalPlayback& operator=(const HncLocalPlayback&) = delete;

    hncStatus SetURL(const char16_t* url);
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);
    // Sends the request; HNC_OK once the server answered 200 or 206.
    hncStatus Play();
    // Up to size bytes into buffer; *count 0 at the end of the resource.
    // The stall guard is kStallSeconds whatever timeoutSeconds (non-zero) says.
    hncStatus Read(char* buffer, unsigned size, int* count, unsigned timeoutSeconds);
    hncStatus Stop();

private:
    std::string url_;
    std::unique_ptr<HncPasswordSetting> passwords_;
    std::unique_ptr<Hnc::HttpStream> stream_;
};
