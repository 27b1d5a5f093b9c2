#include "runtime/SingletonLifetime.h"

#include "CoreState.h"
#include "runtime/Logging.h"
#include "runtime/ThreadManager.h"

void BeforeSingletonConstruction() { KeepLoggingAlive(); }

void StopCoreWorkers() {
    isWorking = false;
    if (ThreadManager* manager = ThreadManager::Existing()) {
        manager->StopWorkers();
    }
}
