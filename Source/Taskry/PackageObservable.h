#pragma once
// A package's observable: its exported observer list (Observable, an
// SKObservable the observers recognise the package by) with the
// ILCommandObservable face its commands report through. Long work reports
// from several threads at once (a command's caller, the package's own
// threads), so every report marks and delivers as one step under one lock,
// one report at a time: a mark of one thread is never taken by another
// thread's delivery, and the list never changes under a delivery of another
// thread.
#include <mutex>

#include "ILCommandObservable.h"

template <class Observable>
class PackageObservable : public Observable, public ILCommandObservable {
public:
    void notifyObservers(void* result) override { Broadcast(result); }
    void setChanged() override
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::setChanged();
    }
    void Broadcast(void* result)
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::setChanged();
        Observable::notifyObservers(result);
    }
    void addObserver(SKObserver* o) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::addObserver(o);
    }
    void deleteObserver(SKObserver* o) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::deleteObserver(o);
    }
    void deleteObservers() override
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::deleteObservers();
    }

private:
    std::recursive_mutex m_sending;
};
