-- The traffic database "Bytewell.mdb" as it is delivered with the program.
--
-- Date-times are local time stored as text "yyyy-mm-dd hh:nn:ss", so that text
-- order is time order. The program inserts Log rows without naming the
-- columns: their order is part of the format.
--
-- The views sum in KB with floating-point division and count each row wholly
-- in the period in which it starts. Every view has a row in ViewCatalog, which
-- stands in for the modification date SQLite does not keep.

CREATE TABLE Log (
    DateAndTimeStart TEXT,
    DateAndTimeEnd TEXT,
    BytesSent INTEGER,
    BytesRcvd INTEGER,
    AvgDownloadSpeed REAL
);

-- The quota sums the rows that start after an instant; carrying the byte
-- counts in the index answers it from the index alone.
CREATE INDEX LogByStart ON Log (DateAndTimeStart, BytesSent, BytesRcvd);

-- Every session save deletes the marker rows; they are few, so a partial
-- index finds them without reading the table.
CREATE INDEX LogMarkerRows ON Log (DateAndTimeStart)
    WHERE BytesSent=0 AND BytesRcvd=0 AND AvgDownloadSpeed=0;

CREATE TABLE settings (
    settingname TEXT,
    Settingvalue TEXT
);

CREATE TABLE ViewCatalog (
    ViewName TEXT PRIMARY KEY COLLATE NOCASE,
    DateModified TEXT
);

CREATE VIEW DownloadPerDay AS SELECT CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER) AS DDate, Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, Avg(AvgDownloadSpeed) AS AVGDown, date(DateAndTimeStart) AS Gdate FROM Log GROUP BY CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER), date(DateAndTimeStart) ORDER BY CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER) DESC;

-- Week 1 is the week that holds 1 January and weeks begin on Sunday, so the
-- week is (day of the year counted from 0 + weekday of 1 January, Sunday 0)
-- divided by 7, plus 1.
CREATE VIEW DownloadPerWeek AS SELECT CAST(strftime('%Y', DateAndTimeStart) AS INTEGER) * 100 + (CAST(strftime('%j', DateAndTimeStart) AS INTEGER) - 1 + CAST(strftime('%w', strftime('%Y-01-01', DateAndTimeStart)) AS INTEGER)) / 7 + 1 AS DDate, Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY DDate ORDER BY DDate DESC;

CREATE VIEW DownloadPerMonth AS SELECT CAST(strftime('%Y%m', DateAndTimeStart) AS INTEGER) AS DDate, Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY DDate ORDER BY DDate DESC;

CREATE VIEW DownloadPerYear AS SELECT CAST(strftime('%Y', DateAndTimeStart) AS INTEGER) AS DDate, Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY DDate ORDER BY DDate DESC;

INSERT INTO ViewCatalog (ViewName, DateModified) VALUES
    ('DownloadPerDay', datetime('now', 'localtime')),
    ('DownloadPerWeek', datetime('now', 'localtime')),
    ('DownloadPerMonth', datetime('now', 'localtime')),
    ('DownloadPerYear', datetime('now', 'localtime'));

-- The running session, kept so that a monitor that is killed loses nothing:
-- one row, the session's start, totals, bases and average, the kernel
-- counters of the interfaces it counts (one "ifindex, name, in, out" line
-- each), the boot they were read in and when the row was written. Only the
-- monitor's own start-up reads it; a database made before it gets the table
-- at start-up.
CREATE TABLE SessionJournal (
    Id INTEGER PRIMARY KEY CHECK (Id = 1),
    SessionStart TEXT,
    WrittenAt TEXT,
    BootId TEXT,
    RecvTotal REAL,
    SentTotal REAL,
    RecvBase REAL,
    SentBase REAL,
    AvgDown REAL,
    Counters TEXT,
    Ended INTEGER
);
