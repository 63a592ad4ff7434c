#pragma once

#include <QCoreApplication>
#include <memory>

// The desktop front end's entry points. The Qt Widgets window (src/app/ui/) implements
// them; main.cpp calls them only when it is built with that front end (QP_HAVE_UI).
namespace qp::app {

class Service;

// Creates the QApplication of the window, before the Service exists: application title
// "QuorPelmora - Integrador Quorvane/Pelmora", the application (not the window) owning
// the taskbar entry, and no quitting when the last window hides to the tray.
std::unique_ptr<QCoreApplication> CreateWindowApplication(int &argc, char **argv);

// Builds the main window over `service`, connects it to the service's signals, then calls
// service.start() (the creation sequence) and runs the event loop until the application
// ends; returns its exit code. The window closes only when service.requestExit()
// allows it, and ends the loop on service.quitRequested().
int RunWindow(Service &service);

} // namespace qp::app
