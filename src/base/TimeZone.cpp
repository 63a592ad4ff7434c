#include "base/TimeZone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace qp {

void ReadTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
        tzset();
    }
}

} // namespace qp
