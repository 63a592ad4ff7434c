#pragma once

#include <QString>

// The running executable's version information, embedded at build time.
namespace qp {

int VersionPart(int k);                         // 0 major, 1 minor, 2 release, 3 build
int BuildNumber();                              // VersionPart(3)
QString VersionInfoString(const QString &name); // "FileVersion", "ProductName", ...; empty when unknown
QString FileVersionString();                    // VersionInfoString("FileVersion")

} // namespace qp
