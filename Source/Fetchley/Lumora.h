#pragma once
// The network-media client as the editing program sees it: the client
// manager, the objects of a server's tree (servers, containers, items, video
// items, film-roll entries), the visitor over that tree and the result record
// every request reports with. Objects handed out are copies the caller
// releases with Release; copies share their original's identity (GetOriginal).
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#define FETCHLEY_API __attribute__((visibility("default")))

class SKObserver;

namespace Varnis {

// A request's server or object is missing, or the media-server library cannot
// be bound. Default visibility, so that a catch in another module matches.
class FETCHLEY_API LumoraNetworkException : public std::runtime_error {
public:
    explicit LumoraNetworkException(const std::string& text) : std::runtime_error(text) { }
    LumoraNetworkException(const char* text) : std::runtime_error(text) { }
};

class ILLumoraObject;
class ILLumoraServer;
class ILLumoraContainer;
class ILLumoraItem;
class ILLumoraVideoItem;

class FETCHLEY_API ILLumoraObjectVisitor {
public:
    virtual void VisitServer(ILLumoraServer*) { }
    virtual void VisitContainer(ILLumoraContainer*) { }
    virtual void VisitItem(ILLumoraItem*) { }
    virtual void VisitVideoItem(ILLumoraVideoItem*) { }
    virtual ~ILLumoraObjectVisitor();
};

class FETCHLEY_API ILLumoraObject {
public:
    ILLumoraObject() = default;
    ILLumoraObject(const ILLumoraObject&) = default;
    ILLumoraObject& operator=(const ILLumoraObject&) = default;

    virtual void Release() = 0;
    virtual void Accept(ILLumoraObjectVisitor* visitor) = 0;
    virtual ILLumoraObject* GetParent() = 0;
    virtual bool IsUpdated() = 0;
    virtual void SetUpdated() = 0;
    virtual void ClearUpdated() = 0;
    virtual bool IsExpanded() = 0;
    virtual void SetExpanded() = 0;
    virtual void ClearExpanded() = 0;
    virtual const LString& GetTitle() = 0;
    virtual ILLumoraObject* GetOriginal() = 0;
    virtual int GetStatus() = 0;
    virtual int SetPassword(const LString& password) = 0;
    virtual const LString& GetPassword() = 0;

protected:
    virtual ~ILLumoraObject();
};

class FETCHLEY_API ILLumoraContainer : public virtual ILLumoraObject {
public:
    ILLumoraContainer() = default;
    ILLumoraContainer(const ILLumoraContainer&) = default;
    ILLumoraContainer& operator=(const ILLumoraContainer&) = default;

    virtual int GetContents() = 0;
    virtual int GetNumberOfChildren() = 0;
    virtual ILLumoraObject* GetChild(int index) = 0;
    virtual bool IsRootContainer() = 0;
    virtual bool IsTunerContainer() = 0;

protected:
    ~ILLumoraContainer() override;
};

class FETCHLEY_API ILLumoraItem : public virtual ILLumoraObject {
public:
    ILLumoraItem() = default;
    ILLumoraItem(const ILLumoraItem&) = default;
    ILLumoraItem& operator=(const ILLumoraItem&) = default;

