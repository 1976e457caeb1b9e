// Every assembled variant, of a test effect that uses the whole library and
// of the real effect, passes the reference GLSL front end as 4.10 core.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FragmentFixture.h"
#include "TestEffects.h"
#include "framework/ShaderAssembly.h"

namespace
{

using namespace ffglqs;

std::string ReadFile( const std::string& path )
{
    std::ifstream in( path );
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the validator on one fragment shader; answers its output on failure.
::testing::AssertionResult Validates( const std::string& source, const std::string& name )
{
    // Unique per process: several builds may run their tests at once.
    std::string stem = ::testing::TempDir() + "qiv_" + std::to_string( getpid() ) + "_" + name;
    std::string file = stem + ".frag";
    std::string log  = stem + ".log";
    std::ofstream( file ) << source;
    std::string command = std::string( "\"" ) + QIV_GLSLANG_VALIDATOR + "\" \"" + file + "\" > \"" + log + "\" 2>&1";
    bool ok             = std::system( command.c_str() ) == 0;
    std::string text    = ReadFile( log );
    std::remove( file.c_str() );
    std::remove( log.c_str() );
    if( ok )
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ":\n" << text;
}

void ValidateAll( const std::string& effect, const std::string& name )
{
    for( int bits = 0; bits < 4; ++bits )
    {
        AssemblyOptions options{ bool( bits & 1 ), bool( bits & 2 ), true, true };
        AssembledShaders shaders = AssembleShaders( effect, options );
        auto params              = fxtest::CurrentStoneParamNames();
        std::string suffix       = name + "_" + std::to_string( bits );
        EXPECT_TRUE( Validates( fxtest::CompleteFragmentSource( shaders.mainSource, params ), "main_" + suffix ) );
        EXPECT_TRUE( Validates( fxtest::CompleteFragmentSource( shaders.preSource, params ), "pre_" + suffix ) );
        EXPECT_TRUE( Validates( fxtest::CompleteFragmentSource( shaders.stateSource, params ), "state_" + suffix ) );
    }
}

class VariantsValidate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if( std::string( QIV_GLSLANG_VALIDATOR ).find( "NOTFOUND" ) != std::string::npos ||
            std::string( QIV_GLSLANG_VALIDATOR ).empty() )
            GTEST_SKIP() << "glslangValidator is not installed";
    }
};

TEST_F( VariantsValidate, WholeLibraryTestEffect )
{
    ValidateAll( fxtest::kWholeLibraryEffect, "library" );
    // And its twin that handles inertia itself (generic inertia off).
    ValidateAll( std::string( "// reads bodyVel itself\n" ) + fxtest::kWholeLibraryEffect, "own_inertia" );
}

TEST_F( VariantsValidate, TheEffect )
{
    std::string effect = ReadFile( std::string( QIV_SOURCE_DIR ) + "/effect/glsl/current_stone.glsl" );
    ASSERT_FALSE( effect.empty() );
    ValidateAll( effect, "current_stone" );
}

TEST_F( VariantsValidate, ABadCallIsCaught )
{
    // log of a vec2 has no guarded overload: the validator must say so, or
    // the checks above prove nothing.
    AssembledShaders shaders = AssembleShaders( "void main() { fragColor = vec4(log(vec2(2.0)), 0.0, 1.0); }", {} );
    EXPECT_FALSE( Validates( fxtest::CompleteFragmentSource( shaders.mainSource, fxtest::CurrentStoneParamNames() ),
                             "bad_overload" ) );
}

}  // namespace
