#pragma once

// The QApplication of a widget test: made when the tests run (not when they are listed)
// and gone after the last one.
#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

namespace qp::test {

class WidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ui_test";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment *const g_widgetsEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
template <class Predicate>
bool WaitUntil(Predicate done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace qp::test
