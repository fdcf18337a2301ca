#pragma once
// Observers of the packages that convert, encode and build between the end
// of the capture and the finished disc image: each turns its package's
// results (on the package's thread) into translate events, carrying a copy
// of its own task index, and publishes them through its handler.
#include <cstdint>
#include <mutex>

#include "Pfsrc/SKObservable.h"
#include "TaskIndex.h"

namespace Quickora {

class EventHandler;

class PackageObserver : public SKSafeObserver {
public:
    explicit PackageObserver(EventHandler& owner) : m_owner(owner) { }

    // The task index has a lock of its own, never held while publishing: the
    // event thread sets it while a package thread may be waiting, under the
    // observer's monitor, for room in the event queue.
    void SetTask(const TaskIndex& task);
    TaskIndex GetTask() const;

protected:
    void SetTaskIndex(std::uint32_t index);
    void IncrementTask();
    // An EventTranslate with a copy of the task index, published.
    void PublishEvent(std::int32_t eventId, std::int32_t value, std::int32_t errorCode = 0);

private:
    EventHandler& m_owner;
    mutable std::mutex m_taskLock;
    TaskIndex m_taskIndex;
};

// The movie package's background conversion of the cuts (command 14):
// 2001 while conversions run, 2002 when the last counted one ends, 2003
// with error 17 (failed) or 32 (camcorder disconnected).
class CutlaneObserver : public PackageObserver {
public:
    using PackageObserver::PackageObserver;
    void update(SKObservable* source, void* argument) override;
    void SetTaskTotal(std::uint32_t n);
};

// The producer: DVDML document (7), slide show (8), motion menus (22).
class AuthorlyObserver : public PackageObserver {
public:
    using PackageObserver::PackageObserver;
    void update(SKObservable* source, void* argument) override;
};

// The DVDML multiplexer's build steps: 2500 to 2512 for an image (six
// tasks), 2600 and 2601 for a preview (one).
class OvenryObserver : public PackageObserver {
public:
    using PackageObserver::PackageObserver;
    void update(SKObservable* source, void* argument) override;
};

// The still package's MPEG encoding of the still list (command 12).
class PhotarchObserver : public PackageObserver {
public:
    using PackageObserver::PackageObserver;
    void update(SKObservable* source, void* argument) override;
};

} // namespace Quickora
