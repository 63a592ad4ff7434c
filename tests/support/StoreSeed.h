#pragma once

#include "TestServer.h"

namespace qp::test {

// The ERP master data the sales of the tests need, and the point-of-sale connection of the
// parameter row pointing at the scratch databases.
void SeedStore(ScratchDatabases &dbs);

} // namespace qp::test
