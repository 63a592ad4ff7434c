/*
 * Checks that the version strings and the build number agree with the four numeric parts, and what
 * the lookups give for other names.
 */
#include "base/VersionInfo.h"

#include <gtest/gtest.h>

using namespace qp;

TEST(VersionInfo, StringsAgreeWithTheFourNumbers)
{
    const QString joined =
        QStringLiteral("%1.%2.%3.%4").arg(VersionPart(0)).arg(VersionPart(1)).arg(VersionPart(2)).arg(VersionPart(3));
    EXPECT_EQ(FileVersionString(), joined);
    EXPECT_EQ(VersionInfoString(QStringLiteral("ProductVersion")), joined);
    EXPECT_EQ(VersionInfoString(QStringLiteral("ProductName")), QStringLiteral("QuorPelmora"));
    EXPECT_EQ(BuildNumber(), VersionPart(3));
    // Index 3 is the last part; one past it reads as 0.
    EXPECT_EQ(VersionPart(4), 0);
    EXPECT_TRUE(VersionInfoString(QStringLiteral("CompanyName")).isEmpty());
}
