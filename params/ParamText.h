#pragma once
// Text parameters: ParamText holds a text the host sets and reads, ParamFile
// a path with the file extensions the host may offer. Their float value
// stays 0.

#include <string>
#include <vector>

#include "params/Param.h"

namespace ffglqs {

class ParamText : public Param {
public:
    static ParamHandle Make(std::string name);
    static ParamHandle Make(std::string name, std::string text);

    ParamText(std::string name, ParamKind kind, std::string text);

    void SetText(std::string newText) { text = std::move(newText); }
    const std::string& Text() const { return text; }

protected:
    std::string text;
};

class ParamFile : public ParamText {
public:
    static ParamHandle Make(std::string name, std::vector<std::string> extensions, std::string path);

    ParamFile(std::string name, std::vector<std::string> extensions, std::string path);

    const std::vector<std::string>& Extensions() const { return fileExtensions; }

protected:
    std::vector<std::string> fileExtensions;
};

}  // namespace ffglqs
