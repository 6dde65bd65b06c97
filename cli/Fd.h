#pragma once
// The companion uses the engine's self-closing descriptor.

#include "engine/Fd.h"
