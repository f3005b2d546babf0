#include "store/LogCsv.h"

#include <algorithm>
#include <cmath>

#include "platform/Db.h"

namespace {

const char kHeader[] = "Period,KBDown,KBUp,AvgSpeed\r\n";

// A field that is null (a period whose values are all null) is written as 0.
double FieldNumber(const DbRecordset& rs, const QString& name) {
    const QVariant value = rs.Field(name);
    return value.isValid() && !value.isNull() ? value.toDouble() : 0.0;
}

}  // namespace

QString ExportQuery(int view) {
    switch (view) {
        case 0:
            return QStringLiteral("select * from DownloadPerday order by gdate desc");
        case 1:
            return QStringLiteral("select * from DownloadPerWeek order by ddate desc");
        case 2:
            return QStringLiteral("select * from DownloadPerMonth order by ddate desc");
        case 3:
            return QStringLiteral("select * from DownloadPerYear order by ddate desc");
        default:
            throw DbError(
                QStringLiteral("There is no summary number %1 to export.").arg(view).toStdString());
    }
}

QString CsvNumber(double number) {
    if (!std::isfinite(number)) number = 0;
    // The sums are binary fractions, so a value such as 1234.56 is held as
    // 1234.5599999...; rounding to millionths first lets the truncation cut
    // the decimals the number shows rather than that binary noise.
    QString text = QString::number(number, 'f', 6);
    const bool negative = text.startsWith(u'-');
    if (negative) text.remove(0, 1);
    const qsizetype point = text.indexOf(u'.');
    QString result = text.left(point) + u'.' + text.mid(point + 1, 2);
    if (negative && result != QLatin1String("0.00")) result.prepend(u'-');
    return result;
}

QByteArray LogCsv(DbConnection& db, int view, double unsavedSent, double unsavedReceived) {
    DbRecordset rs = db.OpenRecordset(ExportQuery(view));
    QByteArray csv(kHeader);
    csv.reserve(csv.size() + rs.RecordCount() * 40);
    // The views sum in KB; the newest period comes first.
    double addDown = std::max(0.0, unsavedReceived) / 1024.0;
    double addUp = std::max(0.0, unsavedSent) / 1024.0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const QVariant period = rs.Field(QStringLiteral("ddate"));
        const QString line = (period.isNull() ? QString() : period.toString()) + u',' +
                             CsvNumber(FieldNumber(rs, QStringLiteral("kbdown")) + addDown) + u',' +
                             CsvNumber(FieldNumber(rs, QStringLiteral("kbup")) + addUp) + u',' +
                             CsvNumber(FieldNumber(rs, QStringLiteral("avgdown")));
        addDown = addUp = 0;
        csv += line.toLatin1();
        csv += "\r\n";
    }
    return csv;
}
