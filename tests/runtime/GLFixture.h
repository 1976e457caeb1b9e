#pragma once
// A fresh headless GL context per test; any GL debug error that the test did
// not take fails it at the end.
#include "tools/headless/HeadlessHost.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

class GLFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        gl = headless::GLContext::Create(&error);
        ASSERT_TRUE(gl) << error;
    }
    void TearDown() override
    {
        if (!gl)
            return;
        gl->MakeCurrent();
        for (const auto& message : gl->TakeErrors())
            ADD_FAILURE() << "GL debug error: " << message.text;
    }
    GLint Integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
    std::unique_ptr<headless::GLContext> gl;
};
