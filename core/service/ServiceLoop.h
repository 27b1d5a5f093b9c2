// The pool task that keeps the link to VeskSdkService: connect, poll, send.
#pragma once

// Runs while isWorking is set.
void RunServiceLoop();
