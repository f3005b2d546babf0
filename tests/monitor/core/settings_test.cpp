// core-test: portable
#include "startup/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "platform/Database.h"
#include "platform/IfTable.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "support/portable/ProgramFolder.h"

namespace {

using platform::DbConnection;
using platform::DbRecordset;

// An interface table of these descriptions, in this order.
std::vector<platform::IfRow> Table(std::initializer_list<const char*> names) {
    std::vector<platform::IfRow> rows;
    // Interface indexes count from 1, while a place in the list counts from 0: in Table({"lo",
    // "eth0"}) eth0 has index 2 but place 1. The Adapter rows below are numbered by place.
    std::uint32_t index = 1;
    for (const char* name : names) rows.push_back({index++, name, 0, 0});
    return rows;
}

// One stored text and the number it must give. An empty value means the text has to be refused as
// not a number, which is different from reading it as 0.
struct ReadCase {
    const char* stored;
    std::optional<double> value;
};

// Every form the settings have held, read the same under every locale.
const ReadCase kReadCases[] = {
    // The written form.
    {"1500", 1500},
    {"15.5", 15.5},
    {"-1", -1},
    {"0", 0},
    {"1.1250", 1.125},
    {"1e+20", 1e20},
    // Stored as shown in the user's locale, grouping included.
    {"1,500", 1500},
    {"1.500", 1500},
    {"5,119,999", 5119999},
    {"5.119.999", 5119999},
    {"1\u202f500", 1500},
    {"1\u00a0500", 1500},
    {"1 500", 1500},
    {"5\u2019119\u2019999", 5119999},
    {"1'500", 1500},
    {"15,5", 15.5},
    {"1,234.5", 1234.5},
    {"1.234,5", 1234.5},
    {"0,500", 0.5},
    {"1234,500", 1234.5},
    {" 7 ", 7},
    {"+3", 3},
    // Not numbers.
    {"abc", std::nullopt},
    {"", std::nullopt},
    {"12abc", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1,5.5", std::nullopt},
    {"1.500.5", std::nullopt},
    {"5.", std::nullopt},
    {"1e999", std::nullopt},
    {"--1", std::nullopt},
};

class ReadStoredNumberTest : public ::testing::TestWithParam<ReadCase> {};

// The user's marks: C, English, German, French, Swiss.
std::vector<platform::Region> Regions() {
    // The order matters to callers: the test of a maximum stored in one locale takes Regions()[2]
    // as the German marks, so a new region belongs at the end. C and English share the same pair,
    // so that pair is tried twice.
    std::vector<platform::Region> regions;
    for (const auto& [decimal, group] :
         {std::pair{".", ","}, {".", ","}, {",", "."}, {",", "\u202f"}, {".", "\u2019"}}) {
        platform::Region region;
        region.Decimal = decimal;
        region.Group = group;
        regions.push_back(region);
    }
    return regions;
}

// The result may depend on the text alone. "1,500" must give 1500 even where the comma is the
// user's decimal mark, and "15,5" must give 15.5 even where the comma groups thousands.
TEST_P(ReadStoredNumberTest, ReadsTheSameUnderEveryLocale) {
    const ReadCase& c = GetParam();
    for (const platform::Region& region : Regions()) {
        SCOPED_TRACE(region.Decimal + region.Group);
        platform::SetUserRegion(region);
        // Both sides are compared as optionals, so a refused text matches only an expected
        // nullopt. The numbers are compared exactly, without a tolerance.
        EXPECT_EQ(ReadStoredNumber(c.stored), c.value);
    }
    // The region set here outlives the test, so it is put back for the tests that follow. A failed
    // EXPECT does not leave the loop, so this line is still reached after one.
    platform::SetUserRegion(std::nullopt);
}

// Makes each row of the table a test of its own; without this line the parameterised test above
// would have no cases to run.
INSTANTIATE_TEST_SUITE_P(Forms, ReadStoredNumberTest, ::testing::ValuesIn(kReadCases));

TEST(StoredNumberText, IsOneFormThatReadsBackAsTheSameNumber) {
    struct Case {
        double value;
        const char* text;
    };
    // Three decimals after one to three digits would look like grouping: "1.125" would read back
    // as 1125, just as "1.500" reads as 1500. The text therefore gets a fourth decimal, "1.1250".
    // 1234.567 needs none, because four digits before the mark cannot be a leading group, and 15.5
    // has too few decimals to be mistaken.
    const Case cases[] = {
        {1500, "1500"},
        {5119999, "5119999"},
        {15.5, "15.5"},
        {-2.5, "-2.5"},
        {0, "0"},
        {0.1, "0.1"},
        {1.125, "1.1250"},
        {123.456, "123.4560"},
        {1234.567, "1234.567"},
        {400, "400"},
    };
    for (const platform::Region& region : Regions()) {
        platform::SetUserRegion(region);
        for (const Case& c : cases) {
            SCOPED_TRACE(region.Decimal + " " + c.text);
            EXPECT_EQ(StoredNumberText(c.value), c.text);
            // The round trip is what the padding is for: the text must give back the identical
            // double under each region, 0.1 included.
            EXPECT_EQ(ReadStoredNumber(StoredNumberText(c.value)), c.value);
        }
    }
    platform::SetUserRegion(std::nullopt);
}

// Gives each test a program folder with an empty settings table and fresh live settings. Tests
// store rows first, then call Read, then look at State() and Live(), which are shared by the whole
// process.
class ReadSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.ClearSettings();
        // Live settings left by an earlier test would otherwise pass for values read from this
        // test's table.
        Live() = LiveSettings{};
    }
    void TearDown() override {
        Live() = LiveSettings{};
        // Tests may switch the region and leave it so; this undoes it even when an assertion ended
        // the test early.
        platform::SetUserRegion(std::nullopt);
    }
    // Uses a connection of its own, so what it reads has to have reached the database. A
    // SettingError from ReadSettings passes through to the caller.
    void Read() {
        DbConnection db = folder_.Connect();
        ReadSettings(db);
    }
    fixtures::ProgramFolder folder_;
};

