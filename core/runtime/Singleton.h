// Base of the core's lazily created, process-wide services.
#pragma once

#include <atomic>

#include "runtime/SingletonLifetime.h"

template <typename T>
class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
    virtual ~Singleton() { sLive.store(nullptr, std::memory_order_release); }

    // Constructs the instance on the first call; concurrent first calls wait for that one.
    static T& GetInstance() {
        static T instance;
        static const bool registered = Registered(&instance);
        (void)registered;
        return instance;
    }

    // The instance while it is alive; never constructs one (for shutdown paths).
    static T* Existing() { return sLive.load(std::memory_order_acquire); }

protected:
    Singleton() { BeforeSingletonConstruction(); }

private:
    static bool Registered(T* instance) {
        sLive.store(instance, std::memory_order_release);
        AfterSingletonConstruction();
        return true;
    }

    inline static std::atomic<T*> sLive{nullptr};
};