    virtual int GetRecordingTime() = 0;
    virtual int GetDuration() = 0;
    virtual std::int64_t GetSize() = 0;
    virtual bool IsDownloadable() = 0;
    virtual bool Select() = 0;
    virtual bool IsSelected() = 0;
    virtual void ClearSelectFlag() = 0;
    virtual LFile* GetDownloadedFile(int* resourceIndex) = 0;
    virtual void ClearDownloadedFile() = 0;
    virtual int GetResourceIndex() = 0;
    virtual int Download(int resourceIndex) = 0;
    virtual bool IsDownloadingAllowed(int resourceIndex) = 0;
    virtual void SelectResource(int resourceIndex) = 0;
    virtual bool IsResourceSelected(int resourceIndex) = 0;

protected:
    ~ILLumoraItem() override;
};

class FETCHLEY_API ILLumoraFilmRollInfo {
public:
    virtual int GetTime() const = 0;
    virtual int GetFirstValue() const = 0;
    virtual int GetSecondValue() const = 0;
    virtual int GetThirdValue() const = 0;

protected:
    ~ILLumoraFilmRollInfo() = default;
};

class FETCHLEY_API ILLumoraVideoItem : public virtual ILLumoraItem {
public:
    ILLumoraVideoItem() = default;
    ILLumoraVideoItem(const ILLumoraVideoItem&) = default;
    ILLumoraVideoItem& operator=(const ILLumoraVideoItem&) = default;

    virtual int GetDvdSuitability(int videoSystem) = 0;
    virtual bool IsMpeg2() = 0;
    virtual bool IsMpeg2Ts() = 0;
    virtual int GetBitrate() = 0;
    virtual int GetMaxBitrate() = 0;
    virtual int GetGopSize() = 0;
    virtual int GetFrameRate() = 0;
    virtual int GetAspectRatio() = 0;
    virtual int GetCodec() = 0;
    virtual int GetRecordStatus() = 0;
    virtual bool HasFilmRollIndex() = 0;
    virtual int GetNumberOfFilmRollIndex() = 0;
    virtual ILLumoraFilmRollInfo* GetFilmRollIndex(int index) = 0;
    virtual int GetReserved() = 0;

protected:
    ~ILLumoraVideoItem() override;
};

class FETCHLEY_API ILLumoraServer : public virtual ILLumoraObject {
public:
    ILLumoraServer() = default;
    ILLumoraServer(const ILLumoraServer&) = default;
    ILLumoraServer& operator=(const ILLumoraServer&) = default;

    virtual int GetServerKind() = 0;
    virtual int GetRootContainerContents() = 0;
    virtual ILLumoraContainer* GetRootContainer() = 0;
    virtual bool IsLocalMachine() = 0;
    virtual bool IsReserved() = 0;
    virtual int GetProtocolVersion() = 0;
    virtual int DownloadSelected() = 0;
    virtual int Cancel() = 0;
    virtual void ClearSelectFlags() = 0;

protected:
    ~ILLumoraServer() override;
};

// Every event of the client. The object fields point to kept objects (valid
// while the manager and its servers live); the record itself lives only
// during the notification.
class FETCHLEY_API LLumoraClientResult : public LCommandResult {
public:
    LLumoraClientResult();
    ~LLumoraClientResult() override;
    std::int32_t eventId = 0;
    ILLumoraObject* target = nullptr;
    ILLumoraObject* current = nullptr;
    std::int32_t progress = 0;
    std::int32_t index = 0;
    std::int32_t count = 1;
    std::int32_t code = 0;
};

class FETCHLEY_API ILLumoraClientManager {
public:
    ILLumoraClientManager() = default;
    ILLumoraClientManager(const ILLumoraClientManager&) = default;
    ILLumoraClientManager& operator=(const ILLumoraClientManager&) = default;

    // Observers get every LLumoraClientResult as the update argument, on the
    // thread that produced it; they copy what they need and return.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void RemoveAllObservers() = 0;
    virtual int SearchServers(int timeoutMs) = 0;
    virtual ILLumoraServer* GetServer(ILLumoraObject* server) = 0;
    virtual int GetNumberOfServers() = 0;
    virtual ILLumoraServer* GetServerByIndex(int index) = 0;
    virtual bool UpdateServer(ILLumoraServer* server) = 0;
    virtual void Release();

protected:
    virtual ~ILLumoraClientManager();
};

// Null when memory runs out or the media-server library cannot be bound
// (another manager of this process holds it).
FETCHLEY_API ILLumoraClientManager* CreateLumoraClientManager();

} // namespace Varnis
