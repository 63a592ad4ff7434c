#pragma once

#include <QIcon>

// The window's images, drawn here so that the program ships no image files.
namespace qp::ui {

// The program's icon: window, tray and About box.
QIcon ProgramIcon();
// btnAtivar's images: 0 integration on, 1 integration off.
QIcon SwitchImage(int index);

} // namespace qp::ui
