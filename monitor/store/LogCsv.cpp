#include "store/LogCsv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Database.h"

namespace {

const char kHeader[] = "Period,KBDown,KBUp,AvgSpeed\r\n";

// A field that is null (a period whose values are all null) is written as 0.
double FieldNumber(const platform::DbRecordset& rs, std::string_view name) {
    const DbValue& value = rs.Field(name);
    return value.IsNull() ? 0.0 : value.ToDouble();
}

}  // namespace

std::string ExportQuery(int view) {
    switch (view) {
        case 0:
            return "select * from DownloadPerday order by gdate desc";
        case 1:
            return "select * from DownloadPerWeek order by ddate desc";
        case 2:
            return "select * from DownloadPerMonth order by ddate desc";
        case 3:
            return "select * from DownloadPerYear order by ddate desc";
        default:
            throw DbError("There is no summary number " + std::to_string(view) + " to export.");
    }
}

std::string CsvNumber(double number) {
    if (!std::isfinite(number)) number = 0;
    // The sums are binary fractions, so a value such as 1234.56 is held as
    // 1234.5599999...; rounding to millionths first lets the truncation cut
    // the decimals the number shows rather than that binary noise.
    char digits[400];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, 6);
    std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    std::string result(text.substr(0, point));
    result += '.';
    result += text.substr(point + 1, 2);
    if (negative && result != "0.00") result.insert(result.begin(), '-');
    return result;
}

std::string LogCsv(platform::DbConnection& db, int view, double unsavedSent,
                   double unsavedReceived) {
    platform::DbRecordset rs = db.OpenRecordset(ExportQuery(view));
    std::string csv(kHeader);
    csv.reserve(csv.size() + static_cast<std::size_t>(rs.RecordCount()) * 40);
    // The views sum in KB; the newest period comes first.
    double addDown = std::max(0.0, unsavedReceived) / 1024.0;
    double addUp = std::max(0.0, unsavedSent) / 1024.0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const DbValue& period = rs.Field("ddate");
        if (!period.IsNull()) csv += period.ToText();
        csv += ',';
        csv += CsvNumber(FieldNumber(rs, "kbdown") + addDown);
        csv += ',';
        csv += CsvNumber(FieldNumber(rs, "kbup") + addUp);
        csv += ',';
        csv += CsvNumber(FieldNumber(rs, "avgdown"));
        csv += "\r\n";
        addDown = addUp = 0;
    }
    return csv;
}