TEST_F(ReadSettingsTest, AMaximumStoredAsShownInOneLocaleReadsTheSameInAnother) {
    // Stored by an English user as the field showed it; read by the same user
    // under a German locale.
    folder_.SetSetting("maxmbsize", "1,500");
    // One digit after the comma cannot be a group, so this is 15.5. The start day is kept as a
    // whole number and the half goes to the even neighbour, giving 16.
    folder_.SetSetting("logstartday", "15,5");
    folder_.SetSetting("logperiod", "30");
    // Under these marks the comma is the decimal sign, so a read that followed the user's region
    // would turn "1,500" into 1.5 instead of 1500.
    platform::SetUserRegion(Regions()[2]);
    Read();
    EXPECT_EQ(State().MaxMB, 1500);
    EXPECT_EQ(State().StartDay, 16);
    EXPECT_EQ(State().PeriodLength, 30);
}

TEST_F(ReadSettingsTest, EveryKeyReachesTheStateOrTheLiveSettings) {
    // The mixed spelling of the keys is deliberate input. KILOBIT holds "abc", yet the test
    // expects no error and Kilobit still 1, so a key that differs in case must not be taken for
    // the setting.
    const std::pair<const char*, const char*> rows[] = {
        {"DblClick", "1"},
        {"kilobit", "1"},
        {"whatsleft", "1"},
        {"Playwav", "1"},
        {"maxmbsize", "5.119.999"},
        {"logperiodtype", "2"},
        {"logperiod", "2.5"},
        {"logstartday", "40"},
        {"MonitorTrans", "3"},
        {"ExportFolder", "/x.csv"},
        {"Adapter0", "eth0"},
        {"KILOBIT", "abc"},
        {"Notify", "0"},
        {"FirstStart", "2026-05-01 08:00:00"},
    };
    for (const auto& [name, value] : rows)
        folder_.SetSetting(std::string(name), std::string(value));
    Read();
    const LiveSettings& live = Live();
    EXPECT_EQ(live.DblClick, 1);
    // DblClick reaches two places: the live setting keeps the number, and the state keeps whether
    // it means showing the statistics. 1 gives true here, and 2 gives false in the store test
    // below.
    EXPECT_TRUE(State().DblClickShowsStats);
    EXPECT_EQ(live.Kilobit, 1);
    EXPECT_EQ(live.WhatsLeft, 1);
    EXPECT_EQ(live.PlayWav, 1);
    EXPECT_EQ(live.MonitorTrans, 3);
    EXPECT_EQ(live.ExportFolder, "/x.csv");
    EXPECT_EQ(live.Notify, 0);
    EXPECT_EQ(live.FirstStart, "2026-05-01 08:00:00");
    EXPECT_TRUE(live.Adapters.empty()) << "the tick reads the adapter rows";
    EXPECT_EQ(State().MaxMB, 5119999);
    EXPECT_EQ(State().PeriodType, 2);
    // The stored "2.5" becomes 2, not 3, since halves go to the even neighbour.
    EXPECT_EQ(State().PeriodLength, 2);
    // 40 is no day of a month, yet it arrives unchanged: reading does not clamp the start day.
    EXPECT_EQ(State().StartDay, 40);
}

