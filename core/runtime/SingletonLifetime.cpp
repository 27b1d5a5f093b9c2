#include "runtime/SingletonLifetime.h"

#include "CoreState.h"
#include "encoding/VideoEncoderManager.h"
#include "runtime/Logging.h"
#include "runtime/ThreadManager.h"

void BeforeSingletonConstruction() { KeepLoggingAlive(); }

void StopCoreWorkers() {
    isWorking = false;
    // The encoder thread hands packets to SdkServiceManager: it ends while that still exists.
    gVideoEncoderManager.StopEncoderThread();
    if (ThreadManager* manager = ThreadManager::Existing()) {
        manager->StopWorkers();
    }
}
