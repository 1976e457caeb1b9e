/*
 * Builds text and file parameters as shared handles. A file parameter is a text parameter of kind
 * File whose text is the path, so both use one storage.
 */
#include "params/ParamText.h"

namespace ffglqs {

ParamHandle ParamText::Make(std::string name)
{
    return std::make_shared<ParamText>(std::move(name), ParamKind::Text, std::string());
}

ParamHandle ParamText::Make(std::string name, std::string text)
{
    return std::make_shared<ParamText>(std::move(name), ParamKind::Text, std::move(text));
}

// The kind is an argument so that ParamFile can reuse this constructor for its path.
ParamText::ParamText(std::string name, ParamKind kind, std::string text)
    : Param(std::move(name), kind, 0.0f), text(std::move(text))
{}

ParamHandle ParamFile::Make(std::string name, std::vector<std::string> extensions, std::string path)
{
    return std::make_shared<ParamFile>(std::move(name), std::move(extensions), std::move(path));
}

ParamFile::ParamFile(std::string name, std::vector<std::string> extensions, std::string path)
    : ParamText(std::move(name), ParamKind::File, std::move(path)), fileExtensions(std::move(extensions))
{}

}  // namespace ffglqs
