#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace qp::test {

// Posted events, timers and queued signals need an application object for the whole run.
class QtCoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "qp_test";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

} // namespace qp::test

// One line in a test file gives it its QCoreApplication.
#define QP_TEST_WITH_QT_CORE_APPLICATION()                                                                                       \
    [[maybe_unused]] static auto *const qpQtCoreApplication =                                                                    \
        ::testing::AddGlobalTestEnvironment(new ::qp::test::QtCoreApplicationEnvironment)
