// What a run found, stage by stage, and the machine-readable reports written
// from it for CI: JSON and JUnit XML.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/validate/validate.h"

namespace validate {

struct Failure {
    uint64_t call = 0;  // the call it was found at; 0 when it belongs to none
    std::string text;
};

// "call K: text", unless the text names its call already (a crash's does).
std::string FailureLine(const Failure& failure);

struct StageOutcome {
    std::string name, number, title;
    std::vector<Failure> failures, hostStateFailures;
    std::vector<std::string> summaries;
    std::string replay;  // the command that replays the failure, when there is one
    uint64_t callsChecked = 0;
    double seconds = 0;
};

struct Report {
    const Options* options = nullptr;
    std::vector<StageOutcome> stages;
    bool passed = false;
    double seconds = 0;
};

bool WriteJson(const Report& report, const std::string& path, std::string* error);
bool WriteJUnit(const Report& report, const std::string& path, std::string* error);

}  // namespace validate
