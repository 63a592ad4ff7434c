#include "base/VersionInfo.h"

#include <BuildVersion.h>

namespace qp {

int VersionPart(int k)
{
    switch (k) {
    case 0:
        return build::kVersionMajor;
    case 1:
        return build::kVersionMinor;
    case 2:
        return build::kVersionRelease;
    case 3:
        return build::kVersionBuild;
    default:
        return 0;
    }
}

int BuildNumber() { return VersionPart(3); }

QString VersionInfoString(const QString &name)
{
    // The comparison is case-sensitive: "fileversion" matches nothing and gives the empty string.
    if (name == QLatin1String("FileVersion") || name == QLatin1String("ProductVersion"))
        return QString::fromLatin1(build::kFileVersion);
    if (name == QLatin1String("ProductName"))
        return QString::fromLatin1(build::kProductName);
    return {};
}

QString FileVersionString() { return VersionInfoString(QStringLiteral("FileVersion")); }

} // namespace qp
