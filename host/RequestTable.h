#pragma once
// The request table: for every function code that is answered, whether it
// needs an instance, the answer when the id names no live instance, and the
// function that answers it. Codes missing from the table fail.

#include <cstdint>

#include "host/InstanceTable.h"

namespace host {

enum class InstanceUse {
    None,      // library level; an id the host sends is not looked at
    Optional,  // the named instance's own records when an id is given
    Required,  // an id of 0 fails; the call holds the instance's lock
};

// input: the host's 64-bit value; id: the host's instance id; instance: the
// live instance, locked, or null (InstanceUse::None, or Optional with id 0).
using RequestHandler = uint64_t (*)(uint64_t input, uint64_t id, LockedInstance* instance);

struct Request {
    uint32_t code;
    InstanceUse instance;
    uint64_t notLive;  // the answer for an id no live instance has
    RequestHandler handler;
};

// The row of the code, or null when the code is not answered.
const Request* FindRequest(uint32_t code);

}  // namespace host
