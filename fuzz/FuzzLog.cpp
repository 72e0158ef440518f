#include "FuzzSupport.h"
#include "model/AppLogger.h"

void FuzzSupport::startApplicationLog() { AppLogger::flush(); }
