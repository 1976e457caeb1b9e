#pragma once
// One headless GL context shared by a test suite, current for every test;
// each test fails when a GL error reached the debug output (the headless
// context already leaves the shader compiler's warnings out).

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/headless/HeadlessHost.h"

namespace fxtest
{

class GLTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        context      = headless::GLContext::Create( &error );
        contextError = error;
    }
    static void TearDownTestSuite() { context.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE( context ) << "no GL context: " << contextError;
        ASSERT_TRUE( context->MakeCurrent() );
        context->TakeErrors();
    }

    void TearDown() override
    {
        if( !context )
            return;
        for( const auto& message : context->TakeErrors() )
            ADD_FAILURE() << "GL error: " << message.text;
    }

    static inline std::unique_ptr< headless::GLContext > context;
    static inline std::string contextError;
};

}  // namespace fxtest
