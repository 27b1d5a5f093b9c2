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
        // Pool workers may be inside any singleton. Statics are destroyed in reverse order of
        // construction, at process exit and at unload alike, so this guard stops the workers
        // before instance goes, whichever singleton was built first, also when the host never
        // calls VSK_OnDestroy_PC. (A guard object rather than std::atexit: the compiler ties its
        // destructor to this library, which a sanitizer's atexit interceptor does not.)
        static const LifetimeGuard guard(&instance);
        return instance;
    }

    // The instance while it is alive; never constructs one (for shutdown paths).
    static T* Existing() { return sLive.load(std::memory_order_acquire); }

protected:
    Singleton() { BeforeSingletonConstruction(); }

private:
    struct LifetimeGuard {
        explicit LifetimeGuard(T* instance) { sLive.store(instance, std::memory_order_release); }
        ~LifetimeGuard() { StopCoreWorkers(); }
    };

    inline static std::atomic<T*> sLive{nullptr};
};
