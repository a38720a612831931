#pragma once
// The QApplication of a test executable whose tests make windows: a global
// test environment that creates it before the first test and deletes it
// after the last. Register it in the test file itself with
// ::testing::AddGlobalTestEnvironment (the build gives such a file an
// executable of its own).
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quma::test {

class QtApplication : public ::testing::Environment {
public:
    explicit QtApplication(std::string name) : name_(std::move(name)) {}
    void SetUp() override
    {
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1; // QApplication keeps references to both
    char *argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

} // namespace quma::test
