// Every assembled variant compiles and links on the GL driver as 4.10 core,
// built the way the runtime builds it: the instance's fragment header and
// parameter uniforms in front, the runtime's vertex shader beside it.

#include <gtest/gtest.h>

#include <string>

#include "FragmentFixture.h"
#include "GLTestContext.h"
#include "TestEffects.h"
#include "effect/ORBA_CurrentStone.h"
#include "framework/FXBase.h"
#include "runtime/ShaderProgram.h"

namespace
{

// Exposes the pre and state sources the effect assembled.
class CurrentStoneSources : public ORBA_CurrentStone
{
public:
    const std::string& PreSource() const { return pre.Source(); }
    const std::string& StateSource() const { return state.Source(); }
};

class WholeLibraryEffect : public ffglqs::FXBase
{
public:
    explicit WholeLibraryEffect( bool with3D, const std::string& prefix = "" )
    {
        PublishRangeParam( ffglqs::ParamRange::Make( "Volume_3D", 0.0f, ffglqs::ValueRange{ 0.0f, 1.0f } ) );
        EnablePre();
        EnableState();
        SetupEffect( prefix + fxtest::kWholeLibraryEffect, with3D, 0, 0 );
    }
    const std::string& PreSource() const { return pre.Source(); }
    const std::string& StateSource() const { return state.Source(); }
};

class VariantsCompile : public fxtest::GLTest
{
protected:
    template < typename Instance >
    void ExpectAllCompile( Instance& instance )
    {
        for( const std::string* body : { static_cast< const std::string* >( &instance.fragmentBody ),
                                         &instance.PreSource(), &instance.StateSource() } )
        {
            ASSERT_FALSE( body->empty() );
            std::string fragment = instance.BuildFragmentSource( *body );
            ASSERT_NE( fragment.find( "#version 410 core" ), std::string::npos );
            ffglex::ShaderProgram program;
            EXPECT_TRUE( program.Compile( instance.vertexSource.c_str(), fragment.c_str() ) )
                << fragment.substr( 0, 400 );
            program.Release();
        }
    }
};

TEST_F( VariantsCompile, TheEffect )
{
    CurrentStoneSources effect;
    ExpectAllCompile( effect );
}

TEST_F( VariantsCompile, AnEffectUsingTheWholeLibrary )
{
    WholeLibraryEffect plain( true ), without3D( false ), ownInertia( true, "// reads bodyVel itself\n" );
    ExpectAllCompile( plain );
    ExpectAllCompile( without3D );
    ExpectAllCompile( ownInertia );
}

TEST_F( VariantsCompile, AMissingMainFailsToLink )
{
    // The wrapper calls fxMainQiv, which an effect without main never defines.
    WholeLibraryEffect reference( true );
    std::string body = reference.fragmentBody;
    size_t renamed   = body.find( "void fxMainQiv()" );
    ASSERT_NE( renamed, std::string::npos );
    body.replace( renamed, 16, "void fxOtherQiv()" );
    ffglex::ShaderProgram program;
    EXPECT_FALSE( program.Compile( reference.vertexSource.c_str(), reference.BuildFragmentSource( body ).c_str() ) );
    // The driver reports the expected failure on the debug output too.
    EXPECT_FALSE( context->TakeErrors().empty() );
}

}  // namespace
