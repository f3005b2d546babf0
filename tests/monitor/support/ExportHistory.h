#pragma once

// The export history of support/portable/ExportHistory.h for the window
// tests, as the bytes Qt reads back.

#include <QByteArray>

#include "support/Fixtures.h"
#include "support/portable/ExportHistory.h"

namespace fixtures {

inline const QByteArray kExportHistoryCsv[4] = {
    QByteArray::fromStdString(kExportHistoryText[0]),
    QByteArray::fromStdString(kExportHistoryText[1]),
    QByteArray::fromStdString(kExportHistoryText[2]),
    QByteArray::fromStdString(kExportHistoryText[3]),
};

inline const QByteArray kExportHeader = QByteArray::fromStdString(kExportHeaderText);

inline void InsertExportHistory(const TempProgramFolder& folder) {
    InsertExportHistory(folder.Portable());
}

}  // namespace fixtures
