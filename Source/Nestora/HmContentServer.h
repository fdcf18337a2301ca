#pragma once
// What content objects ask of the media server they belong to. The media
// server object implements it; tests implement it with a recording server.
#include "HmTypes.h"

#include <string>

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
};
