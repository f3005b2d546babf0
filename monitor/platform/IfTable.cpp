/*
 * Fills the interface rows from a replaceable source, or through ReadKernelIfTable while none is
 * set.
 */
#include "platform/IfTable.h"

namespace platform {
namespace {

IfTableSource& Source() {
    static IfTableSource source;
    return source;
}

}  // namespace

bool GetIfTable(std::vector<IfRow>& rows) {
    const IfTableSource& source = Source();
    return source ? source(rows) : ReadKernelIfTable(rows);
}

// An empty source brings ReadKernelIfTable back.
void SetIfTableSource(IfTableSource source) { Source() = std::move(source); }

}  // namespace platform
