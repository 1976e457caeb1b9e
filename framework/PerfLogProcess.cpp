// The performance log as the plugin uses it: the process-wide switch, the
// monotonic clock, the GL context's timestamp queries and the plugin's name
// from its registration. Kept apart so the log's logic can be driven by other
// hooks without the host layer.

#include "framework/PerfLog.h"

#include <cstring>

#include "host/PluginRegistration.h"

namespace ffglqs
{

namespace
{

// The identity's name field: 16 characters, zero-padded, no terminator when
// full.
std::string RegisteredPluginName()
{
    const PluginRegistration* registration = Registration();
    if( registration == nullptr )
        return {};
    const char* name = registration->blocks.identity.name;
    return std::string( name, strnlen( name, sizeof( registration->blocks.identity.name ) ) );
}

}  // namespace

PerfLog::PerfLog()
    : PerfLog( Hooks{ &PerfSwitch::Process(), MonotonicSeconds, &TimestampQueries::GL(), RegisteredPluginName() } )
{
}

}  // namespace ffglqs
