#pragma once
// The maker's two streaming extensions, over plain HTTP GET (wire forms
// fixed here, and served so by the test server):
//
// Film roll. The index file is a line stream, one scene per line,
//   NUMBER TAB TEXT TAB A TAB B TAB C TAB D LF   (TEXT in UTF-8)
// delivered to the Subscribe callback on a layer thread with status 0; the
// end of the stream gives HNC_FILMROLL_INDEX_END (77), a failure its status,
// an Unsubscribe nothing. The image stream is
// read with GetImageData. A seek position travels as the request header
// "X-AV-Seek-Position: A,B,C,D" of the next request.
//
// SENA (streaming event notification). A GET of the eventing URL answers
// 200 with the subscription id in "SID" and then a line stream,
//   TYPE TAB VALUE LF
// delivered with status 0; the server ending the stream gives
// HNC_SENA_STREAM_ENDED (53), a failure its status; Unsubscribe ends it
// without a callback.
#include "HncPasswordSetting.h"
#include "HncTypes.h"

#include <memory>

enum : hncStatus {
    HNC_SENA_STREAM_ENDED = 53,
    HNC_FILMROLL_INDEX_END = 77,
};

namespace Hnc {
class LineStream;
class HttpStream;
}

struct HncFilmRollIndex {
    int number;
    const char16_t* text;
    int values[4];
};

using HncFilmRollIndexCallback = void (*)(void* context, const HncFilmRollIndex* record, hncStatus status);

class TERVANEUPPC_API HncFilmRoll {
public:
    HncFilmRoll();
    virtual ~HncFilmRoll();
    HncFilmRoll(const HncFilmRoll&) = delete;
    HncFilmRoll& operator=(const HncFilmRoll&) = delete;

    hncStatus SetIndexFileURL(const char16_t* url);
    hncStatus SetFilmRollFileURL(const char16_t* url);
    hncStatus SeekByTime(unsigned a, unsigned b, unsigned c, unsigned d);
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);

    // Opens the index stream (HTTP 503: HNC_ERR_BUSY, worth another try).
    hncStatus Subscribe(HncFilmRollIndexCallback callback, void* context);
    hncStatus Unsubscribe();

    // Reads up to length bytes of the image stream (opened by the first
    // call); waitAll: until length bytes or the end. *received 0: the end.
    hncStatus GetImageData(void* buffer, unsigned length, int* received, int waitAll);
    hncStatus StopDataReception();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct HncSENANotification {
    int type;
    const char16_t* value;
};

using HncSENACallback = void (*)(void* context, const HncSENANotification* notification, hncStatus status);

class TERVANEUPPC_API HncSENA {
public:
    HncSENA();
    virtual ~HncSENA();
    HncSENA(const HncSENA&) = delete;
    HncSENA& operator=(const HncSENA&) = delete;

    hncStatus SetURL(const char16_t* url);
    hncStatus SetPasswordInfo(const HncPasswordSetting& passwords);
    hncStatus Subscribe(HncSENACallback callback, void* context, HncString* subscriptionId);
    hncStatus Unsubscribe();

private:
    struct State;
    std::unique_ptr<State> state_;
};
