#include "output/sinks.h"

namespace output {

namespace {

std::span<const sink_kind* const> kinds_started;
std::size_t started;

}  // namespace

bool start_sinks(const sink_options& options, std::span<const sink_kind* const> kinds) {
    kinds_started = kinds;
    for (started = 0; started < kinds.size(); ++started)
        if (!kinds[started]->start(options)) return false;
    return true;
}

void settle_sinks() {
    for (std::size_t i = started; i-- > 0;)
        if (kinds_started[i]->settle != nullptr) kinds_started[i]->settle();
}

void reopen_sinks() {
    for (std::size_t i = 0; i < started; ++i)
        if (kinds_started[i]->reopen != nullptr) kinds_started[i]->reopen();
}

void tick_sinks() {
    for (std::size_t i = 0; i < started; ++i)
        if (kinds_started[i]->tick != nullptr) kinds_started[i]->tick();
}

}  // namespace output
