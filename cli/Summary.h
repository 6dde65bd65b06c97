#pragma once
// The end of a batch that did not go through: which files were coded and which were left as
// they were, so that a second run does not code a file twice.

#include <ostream>
#include <string>
#include <vector>

namespace tolvaran::cli {

class Summary {
  public:
    void coded(const std::string& path) { m_coded.push_back(path); }
    void left(const std::string& path) { m_left.push_back(path); }
    // Overwritten only in part; the whole coded content lies in the journal its message names.
    void partly(const std::string& path) { m_partly.push_back(path); }

    // Writes the summary when some file of a list of several did not go through; nothing
    // otherwise.
    void print(std::ostream& out) const;

  private:
    std::vector<std::string> m_coded;
    std::vector<std::string> m_left;
    std::vector<std::string> m_partly;
};

} // namespace tolvaran::cli
