// A module for the library-loading tests.
extern "C" __attribute__((visibility("default"))) int VskTestModule_Answer() { return 42; }
