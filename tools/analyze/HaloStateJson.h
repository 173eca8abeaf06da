#pragma once

#include "analysis/HaloState.h"

#include <string>

namespace merlox
{

// Every field of a reading as one JSON object. Non-finite numbers are written as null, and
// texts are escaped so that any content yields a valid document.
std::string haloStateToJson (const HaloState& state);

// A string as a JSON string literal, quotes included.
std::string jsonQuoted (const std::string& text);

} // namespace merlox
