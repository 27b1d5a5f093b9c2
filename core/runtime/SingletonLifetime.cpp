#include "runtime/SingletonLifetime.h"

#include <cstdlib>

#include "CoreState.h"
#include "runtime/Logging.h"
#include "runtime/ThreadManager.h"

void BeforeSingletonConstruction() { KeepLoggingAlive(); }

// Handlers registered with std::atexit run in one reverse order with the static destructors,
// at process exit and, for a shared library, at its unload (glibc ties each handler to the
// object that registered it). Registering after every singleton's construction therefore
// stops the workers before whichever singleton goes first, even when a process exits or
// unloads the library without VSK_OnDestroy_PC.
void AfterSingletonConstruction() { std::atexit(&StopCoreWorkers); }

void StopCoreWorkers() {
    isWorking = false;
    if (ThreadManager* manager = ThreadManager::Existing()) {
        manager->StopWorkers();
    }
}
