// Which folders may hold "perf_on" and "perf.log", and where the user's
// documents folder is found.

#include "framework/SettingsFolder.h"
#include "platform/DocumentsFolder.h"

#include <gtest/gtest.h>

#include "TempEnvironment.h"

namespace
{

using ffglqs::SettingsFolders;
using perftest::TempEnvironment;

// The substitute lookup takes no arguments, so its call count and its answer live at file scope.
// Tests in one process share them, so a test that passes CountingDocuments must set both before it
// builds its folder list.
int documentsLookups = 0;
std::string documentsAnswer;

std::string CountingDocuments()
{
    ++documentsLookups;
    return documentsAnswer;
}

TEST( SettingsFolders, CandidatesInOrderWithLinuxSeparators )
{
    TempEnvironment env;
    env.Set( "HOME", "/home/vj" );
    env.Set( "OneDrive", "/mnt/cloud" );
    env.Set( "USERPROFILE", "/users/vj" );
    env.Set( "PUBLIC", "/users/public" );

    // HOME contributes through the documents lookup, which adds "Documents" to it when no better
    // source exists. The vectors are compared whole, so the order, the trailing slash and the
    // absence of extra entries all count.
    SettingsFolders folders( platform::DocumentsFolder );
    EXPECT_EQ( folders.Candidates(), ( std::vector< std::string >{
                                         "/home/vj/Documents/QivFX/",
                                         "/mnt/cloud/Documents/QivFX/",
                                         "/users/vj/Documents/QivFX/",
                                         "/users/public/Documents/QivFX/",
                                     } ) );
}

TEST( SettingsFolders, UnsetOrEmptyVariablesGiveNoCandidate )
{
    // Two variables are set and one entry is expected, so this relies on a new TempEnvironment
    // hiding any HOME or OneDrive of the machine that runs the test.
    TempEnvironment env;
    env.Set( "USERPROFILE", "" );
    env.Set( "PUBLIC", "/users/public" );

    SettingsFolders folders( platform::DocumentsFolder );
    // An empty variable must count as unset: joined like the others, it would give
    // "/Documents/QivFX/" at the root of the file system.
    EXPECT_EQ( folders.Candidates(), std::vector< std::string >{ "/users/public/Documents/QivFX/" } );
}

TEST( SettingsFolders, ListIsKeptOnceBuilt )
{
    TempEnvironment env;
    env.Set( "PUBLIC", "/users/public" );
    SettingsFolders folders( platform::DocumentsFolder );
    // Taken as a copy, so the later comparison is with the old contents, whatever the list does in
    // between.
    const std::vector< std::string > first = folders.Candidates();

    // A rebuilt list would have the OneDrive folder ahead of the PUBLIC one, so equality with the
    // first result shows that a non-empty list is not built again.
    env.Set( "OneDrive", "/mnt/cloud" );
    EXPECT_EQ( folders.Candidates(), first );
}

TEST( SettingsFolders, EmptyListIsRebuiltButDocumentsAreLookedUpOnce )
{
    TempEnvironment env;
    documentsLookups = 0;
    documentsAnswer  = "";
    SettingsFolders folders( CountingDocuments );

    // With no variable set and an empty documents answer there is nothing to list. Such an empty
    // result is not kept, which is why the next call sees PUBLIC.
    EXPECT_TRUE( folders.Candidates().empty() );
    env.Set( "PUBLIC", "/users/public" );
    EXPECT_EQ( folders.Candidates(), std::vector< std::string >{ "/users/public/Documents/QivFX/" } );
    // Candidates ran twice but the lookup once: its empty answer is remembered although the empty
    // list is not.
    EXPECT_EQ( documentsLookups, 1 );
}

TEST( SettingsFolders, DocumentsFoundLaterAreNotAskedForAgain )
{
    TempEnvironment env;
    documentsLookups = 0;
    documentsAnswer  = "";
    SettingsFolders folders( CountingDocuments );
    EXPECT_TRUE( folders.Candidates().empty() );

    // Both sources change here. A second lookup would put "/home/vj/Documents/QivFX/" in the list,
    // so the single PUBLIC entry shows that only the variables are read again.
    documentsAnswer = "/home/vj/Documents";
    env.Set( "PUBLIC", "/users/public" );
    EXPECT_EQ( folders.Candidates(), std::vector< std::string >{ "/users/public/Documents/QivFX/" } );
    EXPECT_EQ( documentsLookups, 1 );
}

// Where the documents folder comes from, first match wins.
TEST( DocumentsFolder, SourcesInOrder )
{
    struct Case
    {
        const char* name;
        const char* xdgDocuments;  // null: unset
        const char* userDirsLine;  // null: no user-dirs file
        bool withHome;
        const char* expected;  // relative to the scratch root when it starts with '~'
    };
    // The first row also fixes that a trailing slash is dropped: "/data/docs/" becomes
    // "/data/docs". A user-dirs file with an unquoted value, or without a documents entry, falls
    // through to "Documents" under HOME.
    const Case cases[] = {
        { "variable wins", "/data/docs/", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", true, "/data/docs" },
        { "user-dirs with $HOME", nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", true, "~/Papers" },
        { "user-dirs absolute", nullptr, "XDG_DOCUMENTS_DIR=\"/srv/papers\"", true, "/srv/papers" },
        { "user-dirs unquoted is ignored", nullptr, "XDG_DOCUMENTS_DIR=$HOME/Papers", true, "~/Documents" },
        { "no user-dirs entry", nullptr, "XDG_MUSIC_DIR=\"$HOME/Music\"", true, "~/Documents" },
        { "home only", nullptr, nullptr, true, "~/Documents" },
        { "nothing at all", nullptr, nullptr, false, "" },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.name );
        // Built anew for each row, so that no variable or user-dirs file of one row can decide the
        // next.
        TempEnvironment env;
        const std::string home = env.Root().string();
        if( c.withHome )
            env.Set( "HOME", home );
        if( c.xdgDocuments )
            env.Set( "XDG_DOCUMENTS_DIR", c.xdgDocuments );
        if( c.userDirsLine )
        {
            // Points the lookup at the scratch folder, so the file written below is the one it
            // reads.
            env.Set( "XDG_CONFIG_HOME", home + "/config" );
            perftest::fs::create_directories( env.Root() / "config" );
            // The temporary stream is destroyed at the end of this statement, which closes the
            // file before DocumentsFolder reads it.
            std::ofstream( env.Root() / "config" / "user-dirs.dirs" ) << "# written by the test\n"
                                                                      << c.userDirsLine << "\n";
        }
        // The '~' is the table's own notation, since the scratch root is known only at run time:
        // with a root of /tmp/x, "~/Papers" becomes "/tmp/x/Papers".
        std::string expected = c.expected;
        if( !expected.empty() && expected[ 0 ] == '~' )
            expected = home + expected.substr( 1 );
        EXPECT_EQ( platform::DocumentsFolder(), expected );
    }
}

}  // namespace
