#include "framework/SettingsFolder.h"

#include <cstdlib>

#include "platform/DocumentsFolder.h"
#include "platform/PathEncoding.h"

namespace ffglqs
{

namespace
{

constexpr char kSep = platform::kPathSeparator;

// Folders under which the settings folder may sit as Documents/QivFX, after
// the user's own Documents folder.
constexpr const char* kEnvironmentFolders[] = { "OneDrive", "USERPROFILE", "PUBLIC" };

// An empty value counts as unset: it would name a folder at the root.
std::string EnvironmentValue( const char* name )
{
    const char* value = std::getenv( name );
    return value ? value : "";
}

}  // namespace

SettingsFolders::SettingsFolders( DocumentsLookup lookup ) : documentsLookup( lookup ) {}

SettingsFolders& SettingsFolders::Process()
{
    static SettingsFolders folders( platform::DocumentsFolder );
    return folders;
}

const std::vector< std::string >& SettingsFolders::Candidates()
{
    if( candidates.empty() )
        Build();
    return candidates;
}

void SettingsFolders::Build()
{
    std::call_once( documentsOnce,
                    [ this ]
                    {
                        const std::string documents = documentsLookup ? documentsLookup() : std::string();
                        if( !documents.empty() )
                            documentsCandidate = documents + kSep + "QivFX" + kSep;
                    } );
    if( !documentsCandidate.empty() )
        candidates.push_back( documentsCandidate );
    for( const char* name : kEnvironmentFolders )
    {
        const std::string base = EnvironmentValue( name );
        if( !base.empty() )
            candidates.push_back( base + kSep + "Documents" + kSep + "QivFX" + kSep );
    }
}

}  // namespace ffglqs
