-- The traffic database "Bytewell.mdb" as it is delivered with the program.
--
-- Date-times are local time stored as text "yyyy-mm-dd hh:nn:ss", so that text
-- order is time order. The program inserts Log rows without naming the
-- columns: their order is part of the format.
--
-- The views sum in KB with floating-point division and count each row wholly
-- in the period in which it starts; they read the per-day summary that the
-- database keeps beside Log. Every view has a row in ViewCatalog, which stands
-- in for the modification date SQLite does not keep.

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

-- Per-day summary: begin
--
-- Log summed per day. The triggers keep it in step with Log inside every
-- statement that writes Log, whichever program runs it, so the views below
-- cost the days logged rather than the rows, and can never disagree with Log.
-- Each sum keeps the count of values that are not null beside it, so a period
-- whose values are all null sums to null as SUM over Log does. DayKey is the
-- day as yyyymmdd, or 0 for the rows whose start is no date.
CREATE TABLE LogPerDay (
    DayKey INTEGER PRIMARY KEY,
    DayNumber INTEGER,
    DayDate TEXT,
    LogRows INTEGER NOT NULL,
    SumSent INTEGER,
    CountSent INTEGER NOT NULL,
    SumRcvd INTEGER,
    CountRcvd INTEGER NOT NULL,
    SumAvg REAL,
    CountAvg INTEGER NOT NULL
);

-- The same sums per month, so that the month and year summaries read a row a
-- month; MonthKey is the month as yyyymm, or 0 for the rows whose start is no
-- date. The summaries read the newest periods first, through the numbers'
-- indexes, and stop at the periods they show.
CREATE TABLE LogPerMonth (
    MonthKey INTEGER PRIMARY KEY,
    MonthNumber INTEGER,
    YearNumber INTEGER,
    LogRows INTEGER NOT NULL,
    SumSent INTEGER,
    CountSent INTEGER NOT NULL,
    SumRcvd INTEGER,
    CountRcvd INTEGER NOT NULL,
    SumAvg REAL,
    CountAvg INTEGER NOT NULL
);

CREATE INDEX LogPerDayByNumber ON LogPerDay (DayNumber);
CREATE INDEX LogPerMonthByNumber ON LogPerMonth (MonthNumber);
CREATE INDEX LogPerMonthByYear ON LogPerMonth (YearNumber);
-- The week of DownloadPerWeek, as that view computes it.
CREATE INDEX LogPerDayByWeek ON LogPerDay (CAST(strftime('%Y', DayDate) AS INTEGER) * 100 + (CAST(strftime('%j', DayDate) AS INTEGER) - 1 + CAST(strftime('%w', strftime('%Y-01-01', DayDate)) AS INTEGER)) / 7 + 1);

CREATE TRIGGER LogPerDayOnInsert AFTER INSERT ON Log BEGIN
    INSERT INTO LogPerDay VALUES (
        ifnull(CAST(strftime('%Y%m%d', NEW.DateAndTimeStart) AS INTEGER), 0),
        CAST(strftime('%Y%m%d', NEW.DateAndTimeStart) AS INTEGER), date(NEW.DateAndTimeStart), 1,
        ifnull(NEW.BytesSent + 0, 0), NEW.BytesSent IS NOT NULL,
        ifnull(NEW.BytesRcvd + 0, 0), NEW.BytesRcvd IS NOT NULL,
        ifnull(NEW.AvgDownloadSpeed + 0, 0), NEW.AvgDownloadSpeed IS NOT NULL)
    ON CONFLICT (DayKey) DO UPDATE SET LogRows = LogRows + 1,
        SumSent = SumSent + excluded.SumSent, CountSent = CountSent + excluded.CountSent,
        SumRcvd = SumRcvd + excluded.SumRcvd, CountRcvd = CountRcvd + excluded.CountRcvd,
        SumAvg = SumAvg + excluded.SumAvg, CountAvg = CountAvg + excluded.CountAvg;
    INSERT INTO LogPerMonth VALUES (
        ifnull(CAST(strftime('%Y%m', NEW.DateAndTimeStart) AS INTEGER), 0),
        CAST(strftime('%Y%m', NEW.DateAndTimeStart) AS INTEGER),
        CAST(strftime('%Y', NEW.DateAndTimeStart) AS INTEGER), 1,
        ifnull(NEW.BytesSent + 0, 0), NEW.BytesSent IS NOT NULL,
        ifnull(NEW.BytesRcvd + 0, 0), NEW.BytesRcvd IS NOT NULL,
        ifnull(NEW.AvgDownloadSpeed + 0, 0), NEW.AvgDownloadSpeed IS NOT NULL)
    ON CONFLICT (MonthKey) DO UPDATE SET LogRows = LogRows + 1,
        SumSent = SumSent + excluded.SumSent, CountSent = CountSent + excluded.CountSent,
        SumRcvd = SumRcvd + excluded.SumRcvd, CountRcvd = CountRcvd + excluded.CountRcvd,
        SumAvg = SumAvg + excluded.SumAvg, CountAvg = CountAvg + excluded.CountAvg;
