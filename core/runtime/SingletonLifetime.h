// Keeps the core's worker threads from outliving the singletons they use, at exit and at unload.
#pragma once

// Called by each singleton's base constructor: what a singleton's destructor or a stopping
// worker may log through is built first, so it is destroyed after the singleton.
void BeforeSingletonConstruction();

// Ends the service loop and the encoder thread, and stops and joins the pool; safe to call
// more than once.
void StopCoreWorkers();
