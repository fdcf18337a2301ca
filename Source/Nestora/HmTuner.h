#pragma once
// Live television of the maker's servers: a tuner is a function container
// whose children are its channels; it plays through the media renderer of
// the same device (a ConnectionManager connection for its resource, the
// AVTransport tuned to its address, channels chosen by seeking) and passes
// the renderer's events on as server events.
#include "HmContentClasses.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class HncAVTransport;
class HncConnectionManager;
class HncContentDirectory;
struct hncNotifiedVariable;

class NESTORA_API IHmChannel {
public:
    virtual ~IHmChannel() = default;
    virtual int GetChannelNum(HmWString* out) = 0;
    virtual int GetChannelName(HmWString* out) = 0;
};

class NESTORA_API IHmTuner {
public:
    // Kinds of GetTunerType, by "av:broadcastSystem".
    enum { kTerrestrial = 0, kDigitalTerrestrial, kCS, kCS110, kBS, kBSDigital, kCATV, kExternalInput, kOther };

    virtual ~IHmTuner() = default;
    virtual int GetNumberOfPropertyByName(const char16_t* name, int* count) = 0;
    virtual int GetPropertyByNameAndIndex(const char16_t* name, int index, HmWString* value) = 0;
    virtual int GetTunerType(int* type) = 0;
    virtual int GetNumberOfChannels(int* count) = 0;
    virtual int GetChannelByIndex(int index, IHmChannel** channel) = 0;
    virtual int SetUseResourceIndex(int index) = 0;
    virtual int GetNumberOfConnectionAboutOneResourceURL(int index, int* count) = 0;
    virtual int Play() = 0;
    virtual int SelectChannel(IHmChannel* channel) = 0;
    virtual int GetSessionID(HmWString* id) = 0;
    virtual int GetConnectionID(int* id) = 0;
    virtual int Pause() = 0;
    virtual int Stop() = 0;
};

class NESTORA_API CHmChannel : public CHmContentItem, public IHmChannel {
public:
    CHmChannel();
    CHmChannel(const CHmChannel& other);
    CHmChannel& operator=(const CHmChannel& other);
    ~CHmChannel() override;
    int FillProperty(HncCDSBaseObject* source) override;
    int GetChannelNum(HmWString* out) override;
    int GetChannelName(HmWString* out) override;
};

// A copy starts stopped and owns no proxy of its source.
class NESTORA_API CHmTuner : public CHmContentContainer, public IHmTuner {
public:
    CHmTuner();
    CHmTuner(const CHmTuner& other);
    CHmTuner& operator=(const CHmTuner& other);
    ~CHmTuner() override;
    int FillProperty(HncCDSBaseObject* source) override;

    int GetNumberOfPropertyByName(const char16_t* name, int* count) override;
    int GetPropertyByNameAndIndex(const char16_t* name, int index, HmWString* value) override;
    int GetTunerType(int* type) override;
    int GetNumberOfChannels(int* count) override;
    // A null channel (and 0) for an index outside the list.
    int GetChannelByIndex(int index, IHmChannel** channel) override;
    int SetUseResourceIndex(int index) override;
    // The index is not used: the use-resource index is.
    int GetNumberOfConnectionAboutOneResourceURL(int index, int* count) override;
    // 0; 9 for an unreachable or busy renderer, 18 when it offers no
    // connection for this tuner, 19/20 when it refuses one, else 1. A
    // failing Play leaves the tuner stopped.
    int Play() override;
    int SelectChannel(IHmChannel* channel) override;
    int GetSessionID(HmWString* id) override;
    int GetConnectionID(int* id) override;
    int Pause() override;
    int Stop() override;

    // The channels, browsed once by the server's live preparation.
    int PrepareChannel(HncContentDirectory* proxy);

    // The first entry of a comma-separated protocolInfo list that is the
    // renderer's tuner input for this func-id token; 1 when none is.
    static int RetrieveValidMediaRendererProtocolInfo(const char16_t* list, const char16_t* funcId, HmWString* entry);
    // The "&" piece of an additional-info field that begins "func-id=".
    static int _GetFuncIdFromAdditionalInfoOfProtocolInfo(const char16_t* additionalInfo, HmWString* funcId);
    static void CallbackCMGENAEvent(void* tuner, const hncNotifiedVariable* variable, unsigned count,
                                    unsigned long sequence);
    static void CallbackAVTGENAEvent(void* tuner, const hncNotifiedVariable* variable, unsigned count,
                                     unsigned long sequence);

private:
    int FuncIdToken(HmWString* token);
    int PlaySteps();
    void _CallbackCMGENAEvent(const hncNotifiedVariable* variable);
    void _CallbackAVTGENAEvent(const hncNotifiedVariable* variable);
    void Deliver(int kind, const char16_t* value);

    int useResourceIndex_ = 0;
    HmWString sessionId_;
    std::atomic<int> instanceId_{0};
    std::unique_ptr<HncAVTransport> avt_;
    std::unique_ptr<HncConnectionManager> cms_;
    int connectionId_ = -1;
};
