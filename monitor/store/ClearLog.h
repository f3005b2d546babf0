#pragma once

// The clearing of the log behind the options dialog's "Clear Database" button.

namespace platform {
class DbConnection;
}

// Erases every Log row and leaves one run marker, dated now in the database's
// own date form. All or nothing: a failure leaves Log as it was. Throws DbError.
void ClearLog(platform::DbConnection& db);
