#pragma once

#include <string>

// Real database files for the portable tests, made from the schema script
// the build delivers (monitor/store/Bytewell.sql) or from a fixture script.
namespace fixtures {

// A fixture file by name (tests/monitor/fixtures/, and "Bytewell.sql" for
// the delivered schema): the source tree natively, the copy in the prefix
// under Wine.
std::string FixtureFile(const std::string& name);

// Runs the script into a new database file at path, whole or not at all;
// false (with a message on the test's output) when it failed.
bool MakeDatabase(const std::string& script, const std::string& path);

// The connection string the monitor uses for a database file.
std::string ConnectionString(const std::string& path);

}  // namespace fixtures
