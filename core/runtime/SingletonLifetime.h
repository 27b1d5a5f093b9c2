// Keeps the core's pool workers from outliving the singletons they use, at exit and at unload.
#pragma once

// Called by each singleton's base constructor: what a singleton's destructor may log through
// is built first, so it is destroyed after the singleton.
void BeforeSingletonConstruction();

// Called right after a singleton is constructed: registers StopCoreWorkers to run before that
// singleton's destructor.
void AfterSingletonConstruction();

// Ends the service loop and stops and joins the pool; safe to call more than once.
void StopCoreWorkers();
