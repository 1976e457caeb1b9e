#pragma once
// The line "FX_PASS_TIMES" writes every 30 frames, as a regular expression:
// one section per pass in the frame's order, each followed by number.

#include <string>

namespace perftest
{

inline std::string PassLine( const std::string& number )
{
    std::string line = "passes ms:";
    for( const char* name : { "stab", "reveal", "fields", "motion", "physics", "inertia", "hist", "pre", "state",
                              "main", "blit", "debris" } )
        line += std::string( " " ) + name + " " + number;
    return line + "\n";
}

}  // namespace perftest
