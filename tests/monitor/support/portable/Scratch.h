#pragma once

#include <string>

// A folder of its own for one test, removed with everything in it when the
// test ends. Paths are UTF-8 with the system's separator.
namespace fixtures {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of name inside the folder.
    std::string File(const std::string& name) const;

  private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);
// Writes text as the file's content; false when it could not.
bool WriteAll(const std::string& path, const std::string& text);

}  // namespace fixtures
