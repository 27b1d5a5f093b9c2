#include "service/ServiceLoop.h"

void RunServiceLoop() {}
