#pragma once

// Listener list of the edit context. UI thread only: inform() calls every listener
// synchronously, in registration order.

#include "core/base/KvInfoListener.h"

#include <algorithm>
#include <vector>

template <typename Listener> class KvInformerBase
{
public:
    virtual ~KvInformerBase() = default;
    /// Appends; a listener added twice is told twice.
    virtual void addListener(Listener* listener) { listeners.push_back(listener); }
    /// Removes the first entry equal to listener, keeping the order of the rest.
    virtual void removeListener(Listener* listener)
    {
        auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (it != listeners.end()) listeners.erase(it);
    }
    virtual bool hasListener(Listener* listener) const
    {
        return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
    }

protected:
    std::vector<Listener*> listeners;
};

class KvInformManager : public KvInformerBase<KvInfoListener>
{
public:
    virtual void inform(int message, void* value) = 0;
};
