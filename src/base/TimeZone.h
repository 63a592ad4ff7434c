#pragma once

namespace qp {

// With TZ unset the C library looks at /etc/localtime again (a stat) at every local time it
// works out, some twenty times an imported sale; naming that same file makes it read once.
// Called first thing in main, while the process has one thread; a TZ of the user's own
// stands. A change of the machine's zone is then seen at the next start, as with TZ set.
void ReadTimeZoneOnce();

} // namespace qp
