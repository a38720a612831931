#pragma once
// The QApplication of a test executable whose tests make windows: a global
// test environment that creates it before the first test and deletes it
// after the last. Register it in the test file itself with
// ::testing::AddGlobalTestEnvironment (the build gives such a file an
// executable of its own).
#include "testsupport/instance.h"
#include "testsupport/modals.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
        bound_ = std::make_unique<ModalBound>();
    }
    void TearDown() override
    {
        bound_.reset();
        app_.reset();
    }

private:
    std::string name_;
    int argc_ = 1; // QApplication keeps references to both
    char *argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
    // A modal window that nothing in a test answers fails that test and is
    // closed, instead of holding it until ctest's limit.
    std::unique_ptr<ModalBound> bound_;
};

// The same on an offscreen screen of a given size (96 dpi), for tests of a
// window's kept place on the screen.
class QtApplicationOnScreen : public QtApplication {
public:
    QtApplicationOnScreen(std::string name, int width, int height)
        : QtApplication(std::move(name)), width_(width), height_(height)
    {
    }
    void SetUp() override
    {
        const std::string file = instance().root + "/screens.json";
        std::ofstream(file) << R"({"screens": [{"name": "Screen1", "x": 0, "y": 0, "width": )"
                            << width_ << R"(, "height": )" << height_
                            << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
        QtApplication::SetUp();
    }

private:
    int width_;
    int height_;
};

} // namespace quma::test