END;

CREATE TRIGGER LogPerDayOnDelete AFTER DELETE ON Log BEGIN
    UPDATE LogPerDay SET LogRows = LogRows - 1,
        SumSent = SumSent - ifnull(OLD.BytesSent + 0, 0), CountSent = CountSent - (OLD.BytesSent IS NOT NULL),
        SumRcvd = SumRcvd - ifnull(OLD.BytesRcvd + 0, 0), CountRcvd = CountRcvd - (OLD.BytesRcvd IS NOT NULL),
        SumAvg = SumAvg - ifnull(OLD.AvgDownloadSpeed + 0, 0), CountAvg = CountAvg - (OLD.AvgDownloadSpeed IS NOT NULL)
    WHERE DayKey = ifnull(CAST(strftime('%Y%m%d', OLD.DateAndTimeStart) AS INTEGER), 0);
    DELETE FROM LogPerDay
    WHERE DayKey = ifnull(CAST(strftime('%Y%m%d', OLD.DateAndTimeStart) AS INTEGER), 0) AND LogRows = 0;
    UPDATE LogPerMonth SET LogRows = LogRows - 1,
        SumSent = SumSent - ifnull(OLD.BytesSent + 0, 0), CountSent = CountSent - (OLD.BytesSent IS NOT NULL),
        SumRcvd = SumRcvd - ifnull(OLD.BytesRcvd + 0, 0), CountRcvd = CountRcvd - (OLD.BytesRcvd IS NOT NULL),
        SumAvg = SumAvg - ifnull(OLD.AvgDownloadSpeed + 0, 0), CountAvg = CountAvg - (OLD.AvgDownloadSpeed IS NOT NULL)
    WHERE MonthKey = ifnull(CAST(strftime('%Y%m', OLD.DateAndTimeStart) AS INTEGER), 0);
    DELETE FROM LogPerMonth
    WHERE MonthKey = ifnull(CAST(strftime('%Y%m', OLD.DateAndTimeStart) AS INTEGER), 0) AND LogRows = 0;
END;

-- An update takes the old row out and puts the new one in.
CREATE TRIGGER LogPerDayOnUpdate AFTER UPDATE OF DateAndTimeStart, BytesSent, BytesRcvd, AvgDownloadSpeed ON Log BEGIN
    UPDATE LogPerDay SET LogRows = LogRows - 1,
        SumSent = SumSent - ifnull(OLD.BytesSent + 0, 0), CountSent = CountSent - (OLD.BytesSent IS NOT NULL),
        SumRcvd = SumRcvd - ifnull(OLD.BytesRcvd + 0, 0), CountRcvd = CountRcvd - (OLD.BytesRcvd IS NOT NULL),
        SumAvg = SumAvg - ifnull(OLD.AvgDownloadSpeed + 0, 0), CountAvg = CountAvg - (OLD.AvgDownloadSpeed IS NOT NULL)
    WHERE DayKey = ifnull(CAST(strftime('%Y%m%d', OLD.DateAndTimeStart) AS INTEGER), 0);
    DELETE FROM LogPerDay
    WHERE DayKey = ifnull(CAST(strftime('%Y%m%d', OLD.DateAndTimeStart) AS INTEGER), 0) AND LogRows = 0;
    UPDATE LogPerMonth SET LogRows = LogRows - 1,
        SumSent = SumSent - ifnull(OLD.BytesSent + 0, 0), CountSent = CountSent - (OLD.BytesSent IS NOT NULL),
        SumRcvd = SumRcvd - ifnull(OLD.BytesRcvd + 0, 0), CountRcvd = CountRcvd - (OLD.BytesRcvd IS NOT NULL),
        SumAvg = SumAvg - ifnull(OLD.AvgDownloadSpeed + 0, 0), CountAvg = CountAvg - (OLD.AvgDownloadSpeed IS NOT NULL)
    WHERE MonthKey = ifnull(CAST(strftime('%Y%m', OLD.DateAndTimeStart) AS INTEGER), 0);
    DELETE FROM LogPerMonth
    WHERE MonthKey = ifnull(CAST(strftime('%Y%m', OLD.DateAndTimeStart) AS INTEGER), 0) AND LogRows = 0;
    INSERT INTO LogPerDay VALUES (
        ifnull(CAST(strftime('%Y%m%d', NEW.DateAndTimeStart) AS INTEGER), 0),
        CAST(strftime('%Y%m%d', NEW.DateAndTimeStart) AS INTEGER), date(NEW.DateAndTimeStart), 1,
        ifnull(NEW.BytesSent + 0, 0), NEW.BytesSent IS NOT NULL,
        ifnull(NEW.BytesRcvd + 0, 0), NEW.BytesRcvd IS NOT NULL,
        ifnull(NEW.AvgDownloadSpeed + 0, 0), NEW.AvgDownloadSpeed IS NOT NULL)
    ON CONFLICT (DayKey) DO UPDATE SET LogRows = LogRows + 1,
        SumSent = SumSent + excluded.SumSent, CountSent = CountSent + excluded.CountSent,
        SumRcvd = SumRcvd + excluded.SumRcvd, CountRcvd = CountRcvd + excluded.CountRcvd,
        SumAvg = SumAvg + excluded.SumAvg, CountAvg = CountAvg + excluded.CountAvg;
    INSERT INTO LogPerMonth VALUES (
        ifnull(CAST(strftime('%Y%m', NEW.DateAndTimeStart) AS INTEGER), 0),
        CAST(strftime('%Y%m', NEW.DateAndTimeStart) AS INTEGER),
        CAST(strftime('%Y', NEW.DateAndTimeStart) AS INTEGER), 1,
        ifnull(NEW.BytesSent + 0, 0), NEW.BytesSent IS NOT NULL,
        ifnull(NEW.BytesRcvd + 0, 0), NEW.BytesRcvd IS NOT NULL,
        ifnull(NEW.AvgDownloadSpeed + 0, 0), NEW.AvgDownloadSpeed IS NOT NULL)
    ON CONFLICT (MonthKey) DO UPDATE SET LogRows = LogRows + 1,
        SumSent = SumSent + excluded.SumSent, CountSent = CountSent + excluded.CountSent,
        SumRcvd = SumRcvd + excluded.SumRcvd, CountRcvd = CountRcvd + excluded.CountRcvd,
        SumAvg = SumAvg + excluded.SumAvg, CountAvg = CountAvg + excluded.CountAvg;
