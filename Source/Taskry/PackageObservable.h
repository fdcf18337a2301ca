#pragma once
// A package's observable: its exported observer list (Observable, an
// SKObservable the observers recognise the package by) with the
// ILCommandObservable face its commands report through. Long work reports
// from several threads at once, so Broadcast marks and delivers as one step,
// one report at a time.
#include <mutex>

#include "ILCommandObservable.h"

template <class Observable>
class PackageObservable : public Observable, public ILCommandObservable {
public:
    void notifyObservers(void* result) override { Observable::notifyObservers(result); }
    void setChanged() override { Observable::setChanged(); }
    void Broadcast(void* result)
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        Observable::setChanged();
        Observable::notifyObservers(result);
    }

private:
    std::recursive_mutex m_sending;
};
