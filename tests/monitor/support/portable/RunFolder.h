#pragma once

#include <string>
#include <string_view>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "support/portable/Scratch.h"

// A run of the monitor for one test, without Qt: a portable program folder
// holding a real database made from the delivered schema, a home folder of
// its own (HOME, %USERPROFILE%), the monitor state, the live settings and the
// data location pointing at them, the user's region the C locale's. All of it
// is put back when the test ends.
namespace fixtures {

class RunFolder {
  public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::string& Folder() const { return folder_; }
    const std::string& HomeFolder() const { return home_; }
    std::string DatabasePath() const;
    std::string TracePath() const;  // HomeFolder()'s bytewell.log
    std::string TraceText() const;  // its content; empty when there is none

    // The monitor state of a new run in the same folder.
    void ResetState() const;

    platform::DbConnection Connect() const;
    void Execute(const std::string& sql) const;
    void SetSetting(const std::string& name, const std::string& value) const;
    void ClearSettings() const;

  private:
    ScratchFolder scratch_;
    std::string folder_;
    std::string home_;
    std::string homeBefore_;
    bool hadHome_ = false;
};

// The clock reads a chosen local time ("yyyy-MM-dd HH:mm:ss") until the
// fixture ends.
class FixedLocalClock {
  public:
    explicit FixedLocalClock(std::string_view when);
    ~FixedLocalClock();
    void Advance(int seconds);
    platform::LocalDateTime Now() const { return now_; }

  private:
    platform::LocalDateTime now_;
};

// Sets an environment variable for the process (an empty value included);
// none removes it.
void SetEnvironment(const char* name, const char* value);

}  // namespace fixtures
