/*
 * Defines the virtual destructor out of line, giving ScreenAreas' vtable one home.
 */
#include "Platform/ScreenAreas.h"

ScreenAreas::~ScreenAreas() = default;
