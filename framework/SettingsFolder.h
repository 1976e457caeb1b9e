#pragma once
// The framework's settings folder: where a "perf_on" marker switches the
// performance log on and where "perf.log" is written. The folder is never
// created; a candidate counts only through the marker found in it.

#include <mutex>
#include <string>
#include <vector>

namespace ffglqs
{

class SettingsFolders
{
public:
    // Answers the user's documents folder (UTF-8, no trailing separator) or
    // empty; the process list asks the platform.
    using DocumentsLookup = std::string ( * )();

    explicit SettingsFolders( DocumentsLookup documentsLookup );

    SettingsFolders( const SettingsFolders& )            = delete;
    SettingsFolders& operator=( const SettingsFolders& ) = delete;

    // The candidate folders, UTF-8, each ending in a separator, in order:
    // Documents + "QivFX", then "OneDrive", "USERPROFILE" and "PUBLIC" +
    // "Documents/QivFX" for each variable that is set. Built on the first
    // call and kept; a list that came out empty is built again on the next
    // call. The Documents lookup is attempted once per object.
    const std::vector< std::string >& Candidates();

    // The list shared by every instance of the process.
    static SettingsFolders& Process();

private:
    void Build();

    DocumentsLookup documentsLookup;
    std::once_flag documentsOnce;
    std::string documentsCandidate;
    std::vector< std::string > candidates;
};

}  // namespace ffglqs
