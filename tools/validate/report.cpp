/*
 * Turns the outcome of a run into a JSON document or a JUnit XML document. Each writer builds its
 * whole text in memory, passing names and messages through the escaper for its format, and only
 * then hands it to the shared file writer, so a disk error surfaces in one place as a false return
 * with a message. The report is only read, and its options pointer must be set before either
 * writer is called. JSON keeps a failure's call and text apart, while JUnit joins them into one
 * line.
 */
#include "tools/validate/report.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace validate {

namespace {

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    // Reading bytes as unsigned keeps UTF-8 intact: as a signed char, 0xC3 would be negative and
    // fall into the control character branch below.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Escapes text for both element content and double-quoted attributes, which is why the quote is
// replaced too. Control bytes that fail the test in the default branch are dropped, not escaped.
std::string XmlText(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML 1.0 admits no other control characters.
                if (c >= 0x20 || c == '\n' || c == '\t')
                    out += char(c);
        }
    }
    return out;
}

std::string Seconds(double seconds)
{
    char text[32];
    // Three decimals, rounded: 1.23456 gives 1.235.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

bool Write(const std::string& path, const std::string& text, std::string* error)
{
    // Binary mode keeps the line endings as \n on every platform. Truncation discards an earlier
    // report even if the write then fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so the check below also catches errors such as a full disk that
    // the insertion alone may not show.
    file.close();
    if (!file) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

std::string FailureLine(const Failure& failure)
{
    if (failure.call == 0 || failure.text.find(" at call ") != std::string::npos)
        return failure.text;
    return "call " + std::to_string(failure.call) + ": " + failure.text;
}

bool WriteJson(const Report& report, const std::string& path, std::string* error)
{
    const Options& options = *report.options;
    std::ostringstream out;
    // The passed flag is written as the caller set it; it is not derived from the stages.
    out << "{\n  \"tool\": \"ffgl-validate\",\n  \"plugin\": " << JsonText(options.plugin)
        << ",\n  \"seed\": " << options.seed << ",\n  \"level\": \""
        << (options.level == Level::Full ? "full" : "quick")
        << "\",\n  \"passed\": " << (report.passed ? "true" : "false")
        << ",\n  \"seconds\": " << Seconds(report.seconds) << ",\n  \"stages\": [";
    for (size_t s = 0; s < report.stages.size(); ++s) {
        const StageOutcome& stage = report.stages[s];
        // The stage number is a string written without quotes, so it must hold a valid JSON
        // number: "3" gives "number": 3.
        out << (s ? "," : "") << "\n    {\"number\": " << stage.number << ", \"name\": " << JsonText(stage.name)
            << ", \"title\": " << JsonText(stage.title)
            << ", \"passed\": " << (stage.failures.empty() ? "true" : "false")
            << ", \"seconds\": " << Seconds(stage.seconds) << ",\n     \"summary\": [";
        for (size_t i = 0; i < stage.summaries.size(); ++i)
            out << (i ? ", " : "") << JsonText(stage.summaries[i]);
        out << "],\n     \"failures\": [";
        for (size_t i = 0; i < stage.failures.size(); ++i)
            out << (i ? "," : "") << "\n       {\"call\": " << stage.failures[i].call
                << ", \"text\": " << JsonText(stage.failures[i].text) << "}";
        out << "]";
        // The replay key is left out altogether when there is no command, so readers must treat it
        // as optional.
        if (!stage.replay.empty())
            out << ",\n     \"replay\": " << JsonText(stage.replay);
        out << "}";
    }
    out << "\n  ]\n}\n";
    return Write(path, out.str(), error);
}

bool WriteJUnit(const Report& report, const std::string& path, std::string* error)
{
    const Options& options = *report.options;
    // Counts stages with failures, not failures: each stage is one test case, so a stage with five
    // failures adds 1.
    size_t failed = 0;
    for (const StageOutcome& stage : report.stages)
        failed += stage.failures.empty() ? 0 : 1;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<testsuites tests=\"" << report.stages.size() << "\" failures=\"" << failed << "\" time=\""
        << Seconds(report.seconds) << "\">\n"
        << "  <testsuite name=\"ffgl-validate " << XmlText(options.plugin) << "\" tests=\"" << report.stages.size()
        << "\" failures=\"" << failed << "\" errors=\"0\" time=\"" << Seconds(report.seconds) << "\">\n";
    for (const StageOutcome& stage : report.stages) {
        out << "    <testcase classname=\"ffgl-validate\" name=\"" << XmlText(stage.number + " " + stage.title)
            << "\" time=\"" << Seconds(stage.seconds) << "\">\n";
        if (!stage.failures.empty()) {
            // The message attribute carries the first failure only; the element's body lists them
            // all, one per line, followed by the replay command if there is one.
            out << "      <failure message=\"" << XmlText(FailureLine(stage.failures.front())) << "\">";
            for (const Failure& failure : stage.failures)
                out << XmlText(FailureLine(failure)) << "\n";
            if (!stage.replay.empty())
                out << "replay: " << XmlText(stage.replay) << "\n";
            out << "</failure>\n";
        }
        std::string summary;
        for (const std::string& line : stage.summaries)
            summary += (summary.empty() ? "" : "; ") + line;
        out << "      <system-out>" << XmlText(summary) << "</system-out>\n    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
    return Write(path, out.str(), error);
}

}  // namespace validate
