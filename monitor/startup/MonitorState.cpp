/*
 * Holds the process's one MonitorState, built on the first State() call.
 */
#include "startup/MonitorState.h"

MonitorState& State() {
    static MonitorState state;
    return state;
}
