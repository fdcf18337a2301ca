/*
 * Plays a stored URL as one pulled HTTP stream: Play opens it with the copied passwords, Read
 * takes the next bytes, and Stop drops it but keeps the URL, so Play can start over.
 */
#include "HncLocalPlayback.h"

#include "HncInternal.h"

// Defined here, where HttpStream is complete, because the header only forward-declares the type
// its unique_ptr deletes.
HncLocalPlayback::HncLocalPlayback() = default;
HncLocalPlayback::~HncLocalPlayback() = default;

hncStatus HncLocalPlayback::SetURL(const char16_t* url)
{
    if (!url || !*url) return HNC_ERR_FAILED;
    url_ = Hnc::ToUtf8(url);
    return HNC_OK;
}

hncStatus HncLocalPlayback::SetPasswordInfo(const HncPasswordSetting& passwords)
{
    passwords_ = std::make_unique<HncPasswordSetting>(passwords);
    return HNC_OK;
}

hncStatus HncLocalPlayback::Play()
{
    if (url_.empty()) return HNC_ERR_FAILED;
    stream_ = std::make_unique<Hnc::HttpStream>();
    Hnc::HttpRequest request;
    request.url = url_;
    request.passwords = passwords_.get();
    request.timeout = std::chrono::seconds(kStallSeconds);
    unsigned httpStatus = 0;
    hncStatus status = stream_->Open(request, &httpStatus);
    if (status == HNC_OK && httpStatus != 200 && httpStatus != 206) status = HncStatusFromHttpStatus(httpStatus);
    // A refused answer, such as 404, leaves no stream, so Read fails until a later Play succeeds.
    if (status != HNC_OK) stream_.reset();
    return status;
}

hncStatus HncLocalPlayback::Read(char* buffer, unsigned size, int* count, unsigned timeoutSeconds)
{
    if (!stream_ || !buffer || !count || timeoutSeconds == 0) return HNC_ERR_FAILED;
    std::size_t got = 0;
    hncStatus status = stream_->Read(buffer, size, &got);
    if (status != HNC_OK) return status;
    *count = static_cast<int>(got);
    return HNC_OK;
}

hncStatus HncLocalPlayback::Stop()
{
    stream_.reset();
    return HNC_OK;
}