TEST_F(ReadSettingsTest, AValueThatCannotBeLoadedNamesItsKeyAndWhy) {
    // Two points rule out a decimal mark, and the last group has one digit instead of three, so
    // neither reading fits.
    folder_.SetSetting("maxmbsize", "1.500.5");
    try {
        Read();
        // Reached when Read returns without throwing. An exception of another type is not caught
        // here and fails the test as well.
        FAIL() << "no error";
    } catch (const SettingError& e) {
        // Compares the characters; EXPECT_EQ on these two would compare pointers. The message
        // quotes the stored text unchanged, so the user can recognise it.
        EXPECT_STREQ(e.what(), "The setting maxmbsize holds \"1.500.5\", which is not a number.");
    }
}

TEST_F(ReadSettingsTest, StoredSettingsReadBackAsTheyWereStoredWithTheAdaptersByName) {
    folder_.SetSetting("ExportFolder", "/tmp/out.csv");
    // This description is not in the list stored below, so it counts as an interface that is away.
    // Its row is kept but moves behind the list's three places, from Adapter1 to Adapter3.
    folder_.SetSetting("Adapter1", "old");
    folder_.SetSetting("maxmbsize", "10");
    SettingValues values;
    values.DblClick = 2;
    values.Kilobit = 1;
    values.WhatsLeft = 2;
    values.PlayWav = 1;
    values.MonitorTrans = 3;
    values.Notify = 0;
    values.ExportFolder = "/elsewhere.csv";     // the export stores it
    values.FirstStart = "2026-01-01 00:00:00";  // the first start stores it
    // The fields are the description, whether it is ticked, and whether it is loopback. Rows take
    // their number from the place in this list, so unticked eth0 leaves a gap and wlan0 becomes
    // Adapter2.
    values.Adapters = {{"lo", true, true}, {"eth0", false}, {"wlan0", true}};
    // With this false the ticked interfaces are stored by name; a selection of every interface is
    // stored as no adapter row at all.
    values.EveryInterface = false;
    values.MaxMB = 1500.125;
    values.PeriodType = 1;
    values.PeriodLength = 30;
    values.StartDay = 15.5;
    {
        DbConnection db = folder_.Connect();
        StoreSettings(db, values);
    }
    std::vector<std::pair<std::string, std::string>> rows;
    {
        DbConnection db = folder_.Connect();
        // Ordering by rowid makes the comparison cover the sequence of the inserts too. The old
        // maxmbsize row does not keep its early position: it reappears among the rewritten
        // settings, while ExportFolder stays first because storing does not touch it.
        DbRecordset rs = db.OpenRecordset(
            ("select settingname, Settingvalue from settings order by rowid"));
        for (; !rs.IsEOF(); rs.MoveNext())
            rows.emplace_back(rs.Field("settingname").ToText(),
                              rs.Field("Settingvalue").ToText());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"ExportFolder", "/tmp/out.csv"},
                                                               {"Adapter0", "lo"},
                                                               {"Adapter2", "wlan0"},
                                                               // away now, kept
                                                               {"Adapter3", "old"},
                                                               {"DblClick", "2"},
                                                               {"kilobit", "1"},
                                                               {"whatsleft", "2"},
                                                               {"logperiod", "30"},
                                                               {"logperiodtype", "1"},
                                                               {"maxmbsize", "1500.125"},
                                                               {"MonitorTrans", "3"},
                                                               {"logstartday", "15.5"},
                                                               {"Playwav", "1"},
                                                               {"Notify", "0"}};
    EXPECT_EQ(rows, expected);

    // Both the live settings and the run state are emptied, so the values checked below can only
    // come from the table.
    Live() = LiveSettings{};
    fixtures::ResetRunState();
    Read();
    const SettingValues read = CurrentSettings();
    EXPECT_EQ(read.DblClick, 2);
    EXPECT_EQ(read.Kilobit, 1);
    EXPECT_EQ(read.WhatsLeft, 2);
    EXPECT_EQ(read.PlayWav, 1);
    EXPECT_EQ(read.Notify, 0);
    EXPECT_EQ(read.MonitorTrans, 3);
    EXPECT_EQ(read.ExportFolder, "/tmp/out.csv");
    // No row was written for the first start although the values held one, so reading finds
    // nothing.
    EXPECT_FALSE(read.FirstStart.has_value());
    // The maximum keeps its fraction, unlike the start day, which is rounded when it reaches the
    // state.
    EXPECT_EQ(read.MaxMB, 1500.125);
    EXPECT_EQ(read.PeriodType, 1);
    EXPECT_EQ(read.PeriodLength, 30);
    EXPECT_EQ(State().StartDay, 16) << "rounded, halves to the even neighbour";
    EXPECT_FALSE(State().DblClickShowsStats);
    DbConnection db = folder_.Connect();
    // The table lists the interfaces in another order than they were stored in, which shows that
    // the description decides. "old" is chosen again once it is back, and "x", which no row names,
    // is not.
    EXPECT_EQ(StoredAdapterSelection(db, Table({"wlan0", "old", "eth0", "lo", "x"})),
              (std::vector<bool>{true, true, false, true, false}));
}

