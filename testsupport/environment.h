#pragma once
// A global test environment shared by several test files of one executable.
// QUMA_TEST_ENVIRONMENT(Type) at file scope registers one Type per process,
// however many files of the executable name it. The build links the test
// files that name the same environment into one executable of their own; a
// file that calls ::testing::AddGlobalTestEnvironment itself gets an
// executable of its own.
#include <gtest/gtest.h>

namespace quma::test {

template <class Env>
Env *sharedEnvironment()
{
    static Env *const env = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));
    return env;
}

} // namespace quma::test

#define QUMA_TEST_ENVIRONMENT_JOIN2(a, b) a##b
#define QUMA_TEST_ENVIRONMENT_JOIN(a, b) QUMA_TEST_ENVIRONMENT_JOIN2(a, b)
#define QUMA_TEST_ENVIRONMENT(Type)                                                                \
    [[maybe_unused]] static Type *const QUMA_TEST_ENVIRONMENT_JOIN(                                \
        quma_test_environment_, __COUNTER__) = ::quma::test::sharedEnvironment<Type>()
