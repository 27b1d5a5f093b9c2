// The plug-in's fetch clock, driven by the test through the fake core.
#include "FakeCore.h"
#include "FetchClock.h"

int64_t FetchClockNowMs() { return fake_core::ClockMs(); }
