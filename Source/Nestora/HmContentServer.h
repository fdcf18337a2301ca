#pragma once
// What content objects ask of the media server they belong to. The media
// server object implements it; tests implement it with a recording server.
#include "HmTypes.h"

#include <string>

class HncAVTransport;
class HncConnectionManager;
class HncContentDirectory;
class CHmContentBaseObject;

class NESTORA_API IHmContentServer {
public:
    virtual ~IHmContentServer() = default;
    // 0 and a new proxy of the server's content directory (the caller
    // deletes it).
    virtual int GetNewContentDirectory(HncContentDirectory** out) = 0;
    virtual int GetRootContainer(CHmContentBaseObject** out) = 0;
    // 0 when the server holds a password for the object id.
    virtual int _GetPasswordByID(const char* id, std::string* password) = 0;
    // Hands a result to the caller on the server's notification thread.
    virtual int NotifyGetContentResult(HM_GETCONTENTS_RESULT_INFO* info) = 0;
    // Server events (content-directory variables; a streaming
    // subscription's notifications), handed over as the results are.
    virtual int NotifyGENAEvent(HM_SERVER_EVENT_INFO* info) = 0;
    virtual int NotifySENAEvent(HM_SERVER_EVENT_INFO* info) = 0;
    // Delivered at once on the calling thread.
    virtual int NotifyGetImageResult(HM_IMAGE_DATA* data) = 0;
    virtual int NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                                         HM_FILMROLLINDEX_INFO* info) = 0;
    virtual int NotifyFilmRollEvent(HM_GETFILMROLL_STATE state, CHmContentBaseObject* object,
                                    HM_FILMROLLIMAGE_INFO** images, int count) = 0;
    // The object was deleted on the server: out of its parent's list and
    // out of every search result.
    virtual int RemoveContent(CHmContentBaseObject* object) = 0;
    // New proxies of the services of the media renderer in the server's
    // device (the caller deletes them); 1 for a server without one.
    virtual int GetMediaRendererCMS(HncConnectionManager** out)
    {
        (void)out;
        return HM_FAILED;
    }
    virtual int GetMediaRendererAVT(HncAVTransport** out)
    {
        (void)out;
        return HM_FAILED;
    }
};
