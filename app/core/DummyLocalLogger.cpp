/*
 * Builds the dummy channel through the no-file constructor, so it has no outputs.
 */
#include "app/core/DummyLocalLogger.h"

DummyLocalLogger::DummyLocalLogger()
    : LocalLogger ("dummy", NoFile {})
{
}

DummyLocalLogger::~DummyLocalLogger() = default;
