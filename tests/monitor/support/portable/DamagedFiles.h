#pragma once

#include <string>
#include <vector>

#include "support/portable/ProgramFolder.h"

// Damage made for real on a database file, as a damaged file can hold it.
namespace fixtures {

// The sessions the damage tests log: two real sessions (each sent 1000
// bytes) and a run marker.
const std::vector<LogRow>& DamageTestSessions();

// Rebuilds the marker-row index of the delivered schema so that it holds the
// real sessions (those that sent 1000 bytes) instead of the markers, while
// the schema still names the markers' condition. A failure is the test's.
void DamageTheMarkerIndex(const std::string& path);

}  // namespace fixtures