END;

-- The rows already logged when the summary is added to an older database.
INSERT INTO LogPerDay
SELECT ifnull(CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER), 0),
       CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER), date(DateAndTimeStart), count(*),
       sum(ifnull(BytesSent + 0, 0)), count(BytesSent),
       sum(ifnull(BytesRcvd + 0, 0)), count(BytesRcvd),
       sum(ifnull(AvgDownloadSpeed + 0, 0)), count(AvgDownloadSpeed)
FROM Log GROUP BY 1;
INSERT INTO LogPerMonth
SELECT ifnull(CAST(strftime('%Y%m', DateAndTimeStart) AS INTEGER), 0),
       CAST(strftime('%Y%m', DateAndTimeStart) AS INTEGER),
       CAST(strftime('%Y', DateAndTimeStart) AS INTEGER), count(*),
       sum(ifnull(BytesSent + 0, 0)), count(BytesSent),
       sum(ifnull(BytesRcvd + 0, 0)), count(BytesRcvd),
       sum(ifnull(AvgDownloadSpeed + 0, 0)), count(AvgDownloadSpeed)
FROM Log GROUP BY 1;

-- Per-day summary: end

CREATE VIEW DownloadPerDay AS SELECT DayNumber AS DDate, CASE WHEN CountRcvd > 0 THEN SumRcvd / 1024.0 END AS KBDown, CASE WHEN CountSent > 0 THEN SumSent / 1024.0 END AS KBUp, CASE WHEN CountAvg > 0 THEN SumAvg / CountAvg END AS AVGDown, DayDate AS Gdate FROM LogPerDay ORDER BY DayNumber DESC;

-- Week 1 is the week that holds 1 January and weeks begin on Sunday, so the
-- week is (day of the year counted from 0 + weekday of 1 January, Sunday 0)
-- divided by 7, plus 1.
CREATE VIEW DownloadPerWeek AS SELECT CAST(strftime('%Y', DayDate) AS INTEGER) * 100 + (CAST(strftime('%j', DayDate) AS INTEGER) - 1 + CAST(strftime('%w', strftime('%Y-01-01', DayDate)) AS INTEGER)) / 7 + 1 AS DDate, CASE WHEN sum(CountRcvd) > 0 THEN sum(SumRcvd) / 1024.0 END AS KBDown, CASE WHEN sum(CountSent) > 0 THEN sum(SumSent) / 1024.0 END AS KBUp, CASE WHEN sum(CountAvg) > 0 THEN sum(SumAvg) / sum(CountAvg) END AS AVGDown FROM LogPerDay GROUP BY DDate ORDER BY DDate DESC;

CREATE VIEW DownloadPerMonth AS SELECT MonthNumber AS DDate, CASE WHEN CountRcvd > 0 THEN SumRcvd / 1024.0 END AS KBDown, CASE WHEN CountSent > 0 THEN SumSent / 1024.0 END AS KBUp, CASE WHEN CountAvg > 0 THEN SumAvg / CountAvg END AS AVGDown FROM LogPerMonth ORDER BY MonthNumber DESC;

CREATE VIEW DownloadPerYear AS SELECT YearNumber AS DDate, CASE WHEN sum(CountRcvd) > 0 THEN sum(SumRcvd) / 1024.0 END AS KBDown, CASE WHEN sum(CountSent) > 0 THEN sum(SumSent) / 1024.0 END AS KBUp, CASE WHEN sum(CountAvg) > 0 THEN sum(SumAvg) / sum(CountAvg) END AS AVGDown FROM LogPerMonth GROUP BY YearNumber ORDER BY DDate DESC;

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
