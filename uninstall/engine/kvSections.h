// The log's action sections as the removal undoes them: one row per section, in the order the
// worker runs them. The rows say everything the worker needs to know of a section: its stage,
// whether its lines count as progress steps, whether it runs only when the user chose to remove
// the data, and the action that undoes it. A new section is one row here (and its action).
#pragma once

#include <cstdint>
#include <span>

// The removal's seven stages, as the progress page lists them.
inline constexpr int32_t kStageCount = 7;

struct TLogSectionRow {
    const char* Name;
    int32_t Stage;  // 0 to kStageCount - 1; rows are ordered by stage
    bool Counted;   // each line is one progress step
    bool DataOnly;  // runs, and counts, only when the data is removed too
    // Undoes the section; false ends the removal as a failure.
    bool (*Undo)(const char* section);
};

// The rows in the worker's order.
std::span<const TLogSectionRow> RemovalSections();
