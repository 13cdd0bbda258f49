// The general command dispatcher of the browser front end and the JSON
// forms its commands answer with. Commands work on one session: its
// mapping table, open document, settings and dictionary. Each takes the
// session's state lock only for its own steps, never while an engine job
// runs.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "web/command_endpoint.h"

namespace ostrel {

struct BatchRunner;

// Adds every command the browser edition answers to `table`; "batch_start"
// runs its batches on `batches`, the server's one runner.
void add_web_commands(CommandTable& table, std::shared_ptr<const BatchRunner> batches);

// Lines of the dictionary text that hold more than white space (LF breaks,
// a CR before the LF belongs to the break).
std::size_t dict_count(std::string_view dict);

}  // namespace ostrel
