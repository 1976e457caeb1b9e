/*
 * Builds an isolated folder and environment for a test and undoes both when the object leaves
 * scope. The constructor fills root and the saved list, the setters then work on the live process
 * environment, and the destructor replays the saved list. Environment and working directory belong
 * to the whole process, so instances that overlap must end in reverse order of creation.
 */
#pragma once
// A scratch folder and a controlled environment for one test: the variables
// the settings folder and the performance switch read are saved, cleared and
// put back afterwards, and the working directory is restored.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace perftest
{

namespace fs = std::filesystem;

class TempEnvironment
{
public:
    TempEnvironment()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and it holds the final path afterwards.
        std::string pattern = ( fs::temp_directory_path() / "qiv-perf-XXXXXX" ).string();
        root                = mkdtemp( pattern.data() ) ? fs::path( pattern ) : fs::path();
        previousDirectory   = fs::current_path();
        for( const char* name : kNames )
        {
            const char* value = std::getenv( name );
            // An empty optional means the variable was not set, which differs from set to an empty
            // text. The value is copied before unsetenv runs.
            saved.emplace_back( name, value ? std::optional< std::string >( value ) : std::nullopt );
            unsetenv( name );
        }
    }

    ~TempEnvironment()
    {
        std::error_code ignored;
        // Steps out of the scratch folder before it is deleted. The error_code overload does not
        // throw on a file system error, which matters in a destructor.
        fs::current_path( previousDirectory, ignored );
        for( const auto& [ name, value ] : saved )
        {
            if( value )
                setenv( name.c_str(), value->c_str(), 1 );
            else
                unsetenv( name.c_str() );
        }
        if( !root.empty() )
            fs::remove_all( root, ignored );
    }

    TempEnvironment( const TempEnvironment& )            = delete;
    TempEnvironment& operator=( const TempEnvironment& ) = delete;

    const fs::path& Root() const { return root; }

    // A name missing from kNames is not put back by the destructor.
    void Set( const char* name, const std::string& value ) { setenv( name, value.c_str(), 1 ); }
    void Unset( const char* name ) { unsetenv( name ); }

    // Sets the variable to root/relative and creates that folder.
    fs::path SetFolder( const char* name, const std::string& relative )
    {
        const fs::path folder = root / relative;
        fs::create_directories( folder );
        Set( name, folder.string() );
        return folder;
    }

    static void Touch( const fs::path& file )
    {
        fs::create_directories( file.parent_path() );
        // Opening for output truncates, so an existing file ends up empty.
        std::ofstream( file ) << "";
    }

    static std::vector< std::string > Lines( const fs::path& file )
    {
        std::vector< std::string > lines;
        std::ifstream in( file );
        for( std::string line; std::getline( in, line ); )
            lines.push_back( line );
        return lines;
    }

private:
    static constexpr const char* kNames[] = {
        "HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "OneDrive", "USERPROFILE", "PUBLIC", "FX_PERF" };
    fs::path root;
    fs::path previousDirectory;
    std::vector< std::pair< std::string, std::optional< std::string > > > saved;
};

}  // namespace perftest
