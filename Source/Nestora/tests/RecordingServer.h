/*
 * Keeps a copy of each result and event that content objects deliver, so that a test can wait for
 * them and compare. Deliveries may come from other threads: each is stored under one mutex, and a
 * condition variable then wakes the waiting test. A test attaches the server to an object, starts
 * the work and calls one of the Wait methods. These also return after their time-out, so the
 * answer has to be checked. The server must outlive the objects attached to it.
 */
#pragma once
// A media server for the content objects' tests: hands out proxies of one
// discovered device, holds passwords, owns a root container and records the
// results it is asked to deliver.
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmContentServer.h"

#include "Tervaneuppc/HncContentDirectory.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RecordingServer : public IHmContentServer {
public:
    // Without a UDN the server still takes events, but it refuses to hand out directories.
    explicit RecordingServer(std::u16string udn = u"") : udn_(std::move(udn)) { root_.SetAttributeByName(u"@id", u"0", 0); }

    int GetNewContentDirectory(HncContentDirectory** out) override
    {
        std::lock_guard lock(lock_);
        // Counted before the check, so refused requests are included in Directories().
        ++directories;
        if (udn_.empty()) return HM_FAILED;
        *out = new HncContentDirectory(udn_.c_str(), u"");
        return HM_OK;
    }
    int GetRootContainer(CHmContentBaseObject** out) override
    {
        *out = &root_;
        return HM_OK;
    }
    int _GetPasswordByID(const char* id, std::string* password) override
    {
        std::lock_guard lock(lock_);
        auto it = passwords.find(id);
        // An unknown id leaves the caller's password as it was.
        if (it == passwords.end()) return HM_FAILED;
        *password = it->second;
        return HM_OK;
    }
    int NotifyGetContentResult(HM_GETCONTENTS_RESULT_INFO* info) override
    {
        std::lock_guard lock(lock_);
        results.push_back(*info);
        changed_.notify_all();
        return HM_OK;
    }

    // Both kinds of event go into one list in order of arrival, so a test cannot tell from it
    // which way an event came.
    int NotifyGENAEvent(HM_SERVER_EVENT_INFO* info) override { return Record(info); }
    int NotifySENAEvent(HM_SERVER_EVENT_INFO* info) override { return Record(info); }
    // Image and film-roll notifications are accepted and dropped, so there is nothing to wait for
    // here.
    int NotifyGetImageResult(HM_IMAGE_DATA*) override { return HM_OK; }
    int NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE, CHmContentBaseObject*, HM_FILMROLLINDEX_INFO*) override
    {
        return HM_OK;
    }
    int NotifyFilmRollEvent(HM_GETFILMROLL_STATE, CHmContentBaseObject*, HM_FILMROLLIMAGE_INFO**, int) override
    {
        return HM_OK;
    }
    int RemoveContent(CHmContentBaseObject* object) override { return root_.RemoveContent(object); }

    // Waits for the n-th result (1-based).
    bool WaitForResults(std::size_t n, int seconds = 10)
    {
        std::unique_lock lock(lock_);
        // The condition is checked before waiting as well, so results that came earlier are not
        // missed.
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return results.size() >= n; });
    }
    // The events as "KIND VALUE" once there are n of them (fewer after the
    // time-out).
    std::vector<std::string> WaitForEvents(std::size_t n, int seconds = 10)
    {
        std::unique_lock lock(lock_);
        // The outcome is ignored on purpose: after a time-out the caller gets the events so far.
        // It can also get more than n, as the whole list is returned.
        changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return events.size() >= n; });
        std::vector<std::string> seen;
        for (const HM_SERVER_EVENT_INFO& event : events) {
            std::string value;
            for (const char16_t* c = event.value.c_str(); *c; ++c) value += static_cast<char>(*c);
            seen.push_back(std::to_string(event.kind) + " " + value);
        }
        return seen;
    }
    // Returns a copy, because a later delivery may move the vector's elements. An index past the
    // end throws.
    HM_GETCONTENTS_RESULT_INFO Result(std::size_t i)
    {
        std::lock_guard lock(lock_);
        return results.at(i);
    }
    int Directories()
    {
        std::lock_guard lock(lock_);
        return directories;
    }
    CHmRootContainer* Root() { return &root_; }

    // Open to the tests without the lock, so fill it before any work starts that may look up a
    // password.
    std::map<std::string, std::string> passwords;

    // Also unlocked when read directly; WaitForEvents is the way to read it while events may still
    // arrive.
    std::vector<HM_SERVER_EVENT_INFO> events;

private:
    int Record(HM_SERVER_EVENT_INFO* info)
    {
        std::lock_guard lock(lock_);
        events.push_back(*info);
        changed_.notify_all();
        return HM_OK;
    }

    // Guards the results, the events and the directory count.
    std::mutex lock_;
    std::condition_variable changed_;
    std::u16string udn_;
    CHmRootContainer root_;
    std::vector<HM_GETCONTENTS_RESULT_INFO> results;
    int directories = 0;
};
