#pragma once
// The workers a content object runs for its images and for its changes on
// the server (overwrite of an item's resource, update of one property,
// deletion): their threads, flags and the image block. A copy of an object
// starts idle and shares nothing; the holder, the last member of the
// object, stops the change workers (no callback) and waits for the image
// worker before the object's values go.
#include "HmTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CHmContentBaseObject;

// What HM_IMAGE_DATA::image points at: the bytes of the last image, owned
// by the object (freed by ClearBinaryImage, the next request and the
// object's end). A caller that keeps the image copies it.
class NESTORA_API HmImageBlock {
public:
    const unsigned char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }

    // Room for count more bytes after the first size ones (doubling, the
    // new room left as it is: it is read into at once); false without memory.
    bool Reserve(std::size_t size, std::size_t count);
    std::size_t Room(std::size_t size) const { return capacity_ - size; }
    unsigned char* At(std::size_t offset) { return data_.get() + offset; }
    void SetSize(std::size_t size) { size_ = size; }
    void Clear();

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The callback of a server-side change; the record comes by value.
using HmChangeNotifyFunc = void (*)(void* context, HM_PUT_OVERWRITE_CONTENT_RESULT result);

// The attributes of a resource that a translation search reported.
struct NESTORA_API HmResourceAttributes {
    bool hasAllowedOperation = false;
    HmWString allowedOperation;
    HmWString protection;
};

// An image larger than this ends its download with state 3: a server's
// bytes must not grow a block without end. Changeable for tests.
NESTORA_API void HmSetImageByteCap(std::size_t bytes);
NESTORA_API std::size_t HmImageByteCap();

class NESTORA_API CHmContentWorkers {
public:
    CHmContentWorkers() = default;
    CHmContentWorkers(const CHmContentWorkers&) { }
    CHmContentWorkers& operator=(const CHmContentWorkers&) { return *this; }
    ~CHmContentWorkers();

    struct Change {
        std::mutex lock; // start and cancel
        std::thread worker;
        std::atomic<bool> running{false};
        std::atomic<bool> cancel{false};
        std::atomic<bool> stop{false};
        // 0 go on, 18 cancelled, -1 stopped (no callback).
        int Poll() const { return stop ? -1 : cancel ? 18 : 0; }
        // Ends a running worker without its callback and waits for it.
        void StopAndWait();
    };
    Change overwrite;
    Change update;
    Change remove;
    Change put; // a container's upload

    std::mutex imageLock; // the block, for the whole download
    HmImageBlock image;
    std::mutex imageWorkerLock;
    std::thread imageWorker;
    std::atomic<bool> imageRunning{false};
};