TEST_F(ReadSettingsTest, AFailedStoreLeavesTheTableAsItWas) {
    folder_.SetSetting("Adapter0", "eth0");
    folder_.SetSetting("maxmbsize", "10");
    // Makes the insert of Playwav fail. By the order seen in the test above, the adapter rows and
    // maxmbsize are written before it, so the store breaks off with changes already made that have
    // to be rolled back.
    folder_.Execute((
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.settingname = 'Playwav' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
    SettingValues values;
    values.MaxMB = 500;
    values.Adapters = {{"eth0", false}, {"wlan0", true}};
    values.EveryInterface = false;
    DbConnection db = folder_.Connect();
    EXPECT_THROW(StoreSettings(db, values), DbError);
    // The error must leave no transaction open, or later work on this connection would join the
    // failed one.
    EXPECT_FALSE(db.InTransaction());
    db.Close();
    // Zero is neither the old nor the new maximum, so the 10 below proves that the row itself was
    // restored.
    State().MaxMB = 0;
    Read();
    EXPECT_EQ(State().MaxMB, 10);
    DbConnection again = folder_.Connect();
    // The stored attempt had eth0 unticked and wlan0 ticked; getting the reverse shows that the
    // old adapter rows are back too.
    EXPECT_EQ(StoredAdapterSelection(again, Table({"eth0", "wlan0"})),
              (std::vector<bool>{true, false}));
}

TEST_F(ReadSettingsTest, TheStoredSelectionChoosesByDescriptionAndNoAdapterRowMeansEvery) {
    using Stored = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        Stored stored;               // adapter rows, beside the other settings
        std::vector<bool> selected;  // of the table lo (loopback), eth0, wlan0
    };
    // A row that matches nothing still counts as a selection: with "ppp0" stored, no listed
    // interface is chosen, rather than every one. Only when there is no adapter row at all does
    // the choice fall back to every interface but loopback.
    const Case cases[] = {
        {{}, {false, true, true}},
        {{{"Adapter1", "eth0"}}, {false, true, false}},
        // The description counts, not the place it was stored at.
        {{{"Adapter0", "wlan0"}}, {false, false, true}},
        {{{"Adapter1", "ppp0"}}, {false, false, false}},
        {{{"Adapter0", "lo"}, {"Adapter7", "wlan0"}}, {true, false, true}},
        // A row that holds no description chooses by its place.
        {{{"Adapter2", ""}}, {false, false, true}},
        // Names are matched exactly, but any row that begins so, in any case,
        // is a stored selection.
        {{{"adapter1", "eth0"}}, {false, false, false}},
        {{{"AdapterX", "eth0"}}, {false, false, false}},
        {{{"Adapter01", "eth0"}}, {false, false, false}},
    };
    for (const Case& c : cases) {
        // The check for an empty list comes first because front() on an empty vector is undefined.
        SCOPED_TRACE(c.stored.empty() ? "no adapter row" : c.stored.front().first);
        folder_.ClearSettings();
        // A setting of another kind is always present, so the case without adapter rows shows that
        // such rows do not count as a selection.
        folder_.SetSetting("kilobit", "1");
        for (const auto& [name, value] : c.stored)
            folder_.SetSetting(std::string(name), std::string(value));
        std::vector<platform::IfRow> table = Table({"lo", "eth0", "wlan0"});
        // Loopback is left out of the default choice, but a row naming it still selects it, as the
        // case with "lo" and "wlan0" shows.
        table[0].Loopback = true;
        DbConnection db = folder_.Connect();
        EXPECT_EQ(StoredAdapterSelection(db, table), c.selected);
    }
}

// The interfaces the description tests list: a Linux name in UTF-8, a
// Windows description in its code page (not UTF-8), a name with a "?", and
// two whose bytes are each other's other reading.
std::vector<platform::IfRow> DescriptionTable() {
    // A hex escape takes in every hex digit that follows it, so a name with a letter from a to f
    // right after an escaped byte would have to be split into two literals.
    return Table(
        {"eth0", "wl\xC3\xA4n0", "Netzwerkkarte f\xFCr USB", "wl?n0", "\xFCnet", "\xC3\xBCnet"});
}

// The bytes of a text as an SQL literal, so that a row holds exactly these
// bytes, whatever the database layer would make of them.
std::string HexText(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string sql = "CAST(X'";
    for (const char c : bytes) {
        // Where char is signed, a byte such as C3 is negative, and shifting it would index before
        // the start of the digits. As unsigned it gives 12 and 3, written as "C3".
        const auto byte = static_cast<unsigned char>(c);
        sql += digits[byte >> 4];
        sql += digits[byte & 0x0F];
    }
    // The cast stores the bytes as text; a bare X'...' literal would be a blob.
    return sql + "' AS TEXT)";
}

TEST_F(ReadSettingsTest, AStoredDescriptionMatchesInTheWrittenFormAndAsItsVeryBytes) {
    struct Case {
        const char* name;
        std::string stored;  // the row's bytes
        std::vector<bool> selected;
    };
    // In the written form each byte becomes the character of the same number, encoded in UTF-8: C3
    // turns into C3 83 and A4 into C2 A4. The last two cases rest on this: C3 BC is the written
    // form of the single byte FC, so it selects the fifth interface and not the sixth, whose raw
    // bytes it equals.
    const Case cases[] = {
        // Each byte of the description one character in UTF-8: what this
        // program has always written.
        {"written form of a UTF-8 name",
         "wl\xC3\x83\xC2\xA4n0",
         {false, true, false, false, false, false}},
        // (for a Western code page, also the description's letters in UTF-8)
        {"written form of a code-page description",
         "Netzwerkkarte f\xC3\xBCr USB",
         {false, false, true, false, false, false}},
        {"written form, plain ASCII", "eth0", {true, false, false, false, false, false}},
        // The description's own bytes, as another program stores them.
        {"raw UTF-8 name", "wl\xC3\xA4n0", {false, true, false, false, false, false}},
        {"raw code-page bytes, no UTF-8",
         "Netzwerkkarte f\xFCr USB",
         {false, false, true, false, false, false}},
        // A character beyond Latin-1, or bytes that are no UTF-8, stand for
        // no "?" of another name.
        {"a letter beyond Latin-1", "wl\xC5\x82n0", {false, false, false, false, false, false}},
        {"a byte that is no UTF-8", "wl\xFFn0", {false, false, false, false, false, false}},
        // Where both readings name an interface, the written form wins.
        {"the written form of one, the raw bytes of another",
         "\xC3\xBCnet",
         {false, false, false, false, true, false}},
        {"written form of the other",
         "\xC3\x83\xC2\xBCnet",
         {false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.ClearSettings();
        // The row is always Adapter3, whose place belongs to "wl?n0". No case selects that
        // interface, so a fall back to the place, or a "?" put in for an unreadable character,
        // would show up.
        folder_.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES ('Adapter3', " +
                        HexText(c.stored) + ");");
        DbConnection db = folder_.Connect();
        EXPECT_EQ(StoredAdapterSelection(db, DescriptionTable()), c.selected);
    }
}

TEST_F(ReadSettingsTest, DescriptionsAreWrittenInOneFormAndRowsOfInterfacesAwayKeptAsStored) {
    folder_.SetSetting("Adapter4", "wl\xC3\xA4n0");              // raw, listed below
    folder_.SetSetting("Adapter5", "f\xFCr");                    // raw, away
    folder_.SetSetting("Adapter6", "ppp\xC5\x82");               // beyond Latin-1, away
    folder_.SetSetting("Adapter7", "Netzwerkkarte f\xC3\xBCr");  // written form, away
    Live() = LiveSettings{};
    Read();
    // The ticked interfaces become Adapter1 and Adapter2 by their places, and the rows of
    // interfaces away follow from Adapter3 on. The raw row Adapter4 names an interface in this
    // list, so it is replaced by its written form instead of being kept beside it.
    ChooseAdapters({{"eth0", false}, {"wl\xC3\xA4n0", true}, {"r\xE9seau", true}});
    {
        DbConnection db = folder_.Connect();
        StoreSettings(db, CurrentSettings());
    }
    std::vector<std::pair<std::string, std::string>> stored;
    DbConnection db = folder_.Connect();
    // Reads the bytes through hex() because a conversion to text could hide the difference between
    // the raw and the written form.
    DbRecordset rs = db.OpenRecordset(
        "select settingname, hex(Settingvalue) as bytes from settings "
        "where settingname like 'Adapter%' order by rowid");
    for (; !rs.IsEOF(); rs.MoveNext())
        stored.emplace_back(rs.Field("settingname").ToText(), rs.Field("bytes").ToText());
    rs.Close();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Adapter1", "776CC383C2A46E30"},  // wl, C3 A4 each a character, n0
        {"Adapter2", "72C3A973656175"},    // r, E9 as one character, seau
        {"Adapter3", "66FC72"},
        {"Adapter4", "707070C582"},
        {"Adapter5", "4E65747A7765726B6B617274652066C3BC72"},
    };
    EXPECT_EQ(stored, expected);
    // Rows in either form must still find their interface: "f\xFCr" by its raw bytes,
    // "Netzwerkkarte f\xFCr" by the written form. Only the unticked eth0 stays out.
    EXPECT_EQ(StoredAdapterSelection(db, Table({"r\xE9seau", "f\xFCr", "wl\xC3\xA4n0", "eth0",
                                                "ppp\xC5\x82", "Netzwerkkarte f\xFCr"})),
              (std::vector<bool>{true, true, true, false, true, true}));
}

TEST_F(ReadSettingsTest, EachSelectionIsStoredSoItReadsBackTheSame) {
    using Stored = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        std::vector<Adapter> chosen;  // as the user leaves the list
        Stored stored;                // the adapter rows afterwards, "Adapter1" = "usb0" before
        bool every;                   // read back as every interface
    };
    const Adapter lo{"lo", false, true};
    const Adapter loTicked{"lo", true, true};
    // The row for usb0 exists before each case. It is dropped when every interface is chosen or
    // when usb0 is listed unticked; otherwise it is kept, renumbered behind the list's last place.
    // An empty list means that nothing was chosen yet, so the row even keeps its number.
    const Case cases[] = {
        {"every interface but loopback is no row at all",
         {lo, {"eth0", true}, {"wlan0", true}},
         {},
         true},
        {"with loopback ticked too, each one by name",
         {loTicked, {"eth0", true}},
         {{"Adapter0", "lo"}, {"Adapter1", "eth0"}, {"Adapter2", "usb0"}},
         false},
        {"some, and the one away kept",
         {lo, {"eth0", false}, {"wlan0", true}},
         {{"Adapter2", "wlan0"}, {"Adapter3", "usb0"}},
         false},
        {"the one away, listed again and unticked, is dropped",
         {lo, {"usb0", false}, {"wlan0", true}},
         {{"Adapter2", "wlan0"}},
         false},
        {"no list yet leaves the rows", {}, {{"Adapter1", "usb0"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.ClearSettings();
        folder_.SetSetting("Adapter1", "usb0");
        Live() = LiveSettings{};
        Read();
        // Confirms the starting point: one stored row already means a limited selection. Without
        // that, the cases expecting false would prove little, so the test stops here.
        ASSERT_FALSE(Live().EveryInterface);
        ChooseAdapters(c.chosen);
        DbConnection db = folder_.Connect();
        StoreSettings(db, CurrentSettings());
        Stored stored;
        DbRecordset rs = db.OpenRecordset((
            "select settingname, Settingvalue from settings where settingname like 'Adapter%' "
            "order by rowid"));
        for (; !rs.IsEOF(); rs.MoveNext())
            stored.emplace_back(rs.Field("settingname").ToText(),
                                rs.Field("Settingvalue").ToText());
        rs.Close();
        EXPECT_EQ(stored, c.stored);
        // Cleared so that EveryInterface is worked out from the stored rows and not left over from
        // ChooseAdapters.
        Live() = LiveSettings{};
        Read();
        EXPECT_EQ(Live().EveryInterface, c.every);
    }
}

}  // namespace
