#pragma once

// The monitor's forms are loaded once and reached through one accessor each.
class FrmMain;
class FrmOptions;
class FrmStats;

// Loads the form on first use.
FrmMain& MainForm();
FrmOptions& OptionsForm();

// The statistics window while it is loaded; it is released when it closes.
FrmStats* StatsForm();
// Loads the statistics window beside the monitor, or shows the loaded one
// again without refilling it.
FrmStats& ShowStatsForm();

bool MainFormLoaded();
bool OptionsFormLoaded();

// Unloads every loaded form (the statistics window too), tracing each one.
void UnloadAllForms();
