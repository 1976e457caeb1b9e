/*
 * Finds the documents folder from the environment in a fixed order: the XDG_DOCUMENTS_DIR
 * variable, then the user-dirs file, then "Documents" under HOME. A later source is tried only
 * while the answer is still empty, and when none gives a path the result is empty.
 */
#include "platform/DocumentsFolder.h"

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WithoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so the root does not turn into an empty path; "/a//" gives "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The user-dirs file names the folder as XDG_DOCUMENTS_DIR="$HOME/Documents"
// or as an absolute path in quotes; "$HOME" is the only expansion it allows.
std::string DocumentsFromUserDirs(const std::string& home)
{
    std::string configHome = EnvironmentValue("XDG_CONFIG_HOME");
    if (configHome.empty()) {
        if (home.empty())
            return {};
        configHome = home + "/.config";
    }
    std::ifstream file(configHome + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        // A malformed value ends the search at once: later lines are not read and the caller falls
        // back to HOME.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return {};
        value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty())
                return {};
            // With HOME at /home/u, "$HOME/Docs" becomes "/home/u/Docs".
            value = home + value.substr(5);
        }
        return value.empty() || value.front() != '/' ? std::string() : value;
    }
    return {};
}

}  // namespace

std::string DocumentsFolder()
{
    std::string folder = EnvironmentValue("XDG_DOCUMENTS_DIR");
    const std::string home = EnvironmentValue("HOME");
    if (folder.empty())
        folder = DocumentsFromUserDirs(home);
    if (folder.empty() && !home.empty())
        folder = home + "/Documents";
    return WithoutTrailingSlashes(folder);
}

}  // namespace platform
